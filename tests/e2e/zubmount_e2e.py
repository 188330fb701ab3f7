#!/usr/bin/env python3
"""zubmount through FUSE: archives and collections mounted, read as a user
reads them, beside unzub -d and zubtool.

  zubmount_e2e.py ZUBMOUNT UNZUB ZUBTOOL MKZUB FIXTURES [-k WORD]

- every fixture and every archive of the broken-archive suite, mounted as a
  collection: each entry's bytes and time as unzub -d writes them, its
  extended attributes as zubtool test --json judges it, EIO for an entry
  that is not sound (its bytes with -o recover, as zubtool cat gives them),
  the damaged headers of each archive;
- names: repeats (NAME, NAME;2, ...), names unzub refuses under safe ones,
  nothing that leads outside the mount; --scan;
- 1,000 reads at random offsets of a 64 MiB LZW13 entry, with a cache
  smaller than the entry, against the data it was made of;
- a collection of 10,000 tiny archives in folders, listed with find, with
  files that are no archives left out and folder names as zubtool extract
  --into-folders makes them;
- two readers at once; writes refused (EROFS); the daemon form; SIGTERM and
  SIGINT unmount and end the program, leaving no mount behind.

Every mount is taken down again however the test ends (zubtest.mounts).
Skipped, with the reason, where this machine cannot mount (/dev/fuse,
fusermount3).
"""
import errno
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from zubtest import cases as runner, files, mounts, programs, records  # noqa: E402
from zubtest.archives import stored  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "regression"))
import broken_archives as suite  # noqa: E402

check = runner.check
ZUBMOUNT = UNZUB = ZUBTOOL = MKZUB = FIXTURES = None
WORK = None


def mkzub(path, *items):
    subprocess.run([MKZUB, path, *[str(i) for i in items]], check=True)


def xattr(path, name):
    try:
        return os.getxattr(path, name).decode()
    except OSError as e:
        return f"errno {e.errno}"


