#!/usr/bin/env python3
"""zubtool test -j N and extract -j N against -j 1, byte for byte.

  zubtool_parallel.py ZUBTOOL UNZUB MKZUB [WORD...]

For N in 1, 2, 3 and 8 (a table), each run's standard output, standard
error, exit status and, for extract, every file it leaves (names, bytes,
permission bits, times; folders by name) must equal those of -j 1:

- over the broken-archive suite as one collection (the archives of
  tests/regression/broken_archives.py), for test (plain, --json, --scan,
  --hash) and extract (--into-folders, --overwrite always, --json);
- over a collection whose archives repeat names among their entries and
  across archives, into one folder, kept and written over;
- over an archive of more entries than the walk hands on at once, many of
  them of one name, and names that a file system may take for one.

It also checks that an ending signal in the middle of a parallel extraction
leaves every file whose record was written, whole, every other file whole
or not there, and no temporary name; and the usage errors of -j.

Prints one line per failed check and "zubtool_parallel: N passed, M failed".
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from zubtest import cases as runner, programs
from zubtest.archives import crc16, header, lzw, stored
from zubtest.cases import check
from zubtest.files import noise, read, temporary_names

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "regression"))
import broken_archives as suite  # noqa: E402

ZUBTOOL = None
TIMEOUT = 120
ENV = dict(os.environ, TZ="UTC")
COUNTS = (1, 2, 3, 8)


def zubtool(args, cwd=None):
    return subprocess.run(programs.command(ZUBTOOL) + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=TIMEOUT, env=ENV, cwd=cwd)


def state(root):
    """Every path under `root` with its kind; a file with its bytes, mode and
    modification time (times of folders change as files are added, and a
    file without a valid stored time gets the time it was written: those
    are left out)."""
    out = {}
    now = time.time()
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", stat.S_IMODE(st.st_mode))
            elif stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(path))
            else:
                recent = abs(now - st.st_mtime) < 86400
                out[rel] = ("file", read(path), stat.S_IMODE(st.st_mode), None if recent else st.st_mtime_ns)
    return out


def same_as_one_thread(label, tmp, args, archives, extract=False, prepare=None):
    """Runs `args` + archives with -j N for each N of the table, each in a
    fresh folder; compares every run with -j 1's."""
    first = None
    for n in COUNTS:
        work = tempfile.mkdtemp(dir=tmp)
        if prepare:
            prepare(work)
        command = [args[0], "-j", str(n)] + args[1:] + (["-C", os.path.join(work, "out")] if extract else [])
        proc = zubtool(command + archives, cwd=work)
        seen = (proc.stdout.replace(work.encode(), b"WORK"), proc.stderr.replace(work.encode(), b"WORK"),
                proc.returncode, state(work) if extract else None)
        if first is None:
            first = seen
            check(f"{label}: -j 1 ran", proc.returncode in (0, 1, 2, 3), (proc.returncode, proc.stderr[-300:]))
            continue
        for i, what in enumerate(("standard output", "standard error", "exit status", "files")):
            if not check(f"{label}: -j {n}: {what} as -j 1", seen[i] == first[i]):
                if i < 2:
                    a, b = first[i].split(b"\n"), seen[i].split(b"\n")
                    diff = [(k, x, y) for k, (x, y) in enumerate(zip(a, b)) if x != y][:2]
                    print("    ", diff or (len(a), len(b)))
                elif i == 3:
                    keys = sorted(set(first[3]) ^ set(seen[3]))[:5] or \
                        [k for k in sorted(first[3]) if first[3][k] != seen[3].get(k)][:5]
                    print("    ", keys)
        shutil.rmtree(work, ignore_errors=True)


def broken_collection(tmp):
    """The archives of the broken-archive suite, each once, as files."""
    folder = os.path.join(tmp, "broken")
    os.mkdir(folder)
    paths, seen = [], set()
    for case in suite.all_cases([]):
        if case["archive"] in seen:
            continue
        seen.add(case["archive"])
        path = os.path.join(folder, f"{len(paths):04}.zub")
        with open(path, "wb") as f:
            f.write(case["archive"])
        paths.append(path)
    return paths


def test_broken_archive_suite(tmp):
    archives = broken_collection(tmp)
    check("the suite has archives", len(archives) > 100, len(archives))
    for options in ([], ["--json"], ["--scan"], ["--json", "--scan", "--hash=crc32"], ["--quiet"]):
        same_as_one_thread("test " + " ".join(options), tmp, ["test"] + options, archives)
    for options in (["--into-folders"], ["--into-folders", "--overwrite", "always", "--json", "--scan"]):
        same_as_one_thread("extract " + " ".join(options), tmp, ["extract"] + options, archives, extract=True)


def repeating_collection(tmp):
    """Archives that repeat names among their entries and across archives:
    one name many times, names that differ only in case, a name at the
    archive's own place, data that is damaged in one of the copies."""
    folder = os.path.join(tmp, "repeating")
    os.mkdir(folder)
    paths = []
    for a in range(12):
        data = b""
        for e in range(40):
            name = [f"SAME.TXT", f"A{e % 5}.TXT", f"a{e % 5}.txt", f"LONGNAME{e % 3}.DATA", f"U{a}E{e}.BIN",
                    "OWN.ZUB"][e % 6]
            body = noise(200 + 37 * e + a, a * 100 + e)
            if (a + e) % 11 == 0:
                data += stored(name, body, crc=crc16(body) ^ 1)
            else:
                data += stored(name, body)
        path = os.path.join(folder, f"{a:02}.zub")
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths


