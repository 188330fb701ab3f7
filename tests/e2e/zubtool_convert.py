#!/usr/bin/env python3
"""zubtool convert into tar, pax, zip, 7z and cpio, checked with bsdtar.

  zubtool_convert.py ZUBTOOL UNZUB MKZUB HAVE_LIBARCHIVE [TEST...]

- every format: `bsdtar -tvf` lists exactly the entries that decode, with
  the modes and sizes unzub -d gives their files; `bsdtar -xpf` gives the
  bytes, modes and modification times of unzub -d's files (local time in a
  zone with summer time); names from code page 437 as UTF-8;
- damaged entries left out (their verdict on standard error and in the
  records) or, with --include-damaged, included with the bytes unzub -d
  writes for them; names not valid for extraction never converted;
- --scan: the entries after a damaged header are converted too;
- one output for several archives, a folder per archive; --each; -o - to
  standard output with the records on standard error; --raw-names;
- the output is put at its name only whole: a failed write leaves the old
  file; an input is never written over (the same path, a hard link, a
  symbolic link);
- usage errors; a build without libarchive says so.

Prints one line per failed check and "zubtool_convert: N passed, M failed".
"""
import calendar
import os
import resource
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

from zubtest import cases as runner, files, programs, records as schema
from zubtest.archives import writer
from zubtest.cases import check

ZUBTOOL = UNZUB = None
HAVE_LIBARCHIVE = True
# A zone with summer time: the entries' local times differ from UTC, and
# by another offset in June than in December.
ENV = dict(os.environ, TZ="CET-1CEST,M3.5.0,M10.5.0/3", LC_ALL="C.UTF-8")
FORMATS = ("tar", "pax", "zip", "7z", "cpio")
mkzub = None


def umask022():
    os.umask(0o022)


def zubtool(args, cwd=None, **kw):
    kw.setdefault("timeout", 60)
    return programs.run(ZUBTOOL, args, cwd=cwd, env=ENV, preexec_fn=umask022, **kw)


def records(out):
    return [schema.parse_line(line) for line in out.decode("utf-8").split("\n")[:-1]]


def unzub_d(archive, folder):
    """The files unzub -d writes (every question answered "A")."""
    os.makedirs(folder, exist_ok=True)
    done = programs.run(UNZUB, ["-d", archive, "*.*", folder + "/"], input=b"A", env=ENV, preexec_fn=umask022,
                        timeout=60)
    check("unzub -d ran", done.returncode in (0, 1), done.stdout[-300:])
    return folder


def state(folder):
    """Each file below `folder`: its bytes, mode and modification time."""
    got = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            st = os.stat(path)
            got[os.path.relpath(path, folder)] = (files.read(path), oct(st.st_mode & 0o7777), int(st.st_mtime))
    return got


