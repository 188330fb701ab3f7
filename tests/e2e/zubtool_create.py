#!/usr/bin/env python3
"""zubtool create through the built program, read back by unzub and zubtool.

  zubtool_create.py ZUBTOOL UNZUB [-k WORD]

- files of every kind (empty, one byte, text, incompressible, 2^20 + 1
  bytes, a read-only one, a time before 1980) under each --method and a
  key: `unzub -l` lists them with their sizes and methods, `unzub -d`
  writes the same bytes with the same time (to 2 seconds, in two time
  zones) and the read-only file without write permission, `zubtool test`
  finds them sound, `zubtool list --json` shows their fields;
- the names: a-z upper-cased, anything else that is no 8.3 name refused,
  two files of one entry name refused;
- the archive only whole: an existing one kept without --force, replaced
  with it, nothing left (nor a temporary name) after any failure: a missing
  file, a folder, a file over 2^31 - 1 bytes, a refused name;
- --files-from (lines, NUL-separated, standard input), --json records,
  usage errors and exit statuses.

Prints one line per failed check and "zubtool_create: N passed, M failed".
"""
import os
import subprocess
import sys
import time

from zubtest import cases as runner, programs, records as schema
from zubtest.cases import check
from zubtest.files import Folder as TemporaryFolder, noise, temporary_names

ZUBTOOL = UNZUB = None
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")


def zubtool(args, cwd=None, stdin=b"", env=None):
    return subprocess.run(programs.command(ZUBTOOL) + [str(a) for a in args], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, env=env or ENV, timeout=120)


def unzub(args, cwd=None, env=None):
    return subprocess.run(programs.command(UNZUB) + [str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, env=env or ENV, timeout=120)


def text(size, seed):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"archive", b"\r\n", b"the", b"of", b"DOS"]
    import random
    r = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += r.choice(words) + b" "
    return bytes(out[:size])


def put(folder, name, data, mtime=None, mode=None):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))
    if mode is not None:
        os.chmod(path, mode)
    return path


def listed(archive):
    """unzub -l: {name: (original, compressed, method)}."""
    out = unzub(["-l", archive]).stdout.decode("utf-8", "replace")
    rows = {}
    for line in out.splitlines():
        cells = [c.strip() for c in line.split("│")]
        if len(cells) == 7 and cells[1].isdigit():
            rows[cells[0]] = (int(cells[1]), int(cells[2]), cells[4])
    return rows


def records(out):
    """Every line as a JSON record, checked against the records' schema."""
    return schema.parse(out)


# (file name, data, method chosen by auto)
FILES = [
    ("empty.txt", b"", "NONE"),
    ("one.bin", b"\x7f", "NONE"),
    ("text.txt", text(300000, 1), "LZW13"),
    ("noise.bin", noise(100000, 2), "NONE"),
    ("big.txt", text((1 << 20) + 1, 3), "LZW13"),
    ("runs.dat", b"ab" * 40000 + b"\0" * 70000, "LZW13"),
]
STAMP = 1_000_000_001  # 2001-09-09T01:46:41 UTC: an odd second, stored as 40


def test_methods_read_back_by_unzub():
    for method, key in (("auto", None), ("none", None), ("lzw13", "0x5A"), ("lzw13", "255")):
        with TemporaryFolder() as d:
            src = os.path.join(d, "src")
            os.mkdir(src)
            paths = [put(src, n, data, STAMP) for n, data, _ in FILES]
            archive = os.path.join(d, "out.zub")
            args = ["create", "--method", method] + (["--key", key] if key else []) + [archive] + paths
            done = zubtool(args)
            check(f"{method}: exit 0", done.returncode == 0, done.stderr)
            check(f"{method}: one line per file", len(done.stdout.splitlines()) == len(FILES), done.stdout)
            rows = listed(archive)
            for n, data, auto in FILES:
                want = {"auto": auto, "none": "NONE", "lzw13": "LZW13"}[method]
                row = rows.get(n.upper())
                check(f"{method} {n}: listed by unzub", row is not None and row[0] == len(data) and row[2] == want,
                      f"{row} want {len(data)} {want}")
            test = zubtool(["test", "-q", archive])
            check(f"{method}: zubtool test finds it sound", test.returncode == 0, test.stdout + test.stderr)
            entries = [r for r in records(zubtool(["list", "--json", archive]).stdout) if r["type"] == "entry"]
            expect_key = int(key, 0) if key else 0
            check(f"{method}: keys", all(r["key"] == (expect_key if r["method"] == 1 else 0) for r in entries),
                  [r["key"] for r in entries])
            check(f"{method}: times", all(r["datetime"] == "2001-09-09T01:46:40" for r in entries),
                  [r["datetime"] for r in entries])
            out = os.path.join(d, "x")
            os.mkdir(out)
            extracted = unzub(["-d", archive, "*.*", out])
            check(f"{method}: unzub -d exit 0", extracted.returncode == 0, extracted.stdout)
            for n, data, _ in FILES:
                path = os.path.join(out, n.upper())
                check(f"{method} {n}: same bytes", os.path.exists(path) and open(path, "rb").read() == data)
                check(f"{method} {n}: same time to 2 s", abs(os.stat(path).st_mtime - STAMP) <= 2)