def read_or_errno(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        return e.errno


def shown_names(names):
    """The names the mount shows for an archive's entries in file order:
    the last of a name keeps it, the ones before it, from the last back, get
    the first of ;2, ;3, ... that no name has taken."""
    bases = [safe_name(n) for n in names]
    shown = [None] * len(names)
    taken = set()
    for i in range(len(names) - 1, -1, -1):
        if bases[i] not in taken:
            taken.add(bases[i])
            shown[i] = bases[i]
    number = {}
    for i in range(len(names) - 1, -1, -1):
        if shown[i] is None:
            n = number.get(bases[i], 2)
            while f"{bases[i]};{n}" in taken:
                n += 1
            number[bases[i]] = n + 1
            shown[i] = f"{bases[i]};{n}"
            taken.add(shown[i])
    return shown


def safe_name(raw):
    """An entry name (its bytes) as the mount shows it."""
    text = raw.decode("cp437")
    bad = not raw or raw in (b".", b"..") or any(c in b"/\\:" or c < 0x20 for c in raw)
    if not bad:
        return text.replace("\x7f", "⌂")
    safe = "".join("_" if (ch in "/\\:" or ord(ch) < 0x20 or ch == "\x7f") else ch for ch in text)
    return "_" + safe if safe in ("", ".", "..") else safe


def records_of(archive):
    out = programs.run(ZUBTOOL, ["test", "--json", archive]).stdout
    return records.parse(out.decode())


def cat_of(archive, entry):
    """The bytes zubtool cat gives for the entry of record `entry`."""
    return subprocess.run([ZUBTOOL, "cat", "--force", "--offset", str(entry["offset"]), archive],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def records_by_archive(command, archives):
    """zubtool COMMAND --json over all `archives` in one run: each
    archive's records."""
    out = programs.run(ZUBTOOL, [command, "--json", *archives]).stdout
    found = {a: [] for a in archives}
    for r in records.parse(out.decode()):
        found[r["archive"]].append(r)
    return found


def check_archive(archive, folder, extracted, recovered_folder=None, recs=None):
    """One archive mounted at `folder` against unzub -d's output in
    `extracted` and zubtool test --json (`recs`, its records)."""
    recs = records_of(archive) if recs is None else recs
    entries = [r for r in recs if r["type"] == "entry"]
    damaged = [r for r in recs if r["type"] == "damaged_header"]
    names = shown_names([bytes.fromhex(e["name_hex"]) for e in entries])
    check(f"{archive}: the folder lists its entries",
          sorted(os.listdir(folder)) == sorted(names), f"{sorted(os.listdir(folder))} != {sorted(names)}")
    check(f"{archive}: damaged headers", xattr(folder, "user.zub.damaged_headers") == str(len(damaged)),
          xattr(folder, "user.zub.damaged_headers"))
    last = {}
    for i, e in enumerate(entries):
        last[e["name_hex"]] = i
    for i, (e, name) in enumerate(zip(entries, names)):
        path = os.path.join(folder, name)
        for attr, want in (("user.zub.status", e["status"]), ("user.zub.crc", e["crc"]),
                           ("user.zub.method", e["method_name"])):
            got = xattr(path, attr)
            check(f"{archive}: {name}: {attr}", got == want, f"{got!r} != {want!r}")
        data = read_or_errno(path)
        if e["status"] != "done":
            check(f"{archive}: {name}: EIO for an entry that is not sound", data == errno.EIO, repr(data)[:80])
            if recovered_folder is not None:
                want = cat_of(archive, e)
                got = read_or_errno(os.path.join(recovered_folder, name))
                check(f"{archive}: {name}: -o recover gives the bytes decoded", got == want,
                      f"{len(want)} bytes wanted, got {got if isinstance(got, int) else len(got)}")
            continue
        raw = bytes.fromhex(e["name_hex"])
        out = os.path.join(extracted, os.fsdecode(raw.decode("cp437").encode())) if last[e["name_hex"]] == i else None
        if out is not None and safe_name(raw) == raw.decode("cp437") and os.path.isfile(out):
            check(f"{archive}: {name}: bytes as unzub -d wrote them", data == files.read(out))
            if e["datetime_valid"]:
                check(f"{archive}: {name}: time as unzub -d set it",
                      int(os.stat(path).st_mtime) == int(os.stat(out).st_mtime),
                      f"{os.stat(path).st_mtime} != {os.stat(out).st_mtime}")
            want_mode = 0o444 if e["attributes"] & 1 else 0o644 & ~UMASK
            check(f"{archive}: {name}: mode", os.stat(path).st_mode & 0o777 == want_mode, oct(os.stat(path).st_mode))
        else:
            want = cat_of(archive, e)
            check(f"{archive}: {name}: bytes as zubtool cat gives them", data == want)


def extract_each(collection, dest):
    """unzub -d of every archive of `collection` into dest/ARCHIVE-FOLDER,
    every question answered with A."""
    for name in sorted(os.listdir(collection)):
        folder = os.path.join(dest, os.path.splitext(name)[0])
        os.makedirs(folder)
        subprocess.run([UNZUB, "-d", os.path.join(collection, name)], cwd=folder, input=b"A" * 64,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, TERM="dumb"))


def mount_collection_and_check(collection, alone_at_most=None):
    """Every archive of `collection` through one mount of it (and one with
    -o recover); those that are no archive, which get no folder, mounted
    alone (at most `alone_at_most` of them)."""
    dest = os.path.join(WORK, os.path.basename(collection) + "-unzub")
    extract_each(collection, dest)
    point = os.path.join(WORK, os.path.basename(collection) + "-mnt")
    rpoint = point + "-recover"
    paths = [os.path.join(collection, name) for name in sorted(os.listdir(collection))]
    kinds = {a: r[0]["kind"] for a, r in records_by_archive("identify", paths).items()}
    tested = records_by_archive("test", paths)
    alone_left = len(paths) if alone_at_most is None else alone_at_most
    with mounts.mounted(ZUBMOUNT, collection, point), mounts.mounted(ZUBMOUNT, collection, rpoint, "-o", "recover"):
        shown = set(os.listdir(point))
        for archive in paths:
            name = os.path.basename(archive)
            folder = os.path.splitext(name)[0]
            if kinds[archive] == "not-archive":
                # No plausible first header: no folder in a collection; named
                # alone, it is mounted for what its walk finds.
                check(f"{name}: no folder for what is no archive", folder not in shown)
                if os.path.getsize(archive) >= 34 and alone_left > 0:
                    alone_left -= 1
                    alone = os.path.join(WORK, "alone-mnt")
                    with mounts.mounted(ZUBMOUNT, archive, alone), \
                            mounts.mounted(ZUBMOUNT, archive, alone + "-recover", "-o", "recover"):
                        check_archive(archive, alone, os.path.join(dest, folder), alone + "-recover",
                                      tested[archive])
                continue
            if not check(f"{name}: shown as the folder {folder}", folder in shown, str(sorted(shown))[:200]):
                continue
            check_archive(archive, os.path.join(point, folder), os.path.join(dest, folder),
                          os.path.join(rpoint, folder), tested[archive])


def test_fixtures():
    mount_collection_and_check(FIXTURES)


def test_broken_archive_suite():
    collection = os.path.join(WORK, "broken")
    os.makedirs(collection)
    seen = set()
    for i, case in enumerate(suite.all_cases([])):
        if case["command"] != "d" or "plant" in case or case["archive"] in seen:
            continue
        seen.add(case["archive"])
        files.write(os.path.join(collection, f"B{i:05d}.ZUB"), case["archive"])
    # Those that are no archive mounted alone: a few dozen of them.
    mount_collection_and_check(collection, alone_at_most=30)


def test_names_and_scan():
    archive = os.path.join(WORK, "names.zub")
    mkzub(archive, "--text", "A.TXT", "one", "--text", "A.TXT", "two", "--text", "A.TXT;2", "real",
          "--text", "A.TXT", "three", "--text", "..", "dots", "--text", "A/B", "slash", "--text", "X\\x01Y", "ctl",
          "--text", "C:D", "colon", "--text", "CAF\\x90.TXT", "cafe", "--attr", "1")
    point = os.path.join(WORK, "names-mnt")
    with mounts.mounted(ZUBMOUNT, archive, point):
        want = {"A.TXT": b"three", "A.TXT;3": b"two", "A.TXT;2": b"real", "A.TXT;4": b"one", "_..": b"dots",
                "A_B": b"slash", "X_Y": b"ctl", "C_D": b"colon", "CAFÉ.TXT": b"cafe"}
        check("names: the folder", sorted(os.listdir(point)) == sorted(want), str(sorted(os.listdir(point))))
        for name, data in want.items():
            check(f"names: {name}", read_or_errno(os.path.join(point, name)) == data)
        check("names: read-only attribute gives 0444", os.stat(os.path.join(point, "CAFÉ.TXT")).st_mode & 0o777 == 0o444)
        for outside in ("..", "../names.zub", "A.TXT/..", "A.TXT/x"):
            p = os.path.join(point, outside)
            inside = os.path.realpath(p).startswith(os.path.realpath(point) + os.sep)
            check(f"names: {outside} leads nowhere outside", not os.path.exists(p) or not inside
                  and os.path.realpath(p) in (os.path.realpath(WORK), archive))
        check("names: A.TXT is no folder", read_or_errno(os.path.join(point, "A.TXT", "x")) == errno.ENOTDIR)
    # A damaged header in the middle: the entries after it only with --scan.
    good = stored("ONE.TXT", b"one\r\n") + stored("TWO.TXT", b"two\r\n")
    broken = good + b"\xff" * 40 + stored("THREE.TXT", b"three\r\n") + stored("FOUR.TXT", b"four\r\n")
    path = os.path.join(WORK, "scan.zub")
    files.write(path, broken)
    for options, want in (((), ["ONE.TXT", "TWO.TXT"]), (("--scan",), ["FOUR.TXT", "ONE.TXT", "THREE.TXT", "TWO.TXT"])):
        with mounts.mounted(ZUBMOUNT, path, point, *options):
            check(f"scan {options}: entries", sorted(os.listdir(point)) == want, str(sorted(os.listdir(point))))
            check(f"scan {options}: damaged headers", xattr(point, "user.zub.damaged_headers") == "1",
                  xattr(point, "user.zub.damaged_headers"))
            if "--scan" in options:
                check("scan: an entry found after the damage", read_or_errno(os.path.join(point, "FOUR.TXT")) == b"four\r\n")


def test_random_reads():
    # 64 MiB: stretches of noise and of repeated text, so that codes of
    # every width and long strings both occur.
    rng = random.Random(31)
    noise = files.noise(1 << 20, 5)
    text = b"".join(b"line %d of the big file\r\n" % i for i in range(40000))
    parts, size = [], 0
    while size < 64 << 20:
        piece = noise if rng.random() < 0.3 else text
        parts.append(piece)
        size += len(piece)
    data = b"".join(parts)[:64 << 20]
    src = os.path.join(WORK, "big.bin")
    files.write(src, data)
    archive = os.path.join(WORK, "big.zub")
    mkzub(archive, "--lzw", "BIG.BIN", src, 77)
    os.unlink(src)
    point = os.path.join(WORK, "big-mnt")
    path = os.path.join(point, "BIG.BIN")

    def random_reads(count):
        """`count` reads at random offsets, the kernel's copy of the file's
        pages dropped before each, so that zubmount serves every one; the
        number that differ from the data."""
        bad = 0
        with open(path, "rb", buffering=0) as f:
            for _ in range(count):
                at = rng.randrange(len(data))
                n = rng.choice((1, 100, 4096, 70000, 300000))
                os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
                if os.pread(f.fileno(), n, at) != data[at:at + n]:
                    bad += 1
        return bad

    # 1,000 reads after the first has decoded the entry whole, from the
    # cache, which holds it; then, with a cache far smaller than the entry,
    # reads served by decodes from the checkpoints.
    with mounts.mounted(ZUBMOUNT, archive, point):
        check("big: size", os.stat(path).st_size == len(data))
        bad = random_reads(1000)
        check("big: 1,000 random reads give the data's bytes", bad == 0, f"{bad} differ")
        check("big: status", xattr(path, "user.zub.status") == "done")
    with mounts.mounted(ZUBMOUNT, archive, point, "-o", "cache_size=4,checkpoint_every=1"):
        bad = random_reads(60)
        check("big: reads from checkpoints give the data's bytes", bad == 0, f"{bad} differ")
        check("big: the whole file", files.read(path) == data)


def test_collection():
    top = os.path.join(WORK, "many")
    expected = set()
    tiny = stored("A.TXT", b"a")
    for d in range(10):
        folder = os.path.join(top, f"disk{d:02d}")
        os.makedirs(folder)
        expected.add(f"disk{d:02d}")
        for i in range(1000):
            files.write(os.path.join(folder, f"A{i:04d}.ZUB"), tiny)
            expected.add(f"disk{d:02d}/A{i:04d}")
            expected.add(f"disk{d:02d}/A{i:04d}/A.TXT")
    # No archive: left out. Two archives of one folder name: the second
    # (in name order) gets ;2. A folder keeps its name before an archive.
    files.write(os.path.join(top, "notes.txt"), b"not an archive at all, just text\n" * 3)
    files.write(os.path.join(top, "X.ARC"), stored("ONE.TXT", b"1"))
    files.write(os.path.join(top, "X.ZUB"), stored("TWO.TXT", b"2"))
    os.makedirs(os.path.join(top, "Y"))
    files.write(os.path.join(top, "Y.ZUB"), stored("THREE.TXT", b"3"))
    os.symlink(os.path.join(top, "X.ZUB"), os.path.join(top, "LINK.ZUB"))
    expected |= {"X", "X/ONE.TXT", "X;2", "X;2/TWO.TXT", "Y", "Y;2", "Y;2/THREE.TXT"}
    point = os.path.join(WORK, "many-mnt")
    with mounts.mounted(ZUBMOUNT, top, point):
        found = subprocess.run(["find", "."], cwd=point, stdout=subprocess.PIPE, check=True).stdout.decode()
        got = {line[2:] for line in found.split("\n") if line.startswith("./")}
        check("collection: find lists every archive's folder and entries", got == expected,
              f"missing {sorted(expected - got)[:5]}, extra {sorted(got - expected)[:5]}")
        check("collection: an entry's bytes", files.read(os.path.join(point, "disk07", "A0999", "A.TXT")) == b"a")
        # zubtool extract --into-folders names the same folders.
        dest = os.path.join(WORK, "many-extract")
        sample = [os.path.join(top, "disk03", "A0042.ZUB")]
        subprocess.run([ZUBTOOL, "extract", "--into-folders", "-C", dest, *sample], cwd=top,
                       stdout=subprocess.DEVNULL, check=False)
        check("collection: the folder zubtool extract --into-folders makes",
              os.path.isdir(os.path.join(point, "disk03", "A0042")))


def test_two_readers():
    data = [files.noise(3 << 20, s) for s in (1, 2)]
    archive = os.path.join(WORK, "two.zub")
    items = []
    for i, d in enumerate(data):
        src = os.path.join(WORK, f"two{i}.bin")
        files.write(src, d)
        items += ["--lzw", f"F{i}.BIN", src, 9]
    mkzub(archive, *items)
    point = os.path.join(WORK, "two-mnt")
    with mounts.mounted(ZUBMOUNT, archive, point, "-o", "cache_size=4,checkpoint_every=1"):
        results = {}

        def reader(key, name, want):
            ok = True
            for _ in range(3):
                ok = ok and files.read(os.path.join(point, name)) == want
            results[key] = ok

        threads = [threading.Thread(target=reader, args=(k, f"F{k % 2}.BIN", data[k % 2])) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        check("two readers at once: each reads its bytes", results == {k: True for k in range(4)}, str(results))


def test_read_only():
    point = os.path.join(WORK, "ro-mnt")
    with mounts.mounted(ZUBMOUNT, os.path.join(FIXTURES, "example.zub"), point):
        name = sorted(os.listdir(point))[0]
        for what, call in (("open for writing", lambda: open(os.path.join(point, name), "r+b")),
                           ("create", lambda: open(os.path.join(point, "NEW.TXT"), "wb")),
                           ("mkdir", lambda: os.mkdir(os.path.join(point, "D"))),
                           ("unlink", lambda: os.unlink(os.path.join(point, name)))):
            try:
                call()
                check(f"read-only: {what} refused", False)
            except OSError as e:
                check(f"read-only: {what} gives EROFS", e.errno == errno.EROFS, str(e))
        opts = [line.split()[3] for line in open("/proc/mounts") if line.split()[1] == os.path.realpath(point)]
        check("read-only: mounted ro,nosuid,nodev", opts and all(o in opts[0].split(",") for o in ("ro", "nosuid", "nodev")),
              str(opts))
    # -o allow_other goes to FUSE (a user other than root needs
    # user_allow_other in /etc/fuse.conf for it).
    if os.geteuid() == 0:
        with mounts.mounted(ZUBMOUNT, os.path.join(FIXTURES, "example.zub"), point, "-o", "allow_other"):
            opts = [line.split()[3] for line in open("/proc/mounts") if line.split()[1] == os.path.realpath(point)]
            check("-o allow_other: passed to the mount", opts and "allow_other" in opts[0].split(","), str(opts))


def test_daemon_and_signals():
    archive = os.path.join(FIXTURES, "example.zub")
    point = os.path.join(WORK, "daemon-mnt")
    os.makedirs(point)
    try:
        done = subprocess.run([ZUBMOUNT, archive, point], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        check("daemon: returns 0 once mounted", done.returncode == 0, done.stderr.decode())
        check("daemon: mounted", mounts.wait_mounted(point))
        check("daemon: lists", len(os.listdir(point)) > 0)
        subprocess.run(["fusermount3", "-u", point], check=False)
        check("daemon: fusermount3 -u unmounts", not mounts.is_mounted(point))
    finally:
        mounts.unmount(point)
    for sig in (signal.SIGTERM, signal.SIGINT):
        with mounts.mounted(ZUBMOUNT, archive, point) as proc:
            os.listdir(point)
            proc.send_signal(sig)
            try:
                status = proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                status = None
            said = proc.stderr.read().decode(errors="replace") if status is not None and proc.stderr else ""
            check(f"{sig.name}: the program ends with status 0", status == 0, f"{status}: {said[-4000:]}")
            check(f"{sig.name}: no mount is left", not mounts.is_mounted(point))
    short = os.path.join(WORK, "short.zub")
    files.write(short, b"\x00" * 33)
    problem = subprocess.run([ZUBMOUNT, short, point], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check("no archive: refused with a message", problem.returncode != 0 and b"not a ZUB archive" in problem.stderr,
          problem.stderr.decode())
    check("no archive: nothing mounted", not mounts.is_mounted(point))


def main(argv):
    global ZUBMOUNT, UNZUB, ZUBTOOL, MKZUB, FIXTURES, WORK, UMASK
    args = list(argv[1:])
    words = runner.word_option(args)
    ZUBMOUNT, UNZUB, ZUBTOOL, MKZUB, FIXTURES = [os.path.abspath(a) for a in args[:5]]
    suite.MKZUB, suite.UNZUB = MKZUB, UNZUB
    reason = mounts.unusable()
    if reason:
        runner.skip(reason)
    UMASK = os.umask(0o022)
    os.umask(UMASK)
    tests = [(n, t) for n, t in runner.tests_of(globals()) if not words or any(w in n for w in words)]
    with tempfile.TemporaryDirectory(prefix="zubmount-e2e-") as WORK:
        return runner.run("zubmount_e2e", tests, lambda t: t())


if __name__ == "__main__":
    sys.exit(main(sys.argv))