def test_names_repeated_in_and_across_archives(tmp):
    archives = repeating_collection(tmp)

    def planted(work):
        out = os.path.join(work, "out")
        os.mkdir(out)
        # A file of the user's at a name the archives write, and one archive
        # inside the destination under a name its entries have.
        with open(os.path.join(out, "A3.TXT"), "wb") as f:
            f.write(b"the user's own file")
        shutil.copy(archives[0], os.path.join(out, "OWN.ZUB"))
    for options in ([], ["--overwrite", "always"], ["--json", "--hash=crc32"], ["--into-folders"]):
        same_as_one_thread("repeats " + " ".join(options), tmp, ["extract"] + options, archives, extract=True,
                           prepare=planted)
    same_as_one_thread("repeats: the archive in the destination", tmp, ["extract", "--overwrite", "always"],
                       ["out/OWN.ZUB"] + archives, extract=True, prepare=planted)


def test_more_entries_than_a_walk_hands_on(tmp):
    """Thousands of entries, more than the walk hands on at once and more
    than it lets run ahead of the records: one name a hundred times, the
    others distinct, some damaged, an LZW13 one of several megabytes."""
    data = b""
    for e in range(5000):
        name = "SAME.TXT" if e % 50 == 0 else f"E{e:04}.TXT"
        body = bytes([e % 251]) * (e % 7)
        data += stored(name, body, crc=crc16(body) ^ (1 if e % 997 == 0 else 0))
    big = noise(1 << 16, 5) * 48
    stream = suite.encoded(big)
    data += lzw("BIG.BIN", stream, len(big), crc16(big))
    data += header("END", 9, 5, 5) + b"xxxxx" + stored("AFTER.TXT", b"after")
    path = os.path.join(tmp, "many.zub")
    with open(path, "wb") as f:
        f.write(data)
    same_as_one_thread("many: test", tmp, ["test", "--scan"], [path])
    same_as_one_thread("many: test --json", tmp, ["test", "--json", "--hash=crc32"], [path])
    same_as_one_thread("many: extract", tmp, ["extract", "--json", "--scan"], [path, path], extract=True)
    same_as_one_thread("many: extract over", tmp, ["extract", "--overwrite", "always"], [path, path], extract=True)


def test_ending_signal_in_a_parallel_extraction(tmp):
    """SIGTERM once some records are out: the run ends by it, every file of
    a record written stands whole, every file there is whole, and no
    temporary name is left."""
    entries = [(f"F{e:03}.BIN", noise(20000 + e, 300 + e)) for e in range(300)]
    entries += [("SAME.BIN", noise(5000, 1)), ("SAME.BIN", noise(6000, 2))]
    path = os.path.join(tmp, "signal.zub")
    with open(path, "wb") as f:
        f.write(b"".join(stored(n, b) for n, b in entries))
    wanted = {}
    for n, b in entries:
        wanted[n] = b
    for records in (1, 40, 200):
        out = tempfile.mkdtemp(dir=tmp)
        proc = subprocess.Popen(programs.command(ZUBTOOL) + ["extract", "-j", "3", "--overwrite", "always", "-C",
                                                            out, path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
        lines = [proc.stdout.readline()]  # the heading
        while len(lines) <= records:
            line = proc.stdout.readline()
            if not line:
                break
            lines.append(line)
        proc.send_signal(signal.SIGTERM)
        rest, err = proc.communicate(timeout=TIMEOUT)
        label = f"SIGTERM after {records} records"
        if proc.returncode == 0:
            check(f"{label}: the run ended first (too fast to test)", True)
            continue
        check(f"{label}: ended by the signal", proc.returncode == -signal.SIGTERM, (proc.returncode, err))
        check(f"{label}: no temporary name", temporary_names(out) == [], temporary_names(out))
        written = [l.split(b"\t")[3].decode() for l in (lines[1:] + rest.split(b"\n")) if l.count(b"\t") == 5]
        for shown in written:
            name = os.path.basename(shown)
            if name != "SAME.BIN":
                check(f"{label}: {name} of a record stands whole", os.path.exists(os.path.join(out, name)) and
                      read(os.path.join(out, name)) == wanted[name])
        for name in os.listdir(out):
            good = [b for n, b in entries if n == name]
            check(f"{label}: {name} is whole", read(os.path.join(out, name)) in good)
        shutil.rmtree(out, ignore_errors=True)


def test_usage_of_jobs(tmp):
    archive = os.path.join(tmp, "one.zub")
    with open(archive, "wb") as f:
        f.write(stored("ONE.TXT", b"one"))
    for bad in ("0", "x", "-1", "1025", "", "2x"):
        proc = zubtool(["test", "-j", bad, archive])
        check(f"-j {bad!r}: a usage error", proc.returncode == 2 and b"-j takes" in proc.stderr,
              (proc.returncode, proc.stderr))
    for good in (["-j", "1024"], ["--jobs=2"], ["-j2"]):
        proc = zubtool(["test"] + good + [archive])
        check(f"{good}: taken", proc.returncode == 0, (proc.returncode, proc.stderr))


def main(argv):
    global ZUBTOOL
    if programs.windows(argv[1]):
        runner.skip("the tables run the native build")
    ZUBTOOL = os.path.abspath(argv[1])
    suite.UNZUB = os.path.abspath(argv[2])
    suite.MKZUB = os.path.abspath(argv[3])
    only = argv[4:]
    tmp = tempfile.mkdtemp(prefix="zubtool-parallel-")
    tests = [(n, f) for n, f in runner.tests_of(globals()) if not only or any(o in n for o in only)]

    def call(fn):
        fn(tempfile.mkdtemp(dir=tmp))
    try:
        return runner.run("zubtool_parallel", tests, call)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