def test_times_in_another_zone_and_modes():
    zone = dict(ENV, TZ="EST5EDT,M3.2.0,M11.1.0")
    with TemporaryFolder() as d:
        summer = time.mktime((2010, 7, 1, 12, 30, 15, 0, 0, -1))
        winter = time.mktime((2010, 1, 1, 12, 30, 15, 0, 0, -1))
        paths = [put(d, "summer.txt", b"s", summer), put(d, "winter.txt", b"w", winter, 0o444),
                 put(d, "old.txt", b"o", 86400 * 365)]  # 1971: before the packed form's first year
        archive = os.path.join(d, "t.zub")
        done = zubtool(["create", "--json", archive] + paths, env=zone)
        check("exit 0", done.returncode == 0, done.stderr)
        made = {r["name"]: r for r in records(done.stdout)}
        check("records of type created", all(r["type"] == "created" and r["format"] == 2 for r in made.values()))
        check("the read-only attribute", made["WINTER.TXT"]["attributes"] == 0x21 and
              made["SUMMER.TXT"]["attributes"] == 0x20, made)
        check("a time before 1980 is stored as none", made["OLD.TXT"]["datetime"] == "1980-00-00T00:00:00",
              made["OLD.TXT"])
        out = os.path.join(d, "x")
        os.mkdir(out)
        unzub(["-d", archive, "*.*", out], env=zone)
        for name, stamp in (("SUMMER.TXT", summer), ("WINTER.TXT", winter)):
            check(f"{name}: the time in the same zone", abs(os.stat(os.path.join(out, name)).st_mtime - stamp) <= 2)
        check("read-only without write permission", not os.stat(os.path.join(out, "WINTER.TXT")).st_mode & 0o222)
        check("writable stays writable", os.stat(os.path.join(out, "SUMMER.TXT")).st_mode & 0o200)


# (files in the folder, arguments after "create OUT", exit status, what stderr says)
REFUSALS = [
    ("a name too long", ["toolongname.txt"], ["toolongname.txt"], 2, b"more than 8 characters"),
    ("an extension too long", ["a.text"], ["a.text"], 2, b"more than 3 characters"),
    ("a device name", ["con.txt"], ["con.txt"], 2, b"device"),
    ("a blank", ["a b.txt"], ["a b.txt"], 2, b"cannot hold"),
    ("no code page 437 character", ["\u20ac.txt"], ["\u20ac.txt"], 2, b"code page 437"),
    ("two files of one name", ["A.TXT", "sub/a.txt"], ["A.TXT", "sub/a.txt"], 2, b"a second file"),
    ("a missing file", ["a.txt"], ["a.txt", "missing.txt"], 3, b"missing.txt: cannot be opened"),
    ("a folder", ["a.txt"], ["a.txt", "sub"], 3, b"sub: cannot be opened"),
]


def test_refusals_leave_nothing():
    for what, names, args, status, said in REFUSALS:
        with TemporaryFolder() as d:
            os.mkdir(os.path.join(d, "sub"))
            for n in names:
                put(d, n, b"data")
            done = zubtool(["create", "out.zub"] + args, cwd=d)
            check(f"{what}: exit {status}", done.returncode == status, (done.returncode, done.stderr))
            check(f"{what}: says why", said in done.stderr, done.stderr)
            check(f"{what}: nothing made", not os.path.exists(os.path.join(d, "out.zub")))
            check(f"{what}: no temporary name", temporary_names(d) == [])
            done = zubtool(["create", "--json", "out.zub"] + args, cwd=d)
            refused = [r for r in records(done.stdout) if r["type"] == "refused"]
            check(f"{what}: --json: a record of type refused",
                  any(said.decode() in r["file"] + ": " + r["reason"] for r in refused), done.stdout)