def listing(path):
    """`bsdtar -tvf` as (mode, size, name) per member."""
    done = subprocess.run(["bsdtar", "-tvf", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV,
                          timeout=60)
    check(f"bsdtar -tvf {os.path.basename(path)}", done.returncode == 0, done.stderr)
    rows = []
    for line in done.stdout.decode("utf-8").split("\n")[:-1]:
        fields = line.split(None, 8)
        rows.append((fields[0], int(fields[4]), fields[8]))
    return sorted(rows)


def bsdtar_x(path, folder):
    os.makedirs(folder, exist_ok=True)
    done = subprocess.run(["bsdtar", "-xpf", path, "-C", folder], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=ENV, timeout=60)
    check(f"bsdtar -xpf {os.path.basename(path)}", done.returncode == 0, done.stderr)
    return folder


def mode_text(mode):
    bits = "rwxrwxrwx"
    return "-" + "".join(b if int(mode, 8) & (1 << (8 - i)) else "-" for i, b in enumerate(bits))


def sample(folder):
    """An archive of stored and LZW13 entries (one read-only, one with a code
    page 437 name, one empty), a damaged one and a name no file may have."""
    text = b"The quick brown fox jumps over the lazy dog.\r\n" * 300
    noise = files.noise(5000, 3)
    files.write(os.path.join(folder, "text"), text)
    files.write(os.path.join(folder, "noise"), noise)
    path = os.path.join(folder, "SAMPLE.ZUB")
    mkzub(path,
          "--lzw", "README.TXT", os.path.join(folder, "text"), "90", "--date", "1996", "6", "30", "12", "0", "0",
          "--stored", "NOISE.BIN", os.path.join(folder, "noise"), "--date", "1995", "12", "1", "8", "30", "2",
          "--attr", "0x21",
          "--text", "CAF\\x90.TXT", "caf\\x82\\r\\n", "--date", "2001", "3", "25", "1", "30", "0",
          "--text", "EMPTY", "", "--date", "1980", "1", "1", "0", "0", "0",
          "--lzw", "BROKEN.TXT", os.path.join(folder, "text"), "0", "--flip", "20",
          "--date", "1999", "9", "9", "9", "9", "10",
          "--text", "A/B.TXT", "a path",
          "--text", "LAST.TXT", "last\r\n", "--date", "2099", "12", "31", "23", "59", "58",
          "--text", "NODATE.TXT", "no date", "--datetime", "0")
    return path


SOUND = ["README.TXT", "NOISE.BIN", "CAFÉ.TXT", "EMPTY", "LAST.TXT"]
# An impossible date (0: day 0) is no time: unzub -d leaves the file's own,
# convert gives the time 0.
NODATE = "NODATE.TXT"


def without_time(got):
    return {n: v[:2] for n, v in got.items()}


def test_formats(tmp):
    archive = sample(tmp)
    theirs = state(unzub_d(archive, os.path.join(tmp, "unzub")))
    for fmt in FORMATS:
        out = os.path.join(tmp, "out." + fmt)
        done = zubtool(["convert", archive, "--to", fmt, "-o", out, "--json"])
        check(f"{fmt}: status 1 (a damaged entry left out)", done.returncode == 1, done.stderr)
        rows = listing(out)
        want = sorted((mode_text(theirs[n][1]), len(theirs[n][0]), n) for n in SOUND + [NODATE])
        check(f"{fmt}: bsdtar -tvf lists the sound entries with unzub -d's modes and sizes", rows == want,
              f"{rows}\n    {want}")
        ours = state(bsdtar_x(out, os.path.join(tmp, "x-" + fmt)))
        nodate = ours.pop(NODATE, None)
        check(f"{fmt}: bytes, modes and times are unzub -d's",
              ours == {n: theirs[n] for n in SOUND},
              {n: (v[1:], theirs[n][1:]) for n, v in ours.items() if v != theirs[n]})
        check(f"{fmt}: no date: unzub -d's bytes and mode, the time 0",
              nodate == theirs[NODATE][:2] + (0,), nodate)
        got = records(done.stdout)
        entries = {r["name"]: r for r in got if r["type"] == "entry"}
        check(f"{fmt}: a record per entry", len(entries) == 8, f"{sorted(entries)}")
        check(f"{fmt}: members named", all(entries[n]["member"] == n for n in SOUND))
        check(f"{fmt}: the damaged entry left out with its verdict",
              entries["BROKEN.TXT"]["member"] is None and entries["BROKEN.TXT"]["left_out"] == "not sound"
              and entries["BROKEN.TXT"]["status"] != "done" and not entries["BROKEN.TXT"]["sound"],
              entries["BROKEN.TXT"])
        check(f"{fmt}: the name that is no file name left out", entries["A/B.TXT"]["member"] is None
              and entries["A/B.TXT"]["left_out"] == "name not valid for extraction")
        summary = got[-1]
        check(f"{fmt}: the archive's record", summary["type"] == "archive" and summary["written"] == 6
              and summary["left_out"] == 2 and summary["output"] == out, summary)
        check(f"{fmt}: standard error names what was left out",
              b"BROKEN.TXT at offset" in done.stderr and b"left out" in done.stderr, done.stderr)
        check(f"{fmt}: no temporary name left", files.temporary_names(tmp) == [])
    # The times are local times: 12:00 summer time is 10:00 UTC, 08:30 winter
    # time 07:30 UTC.
    check("local time: 1996-06-30 12:00 CEST", theirs["README.TXT"][2] == calendar.timegm((1996, 6, 30, 10, 0, 0)),
          theirs["README.TXT"][2])
    check("local time: 1995-12-01 08:30:02 CET", theirs["NOISE.BIN"][2] == calendar.timegm((1995, 12, 1, 7, 30, 2)))


def test_include_damaged(tmp):
    archive = sample(tmp)
    theirs = state(unzub_d(archive, os.path.join(tmp, "unzub")))
    out = os.path.join(tmp, "out.tar")
    done = zubtool(["convert", "--include-damaged", archive, "--to", "tar", "-o", out])
    check("status 1: a damaged entry and a name left out", done.returncode == 1, done.stderr)
    ours = state(bsdtar_x(out, os.path.join(tmp, "x")))
    check("the damaged entry holds what unzub -d writes for it",
          ours.get("BROKEN.TXT") == theirs["BROKEN.TXT"], f"{ours.get('BROKEN.TXT')}"[:200])
    check("all else as before", without_time(ours) == without_time({n: theirs[n] for n in SOUND + ["BROKEN.TXT",
                                                                                                  NODATE]}))
    check("standard error: included", b"BROKEN.TXT at offset" in done.stderr and b"included" in done.stderr)
    lines = done.stdout.decode("utf-8").split("\n")
    check("plain records: heading and one line per entry",
          lines[0] == "archive\toffset\tname\tmember\tstatus" and len(lines) == 10, lines)


def test_sound_archive_exit_zero(tmp):
    path = os.path.join(tmp, "GOOD.ZUB")
    mkzub(path, "--text", "ONE.TXT", "one", "--text", "TWO.TXT", "two")
    done = zubtool(["convert", path, "--to", "zip", "-o", os.path.join(tmp, "good.zip")])
    check("status 0", done.returncode == 0, done.stderr)
    check("nothing on standard error", done.stderr == b"", done.stderr)
    with zipfile.ZipFile(os.path.join(tmp, "good.zip")) as z:
        check("zip: the UTF-8 names and bytes", [(i.filename, z.read(i)) for i in z.infolist()] ==
              [("ONE.TXT", b"one"), ("TWO.TXT", b"two")])


def test_scan(tmp):
    path = os.path.join(tmp, "SCAN.ZUB")
    mkzub(path, "--text", "FIRST.TXT", "first", "--text", "HIDDEN.TXT", "x" * 40, "--name-length", "200",
          "--text", "AFTER.TXT", "after")
    plain = zubtool(["convert", path, "--to", "tar", "-o", os.path.join(tmp, "plain.tar"), "--json"])
    scanned = zubtool(["convert", path, "--scan", "--to", "tar", "-o", os.path.join(tmp, "scan.tar"), "--json"])
    check("without --scan: what the walk reaches", [r[2] for r in listing(os.path.join(tmp, "plain.tar"))] ==
          ["FIRST.TXT"])
    check("with --scan: the entry after the damaged header too",
          [r[2] for r in listing(os.path.join(tmp, "scan.tar"))] == ["AFTER.TXT", "FIRST.TXT"])
    check("damaged headers in the records", any(r["type"] == "damaged_header" for r in records(plain.stdout))
          and any(r["type"] == "damaged_header" for r in records(scanned.stdout)))
    check("--scan: found_by_scan", [r.get("found_by_scan") for r in records(scanned.stdout)
                                    if r["type"] == "entry"] == [None, True])
    check("the output's record: the walk not clean", records(plain.stdout)[-1]["walk_clean"] is False)
    check("both status 1", plain.returncode == 1 and scanned.returncode == 1)


def test_several_archives(tmp):
    os.makedirs(os.path.join(tmp, "a"))
    os.makedirs(os.path.join(tmp, "b"))
    for sub in ("a", "b"):
        mkzub(os.path.join(tmp, sub, "DISK.ZUB"), "--text", "F.TXT", sub)
    mkzub(os.path.join(tmp, "a.zub"), "--text", "G.TXT", "g")
    out = os.path.join(tmp, "all.tar")
    done = zubtool(["convert", "a/DISK.ZUB", "b/DISK.ZUB", "a.zub", "--to", "pax", "-o", out], cwd=tmp)
    check("status 0", done.returncode == 0, done.stderr)
    check("a folder per archive, its path without the extension",
          [r[2] for r in listing(out)] == ["a/DISK/F.TXT", "a/G.TXT", "b/DISK/F.TXT"], listing(out))
    one = os.path.join(tmp, "one.tar")
    zubtool(["convert", "a.zub", "--to", "tar", "-o", one], cwd=tmp)
    check("one archive: at the top", [r[2] for r in listing(one)] == ["G.TXT"])
    zubtool(["convert", "a.zub", "--into-folders", "--to", "tar", "-o", one], cwd=tmp)
    check("one archive, --into-folders: in its folder", [r[2] for r in listing(one)] == ["a/G.TXT"])
    same = os.path.join(tmp, "same.tar")
    zubtool(["convert", "a.zub", "./a.zub", "--to", "tar", "-o", same], cwd=tmp)
    check("a folder taken: ~2", [r[2] for r in listing(same)] == ["a/G.TXT", "a~2/G.TXT"], listing(same))
    each = os.path.join(tmp, "each")
    done = zubtool(["convert", "--each", "-C", each, "a/DISK.ZUB", "a.zub", "--to", "zip"], cwd=tmp)
    check("--each: status 0", done.returncode == 0, done.stderr)
    check("--each: one output per archive", sorted(os.listdir(each)) == ["DISK.zip", "a.zip"])
    check("--each: entries at the top", [r[2] for r in listing(os.path.join(each, "DISK.zip"))] == ["F.TXT"])
    done = zubtool(["convert", "--each", "-C", each, "a/DISK.ZUB", "b/DISK.ZUB", "--to", "zip"], cwd=tmp)
    check("--each: a second archive of the same output name is refused", done.returncode == 3
          and b"earlier archive" in done.stderr, done.stderr)
    check("--each: the first one's output stands", [r[2] for r in listing(os.path.join(each, "DISK.zip"))] ==
          ["F.TXT"])


def test_standard_output(tmp):
    archive = sample(tmp)
    to_file = os.path.join(tmp, "file.tar")
    zubtool(["convert", archive, "--to", "tar", "-o", to_file])
    # Standard output holds the archive: the records are checked below.
    piped = subprocess.run(programs.command(ZUBTOOL) + ["convert", archive, "--to", "tar", "-o", "-", "--json"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, preexec_fn=umask022, timeout=60)
    check("-o -: the same archive as -o FILE", piped.stdout == files.read(to_file))
    check("-o -: the records on standard error",
          [r["type"] for r in records(b"".join(l + b"\n" for l in piped.stderr.split(b"\n")
                                               if l.startswith(b"{")))][-1] == "archive", piped.stderr)
    master, slave = os.openpty()
    try:
        done = zubtool(["convert", archive, "--to", "tar", "-o", "-"], stdout=slave)
    finally:
        os.close(slave)
        os.close(master)
    check("-o -: never to a terminal", done.returncode == 3 and b"terminal" in done.stderr, done.stderr)


def test_raw_names(tmp):
    path = os.path.join(tmp, "NAMES.ZUB")
    mkzub(path, "--text", "CAF\\x90.TXT", "x")
    zubtool(["convert", path, "--raw-names", "--to", "zip", "-o", os.path.join(tmp, "raw.zip")])
    with zipfile.ZipFile(os.path.join(tmp, "raw.zip")) as z:
        info = z.infolist()[0]
        check("zip: the stored bytes without the UTF-8 flag, read as code page 437",
              info.filename == "CAFÉ.TXT" and not info.flag_bits & 0x800, (info.filename, info.flag_bits))
    zubtool(["convert", path, "--to", "zip", "-o", os.path.join(tmp, "utf8.zip")])
    with zipfile.ZipFile(os.path.join(tmp, "utf8.zip")) as z:
        info = z.infolist()[0]
        check("zip: UTF-8 with its flag", info.filename == "CAFÉ.TXT" and info.flag_bits & 0x800)
    zubtool(["convert", path, "--raw-names", "--to", "pax", "-o", os.path.join(tmp, "raw.tar")])
    with tarfile.open(os.path.join(tmp, "raw.tar"), encoding="utf-8", errors="surrogateescape") as t:
        member = t.getmembers()[0]
        check("pax: the stored bytes, marked binary", member.name.encode("utf-8", "surrogateescape") ==
              b"CAF\x90.TXT" and member.pax_headers.get("hdrcharset") == "BINARY", member.pax_headers)
    done = zubtool(["convert", path, "--raw-names", "--json", "--to", "tar", "-o", os.path.join(tmp, "raw2.tar")])
    entry = records(done.stdout)[0]
    check("tar: member_hex gives the bytes", entry.get("member_hex") == b"CAF\x90.TXT".hex(), entry)


def test_output_whole_or_not_at_all(tmp):
    archive = sample(tmp)
    out = os.path.join(tmp, "out.tar")
    files.write(out, b"the old file")

    def limited():
        umask022()
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
    done = subprocess.run(programs.command(ZUBTOOL) + ["convert", archive, "--to", "tar", "-o", out],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, preexec_fn=limited, timeout=60)
    check("a failed write: status 3", done.returncode == 3, done.stderr)
    check("a failed write: the old file stays", files.read(out) == b"the old file")
    check("a failed write: no temporary name left", files.temporary_names(tmp) == [], os.listdir(tmp))
    check("a failed write: said so", b"nothing was put at its name" in done.stderr, done.stderr)
    done = zubtool(["convert", archive, "--to", "tar", "-o", os.path.join(tmp, "missing", "out.tar")])
    check("a folder that is not there: status 3", done.returncode == 3, done.stderr)
    done = zubtool(["convert", archive, "--to", "tar", "-o", tmp])
    check("a directory: status 3", done.returncode == 3 and b"directory" in done.stderr, done.stderr)


def test_never_over_an_input(tmp):
    archive = sample(tmp)
    before = files.read(archive)
    os.link(archive, os.path.join(tmp, "hard.zub"))
    os.symlink(archive, os.path.join(tmp, "soft.zub"))
    for output in (archive, os.path.join(tmp, "hard.zub"), os.path.join(tmp, "soft.zub"),
                   os.path.join(tmp, ".", "SAMPLE.ZUB")):
        done = zubtool(["convert", archive, "--to", "tar", "-o", output])
        check(f"-o {os.path.basename(output)}: refused", done.returncode == 2
              and b"never written over" in done.stderr, done.stderr)
    check("the archive as it was", files.read(archive) == before)
    check("the links as they were", os.path.islink(os.path.join(tmp, "soft.zub"))
          and os.stat(os.path.join(tmp, "hard.zub")).st_nlink == 2)
    other = os.path.join(tmp, "OTHER.ZUB")
    mkzub(other, "--text", "X", "x")
    done = zubtool(["convert", other, archive, "--to", "tar", "-o", archive])
    check("the second input as output: refused", done.returncode == 2 and files.read(archive) == before)


def tree(folder):
    """Files for an archive of another format: names to be made 8.3, a
    clash, a folder, a link, a read-only file, times in summer and winter."""
    src = os.path.join(folder, "src")
    os.makedirs(os.path.join(src, "sub", "empty"))
    made = {
        "src/readme.txt": (b"hello\r\n", "README.TXT", 0o644, (1999, 6, 1, 10, 0, 2)),
        "src/sub/README.TXT": (b"another\r\n", "README~1.TXT", 0o644, (1995, 12, 1, 8, 30, 0)),
        "src/sub/a long name.text": (b"text line\n" * 2000, "A_LONG_N.TEX", 0o444, (2001, 3, 25, 1, 30, 4)),
        "src/sub/café.txt": (b"caf\xc3\xa9", "CAF\x82.TXT", 0o644, (2010, 7, 4, 12, 0, 0)),
        "src/sub/日本.doc": (b"\x00\x01" * 3000, "__.DOC", 0o644, (2020, 2, 29, 23, 59, 58)),
        "src/sub/con.txt": (b"device", "CON_.TXT", 0o644, (2020, 1, 1, 0, 0, 0)),
        "src/.profile": (b"noise" + files.noise(4000, 5), "PROFILE", 0o644, (2005, 5, 5, 5, 5, 5)),
        "src/archive.tar.gz": (b"x", "ARCHIVE_.GZ", 0o644, (2005, 5, 5, 5, 5, 5)),
    }
    for rel, (data, _, mode, when) in made.items():
        path = os.path.join(folder, rel)
        files.write(path, data)
        os.chmod(path, mode)
        stamp = time.mktime(when + (0, 0, -1))
        os.utime(path, (stamp, stamp))
    os.symlink("readme.txt", os.path.join(src, "link"))
    return made


def run_local(fn):
    """`fn` with this script's time zone, as the programs have it."""
    old = os.environ.get("TZ")
    os.environ["TZ"] = ENV["TZ"]
    time.tzset()
    try:
        return fn()
    finally:
        if old is None:
            del os.environ["TZ"]
        else:
            os.environ["TZ"] = old
        time.tzset()


def test_to_zub(tmp):
    made = run_local(lambda: tree(tmp))
    for fmt, extra in (("tar", ["--format", "ustar"]), ("pax", ["--format", "pax"]), ("zip", ["--format", "zip"]),
                       ("7z", ["--format", "7zip"]), ("cpio", ["--format", "newc"]), ("tgz", ["-z"])):
        source = os.path.join(tmp, "in." + fmt)
        subprocess.run(["bsdtar", "-cf", source] + extra + ["src"], cwd=tmp, check=True, env=ENV)
        out = os.path.join(tmp, fmt + ".zub")
        done = zubtool(["convert", source, "--to", "zub", "-o", out, "--json"])
        check(f"{fmt}: status 1 (the link refused)", done.returncode == 1, done.stderr)
        got = records(done.stdout)
        members = {r["member"].rstrip("/"): r for r in got if r["type"] == "member"}
        check(f"{fmt}: the link refused", members["src/link"]["action"] == "refused"
              and members["src/link"]["name"] is None, members.get("src/link"))
        check(f"{fmt}: standard error names it", b"src/link: refused" in done.stderr, done.stderr)
        if fmt not in ("zip",):
            check(f"{fmt}: folders flattened", members.get("src/sub", {}).get("action") == "flattened")
        names = {rel: members[rel]["name"] for rel in made}
        want = {rel: bytes(m[1], "latin-1").decode("cp437") for rel, m in made.items()}
        check(f"{fmt}: the 8.3 rule", names == want, f"{names}\n    {want}")
        check(f"{fmt}: renamed", all(members[rel]["action"] == "renamed" for rel in made))
        check(f"{fmt}: the archive's record", got[-1]["type"] == "archive" and got[-1]["written"] == len(made)
              and got[-1]["left_out"] == 1)
        tested = zubtool(["test", out])
        check(f"{fmt}: the output tests sound", tested.returncode == 0, tested.stdout)
        ours = state(unzub_d(out, os.path.join(tmp, "x-" + fmt)))
        for rel, (data, name, mode, when) in made.items():
            host = name.encode("latin-1").decode("cp437")
            # The packed time has even seconds: an odd one is rounded down.
            stamp = run_local(lambda: int(time.mktime(when + (0, 0, -1)))) - when[5] % 2
            check(f"{fmt}: {rel}: bytes, mode and time through unzub -d",
                  ours.get(host) == (data, oct(0o444 if mode == 0o444 else 0o644), stamp),
                  (ours.get(host, (b"",))[1:], mode, stamp))


def test_round_trip(tmp):
    archive = sample(tmp)
    tar = os.path.join(tmp, "out.tar")
    zubtool(["convert", archive, "--to", "pax", "-o", tar])
    back = os.path.join(tmp, "BACK.ZUB")
    done = zubtool(["convert", tar, "--to", "zub", "-o", back, "--json"])
    check("back: status 0", done.returncode == 0, done.stderr)
    check("back: every name its own", all(r["action"] == "added" for r in records(done.stdout)
                                          if r["type"] == "member"))

    def listed(path):
        rows = {}
        for r in records(zubtool(["list", "--json", path]).stdout):
            if r["type"] == "entry" and r["name"] in SOUND + [NODATE]:
                rows[r["name"]] = (r["original_size"], r["crc"], r["attributes"] & 1,
                                   r["dos_datetime"] if r["datetime_valid"] else None)
        return rows
    theirs, ours = listed(archive), listed(back)
    # An impossible date went out as the time 0, which comes back as no date.
    theirs[NODATE] = theirs[NODATE][:3] + (None,)
    check("back: the same names, sizes, CRC-16, read-only attributes and times", theirs == ours,
          f"{theirs}\n    {ours}")


def test_to_zub_refusals(tmp):
    # A member of 2^31 bytes: its header alone, the archive ends there.
    info = tarfile.TarInfo("BIG.BIN")
    info.size = 2 ** 31
    big = os.path.join(tmp, "big.tar")
    files.write(big, info.tobuf(format=tarfile.GNU_FORMAT))
    small = os.path.join(tmp, "small.tar")
    files.write(os.path.join(tmp, "OK.TXT"), b"ok")
    subprocess.run(["bsdtar", "-cf", small, "OK.TXT"], cwd=tmp, check=True)
    out = os.path.join(tmp, "out.zub")
    done = zubtool(["convert", small, big, "--to", "zub", "-o", out, "--json"])
    got = [r for r in records(done.stdout) if r["type"] == "member"]
    check("a file over 2^31 - 1 bytes refused, said so", [r["action"] for r in got] == ["added", "refused"]
          and "larger than 2147483647 bytes" in got[1]["reason"] and b"BIG.BIN: refused" in done.stderr,
          (got, done.stderr))
    check("the rest written", done.returncode == 1 and os.path.exists(out)
          and zubtool(["test", out]).returncode == 0)
    empty = os.path.join(tmp, "empty.tar")
    os.mkdir(os.path.join(tmp, "folder"))
    subprocess.run(["bsdtar", "-cf", empty, "folder"], cwd=tmp, check=True)
    done = zubtool(["convert", empty, "--to", "zub", "-o", os.path.join(tmp, "none.zub")])
    check("no file: no output, status 1", done.returncode == 1 and not os.path.exists(os.path.join(tmp, "none.zub"))
          and b"no file to put in it" in done.stderr, done.stderr)
    done = zubtool(["convert", os.path.join(tmp, "OK.TXT"), "--to", "zub", "-o", os.path.join(tmp, "x.zub")])
    check("not an archive: status 3", done.returncode == 3 and b"cannot be read as an archive" in done.stderr,
          done.stderr)
    done = zubtool(["convert", small, "--to", "zub", "-o", small])
    check("-o the input: refused", done.returncode == 2 and b"never written over" in done.stderr)


USAGE = [
    (["convert", "A.ZUB", "-o", "x.tar"], "needs --to"),
    (["convert", "A.ZUB", "--to", "rar", "-o", "x"], "--to takes tar, pax, zip, 7z, cpio or zub, not rar"),
    (["convert", "A.TAR", "--to", "zub", "--each"], "--each does not go with --to zub"),
    (["convert", "A.TAR", "--to", "zub", "-o", "-"], "-o - is not taken"),
    (["convert", "A.TAR", "--to", "zub", "--raw-names", "-o", "x"], "--raw-names does not go with --to zub"),
    (["convert", "A.TAR", "--to", "zub"], "needs -o OUT"),
    (["convert", "A.ZUB", "--to", "tar"], "needs -o OUT"),
    (["convert", "A.ZUB", "--to", "tar", "-o", ""], "not empty"),
    (["convert", "A.ZUB", "--to", "7z", "--raw-names", "-o", "x"], "--raw-names does not go with --to 7z"),
    (["convert", "A.ZUB", "--to", "tar", "-o", "x", "-C", "d"], "-C goes with --each"),
    (["convert", "A.ZUB", "--to", "tar", "--each", "-o", "x"], "--each names its outputs"),
    (["convert", "--to", "tar", "-o", "x"], "needs at least one archive"),
]


def test_usage(tmp):
    for args, words in USAGE:
        done = zubtool(args, cwd=tmp)
        line = done.stderr.decode()
        check(f"{args}: status 2, one line", done.returncode == 2 and line.count("\n") == 1, line)
        check(f"{args}: says {words!r} and names the help", words in line and "zubtool convert --help" in line, line)
    check("nothing written", os.listdir(tmp) == [])


def test_help(tmp):
    done = zubtool(["convert", "--help"])
    text = done.stdout.decode()
    check("convert --help", done.returncode == 0 and text.startswith("usage: zubtool convert")
          and "--include-damaged" in text and "--raw-names" in text, text)


def without_libarchive(tmp):
    done = zubtool(["convert", "A.ZUB", "--to", "tar", "-o", os.path.join(tmp, "x.tar")])
    check("without libarchive: status 2 and the reason", done.returncode == 2
          and b"built without libarchive" in done.stderr, done.stderr)
    check("without libarchive: nothing written", os.listdir(tmp) == [])


def main(argv):
    global ZUBTOOL, UNZUB, HAVE_LIBARCHIVE, mkzub
    ZUBTOOL, UNZUB = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    mkzub = writer(os.path.abspath(argv[3]))
    HAVE_LIBARCHIVE = argv[4].upper() in ("ON", "1", "TRUE", "YES")
    only = argv[5:]
    if programs.windows(ZUBTOOL) and HAVE_LIBARCHIVE:
        runner.skip("a Windows program with libarchive (this script is not adapted to one yet)")
    if HAVE_LIBARCHIVE and shutil.which("bsdtar") is None:
        runner.skip("bsdtar (libarchive-tools) is not installed")
    tests = [(n, f) for n, f in runner.tests_of(globals()) if not only or any(o in n for o in only)]
    if not HAVE_LIBARCHIVE:
        tests = [("without_libarchive", without_libarchive)]
    tmp = tempfile.mkdtemp(prefix="zubtool-convert-")

    def call(fn):
        fn(tempfile.mkdtemp(dir=tmp))
    try:
        return runner.run("zubtool_convert", tests, call)
    finally:
        files.remove_tree(tmp)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