def test_too_large():
    with TemporaryFolder() as d:
        big = os.path.join(d, "big.bin")
        with open(big, "wb") as f:
            f.truncate(1 << 31)  # sparse: one byte over the largest entry
        done = zubtool(["create", "out.zub", "big.bin"], cwd=d)
        check("exit 3", done.returncode == 3, done.stderr)
        check("says so", b"2147483648 bytes long; an entry holds at most 2147483647" in done.stderr, done.stderr)
        check("nothing made", not os.path.exists(os.path.join(d, "out.zub")) and temporary_names(d) == [])


def test_existing_archive():
    with TemporaryFolder() as d:
        put(d, "a.txt", b"first")
        put(d, "out.zub", b"keep me")
        done = zubtool(["create", "out.zub", "a.txt"], cwd=d)
        check("exists: exit 2", done.returncode == 2, done.stderr)
        check("exists: says --force", b"exists (give --force to replace it)" in done.stderr, done.stderr)
        check("exists: kept", open(os.path.join(d, "out.zub"), "rb").read() == b"keep me")
        done = zubtool(["create", "--force", "out.zub", "a.txt"], cwd=d)
        check("--force: exit 0", done.returncode == 0, done.stderr)
        check("--force: replaced", listed(os.path.join(d, "out.zub")) == {"A.TXT": (5, 5, "NONE")})
        # The archive itself among the files: read whole before it is replaced.
        done = zubtool(["create", "--force", "--method", "none", "out.zub", "out.zub", "a.txt"], cwd=d)
        check("itself: exit 0", done.returncode == 0, done.stderr)
        rows = listed(os.path.join(d, "out.zub"))
        check("itself: the old archive as an entry", rows.get("OUT.ZUB", (0,))[0] == 34 + 5, rows)
        check("no temporary name", temporary_names(d) == [])


def test_files_from():
    with TemporaryFolder() as d:
        for n in ("a.txt", "b.txt", "c.txt"):
            put(d, n, n.encode() * 10)
        put(d, "list", b"a.txt\n\nb.txt\n")
        put(d, "list0", b"c.txt\0b.txt\0")
        for args, stdin, names in ((["--files-from", "list", "x1.zub"], b"", ["A.TXT", "B.TXT"]),
                                   (["--files-from", "list0", "--null", "x2.zub", "a.txt"], b"",
                                    ["A.TXT", "C.TXT", "B.TXT"]),
                                   (["--files-from", "-", "x3.zub"], b"c.txt\n", ["C.TXT"])):
            done = zubtool(["create"] + args, cwd=d, stdin=stdin)
            check(f"{args}: exit 0", done.returncode == 0, done.stderr)
            entries = [r["name"] for r in records(zubtool(["list", "--json", os.path.join(d, args[-1] if
                                                                                          args[-1].endswith(".zub")
                                                                                          else args[-2])]).stdout)
                       if r["type"] == "entry"]
            check(f"{args}: the files in order", entries == names, entries)


USAGE = [
    (["create"], b"needs the archive to create"),
    (["create", "out.zub"], b"needs at least one file"),
    (["create", "--method", "zip", "out.zub", "a"], b"--method takes none, lzw13 or auto"),
    (["create", "--key", "256", "out.zub", "a"], b"--key takes a number from 0 to 255"),
    (["create", "--key", "0xZZ", "out.zub", "a"], b"--key takes"),
    (["create", "--null", "out.zub", "a"], b"--null goes with --files-from"),
]


def test_usage_errors():
    with TemporaryFolder() as d:
        for args, said in USAGE:
            done = zubtool(args, cwd=d)
            check(f"{args}: exit 2", done.returncode == 2, done.stderr)
            check(f"{args}: one line naming the help", said in done.stderr and
                  b"(see 'zubtool create --help')" in done.stderr and done.stderr.count(b"\n") == 1, done.stderr)
            check(f"{args}: nothing made", os.listdir(d) == [])
        done = zubtool(["create", "--help"])
        check("--help: exit 0", done.returncode == 0 and done.stdout.startswith(b"usage: zubtool create"),
              done.stdout)


def main():
    global ZUBTOOL, UNZUB
    args = sys.argv[1:]
    words = runner.word_option(args)
    ZUBTOOL, UNZUB = args[:2]
    tests = [(n, t) for n, t in runner.tests_of(globals()) if not words or any(w in n for w in words)]
    return runner.run("zubtool_create", tests, lambda t: t())


if __name__ == "__main__":
    sys.exit(main())
