#!/usr/bin/env python3
"""End-to-end tests of the extraction command ("-d") through the built
program: archives are made at test time with the fixture tool mkzub, the
program runs with its answers on a pipe, and the files it leaves are compared
byte for byte, with their times and modes, and with the whole tree of the
test's folder, so that nothing written outside the destination goes unseen.

  extract_e2e.py UNZUB MKZUB [TEST-NAME...]

Prints one line per failed check and "extract: N passed, M failed" at the end;
exits 1 when a check failed.
"""
import calendar
import functools
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

from zubtest import files, programs
from zubtest.archives import writer
from zubtest.cases import check, run as run_tests, tests_of
from zubtest.files import md5, noise, read, tree, write

UNZUB = MKZUB = None
TIMEOUT = 120
RUNTIME_ERROR = re.compile(rb"^Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.$")
mkzub = None  # writes an archive with MKZUB: mkzub(path, *items); bound in main()
Folder = functools.partial(files.Folder, "unzub-extract-")  # a fresh folder for one test, removed afterwards


def run(args, cwd, stdin=b"", limit_size=None):
    """Runs unzub with `args` in `cwd`; returns (status, output lines)."""
    def child_setup():
        os.umask(0o022)
        if limit_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_size, limit_size))
    proc = programs.run(UNZUB, args, input=stdin, cwd=cwd, env=dict(os.environ, TZ="UTC"), timeout=TIMEOUT,
                        preexec_fn=child_setup)
    stdout = programs.lines_of(proc.stdout, UNZUB)  # CR LF checked and made "\n" on Windows
    out = stdout.decode("utf-8", "replace")
    return proc.returncode, out.split("\n"), stdout


def table(lines):
    """The lines between the extraction heading and the summary."""
    start = next(i for i, l in enumerate(lines) if l.startswith("Filename ")) + 2
    return lines[start:]


def rows(lines):
    """(name, status) of each table row; a prompt line shows as status "?"."""
    result = []
    for line in table(lines):
        if line == "":
            break
        cells = line.split(" │ ")
        status = cells[-1].rstrip(" ")
        if status == "Overwrite [Y/N/A] :":
            status = "?"
        result.append((cells[0].rstrip(" "), status))
    return result


def summary(lines):
    body = [l for l in lines if l != ""]
    return body[-1] if body else ""



def texty(size, seed):
    """Data that LZW shrinks: words drawn from a small vocabulary."""
    rnd = random.Random(seed)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9)))
             for _ in range(300)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words) + (b"\r\n" if rnd.random() < 0.1 else b" ")
    return bytes(out[:size])


# ---- Tests -------------------------------------------------------------------

def test_round_trip():
    with Folder() as d:
        originals = {
            "EMPTY.DAT": b"",
            "BLOCK.BIN": noise(44960, 1),
            "BLOCK1.BIN": noise(44961, 2),
            "TWO.BIN": noise(2 * 44960 + 17, 3),
        }
        coded = {
            "EMPTY.LZW": (b"", 0x00),
            "SMALL.LZW": (b"abababababab\r\n", 0x5A),
            "ONE.LZW": (noise(44961, 4), 0xFF),
            "TEXT.LZW": (texty(3 * 1024 * 1024 + 5, 5), 0xA5),
            "NOISE.LZW": (noise(1024 * 1024, 6), 0x3C),
        }
        items = []
        for name, data in originals.items():
            write(os.path.join(d, name + ".src"), data)
            items += ["--stored", name, os.path.join(d, name + ".src")]
        for name, (data, key) in coded.items():
            write(os.path.join(d, name + ".src"), data)
            items += ["--lzw", name, os.path.join(d, name + ".src"), key]
        archive = mkzub(os.path.join(d, "a.zub"), *items)
        os.mkdir(os.path.join(d, "out"))
        status, lines, _ = run(["-d", archive, "*.*", "out"], d)
        check("exit status 0", status == 0, f"status {status}")
        names = list(originals) + list(coded)
        check("one done row per entry", rows(lines) == [(n, "done") for n in names], rows(lines))
        check("summary", summary(lines) == f"{len(names)} File(s) extracted.", summary(lines))
        for name, data in list(originals.items()) + [(n, v[0]) for n, v in coded.items()]:
            path = os.path.join(d, "out", name)
            check(f"{name} byte for byte", os.path.exists(path) and read(path) == data)


def test_times_and_modes():
    with Folder() as d:
        write(os.path.join(d, "x"), b"x\r\n")
        src = os.path.join(d, "x")
        archive = mkzub(os.path.join(d, "a.zub"),
                        "--stored", "OLD.TXT", src, "--date", 1999, 12, 31, 23, 59, 58,
                        "--lzw", "CODED.TXT", src, 7, "--date", 1985, 1, 2, 3, 4, 6,
                        "--stored", "RO.TXT", src, "--attr", 0x01, "--date", 2010, 6, 15, 8, 0, 0,
                        "--lzw", "ROCODED.TXT", src, 9, "--attr", 0x21,
                        "--stored", "HIDDEN.SYS", src, "--attr", 0x06,
                        "--stored", "BADDATE.TXT", src, "--date", 2001, 13, 1, 0, 0, 0,
                        "--stored", "BADTIME.TXT", src, "--date", 2001, 2, 30, 0, 0, 0)
        before = time.time()
        status, lines, _ = run(["-d", archive], d)
        check("exit status 0", status == 0, f"status {status}: {lines}")
        expect_times = {
            "OLD.TXT": calendar.timegm((1999, 12, 31, 23, 59, 58)),
            "CODED.TXT": calendar.timegm((1985, 1, 2, 3, 4, 6)),
            "RO.TXT": calendar.timegm((2010, 6, 15, 8, 0, 0)),
        }
        for name, when in expect_times.items():
            st = os.stat(os.path.join(d, name))
            check(f"{name} modification time", st.st_mtime == when, f"{st.st_mtime} != {when}")
            check(f"{name} access time", st.st_atime == when, f"{st.st_atime} != {when}")
        for name in ("BADDATE.TXT", "BADTIME.TXT"):
            st = os.stat(os.path.join(d, name))
            check(f"{name}: an impossible date is not applied", st.st_mtime >= before - 5, st.st_mtime)
        modes = {"OLD.TXT": 0o644, "RO.TXT": 0o444, "ROCODED.TXT": 0o444, "HIDDEN.SYS": 0o644}
        for name, mode in modes.items():
            got = stat.S_IMODE(os.stat(os.path.join(d, name)).st_mode)
            check(f"{name} mode {mode:o}", got == mode, f"{got:o}")


def test_mask_omitted_and_selection():
    with Folder() as d:
        names = ["README.TXT", "MAKEFILE", "NOTES.NFO", "A.B.C"]
        items = []
        for n in names:
            items += ["--text", n, n]
        archive = mkzub(os.path.join(d, "a.zub"), *items)
        for args, want in ((["-d", archive], names),
                           (["-d", archive, "*.*"], names),
                           (["-d", archive, "*.txt"], ["README.TXT"]),
                           (["-d", archive, "*.n?o"], ["NOTES.NFO"]),
                           (["-d", archive, "*.zip"], [])):
            with Folder() as work:
                status, lines, _ = run(args, work)
                check(f"{args[2:]}: exit status 0", status == 0, status)
                check(f"{args[2:]}: rows", [r[0] for r in rows(lines)] == want, rows(lines))
                check(f"{args[2:]}: files", sorted(os.listdir(work)) == sorted(want), os.listdir(work))
                check(f"{args[2:]}: summary",
                      summary(lines) == (f"{len(want)} File(s) extracted." if want else "No files were extracted."),
                      summary(lines))


def test_destinations():
    # "/" would write into the root of this machine: not tried here.
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "F.TXT", "f")
        os.makedirs(os.path.join(d, "out", "sub"))
        write(os.path.join(d, "plain"), b"")
        forms = [
            ("", "F.TXT"), ("out", "out/F.TXT"), ("out/", "out/F.TXT"), ("./out/sub", "out/sub/F.TXT"),
            ("out/sub/../", "out/F.TXT"), (os.path.join(d, "out"), "out/F.TXT"),
            (os.path.join(d, "out") + "/", "out/F.TXT"), (".", "F.TXT"),
        ]
        for dest, where in forms:
            status, lines, _ = run(["-d", archive, "*.*", dest], d)
            path = os.path.join(d, where)
            check(f"destination {dest!r}: exit status 0", status == 0, status)
            check(f"destination {dest!r}: file at {where}", os.path.exists(path) and read(path) == b"f")
            if os.path.exists(path):
                os.remove(path)
        before = tree(d)
        for dest in ("missing", "missing/", "plain", "plain/", "C:", "out\\sub"):
            status, lines, _ = run(["-d", archive, "*.*", dest], d)
            check(f"bad destination {dest!r}: exit status 1", status == 1, status)
            check(f"bad destination {dest!r}: message",
                  lines[-3:] == ["", "The <TODIR> must be blanc or a valid dir", ""], lines[-4:])
            check(f"bad destination {dest!r}: no row", table(lines)[:2] == ["", "The <TODIR> must be blanc or a valid dir"])
        check("bad destinations write nothing", tree(d) == before)
        # The destination is checked before the archive is even opened.
        status, lines, _ = run(["-d", archive, "*.*", "missing"], d)
        check("bad destination: no table rows", rows(lines) == [])


def overwrite_case(entries, existing, keys, d):
    """Runs an archive of (name, text) entries with files already there."""
    items = []
    for name, text in entries:
        items += ["--text", name, text]
    archive = mkzub(os.path.join(d, "a.zub"), *items)
    out = os.path.join(d, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    for name, text in existing.items():
        write(os.path.join(out, name), text.encode())
    status, lines, _ = run(["-d", archive, "*.*", "out"], d, stdin=keys)
    files = {n: read(os.path.join(out, n)).decode() for n in os.listdir(out)}
    return status, rows(lines), summary(lines), files


def test_prompt_flows():
    cases = [
        # what, entries, existing files, keys, rows, files afterwards
        ("Y replaces", [("X.TXT", "new")], {"X.TXT": "old"}, b"Y",
         [("X.TXT", "?"), ("X.TXT", "done")], {"X.TXT": "new"}),
        ("y replaces", [("X.TXT", "new")], {"X.TXT": "old"}, b"y",
         [("X.TXT", "?"), ("X.TXT", "done")], {"X.TXT": "new"}),
        ("N keeps", [("X.TXT", "new")], {"X.TXT": "old"}, b"N",
         [("X.TXT", "?"), ("X.TXT", "skipped")], {"X.TXT": "old"}),
        ("n keeps", [("X.TXT", "new")], {"X.TXT": "old"}, b"n",
         [("X.TXT", "?"), ("X.TXT", "skipped")], {"X.TXT": "old"}),
        ("Y and N answer one entry each", [("X.TXT", "new"), ("Y.TXT", "new")], {"X.TXT": "old", "Y.TXT": "old"},
         b"yn", [("X.TXT", "?"), ("X.TXT", "done"), ("Y.TXT", "?"), ("Y.TXT", "skipped")],
         {"X.TXT": "new", "Y.TXT": "old"}),
        ("A answers all, also after a new file",
         [("X.TXT", "new"), ("NEW.TXT", "new"), ("Y.TXT", "new")], {"X.TXT": "old", "Y.TXT": "old"}, b"a",
         [("X.TXT", "?"), ("X.TXT", "done"), ("NEW.TXT", "done"), ("Y.TXT", "done")],
         {"X.TXT": "new", "NEW.TXT": "new", "Y.TXT": "new"}),
        ("ignored keys leave the prompt", [("X.TXT", "new")], {"X.TXT": "old"}, b"xq1 \r\n\x1b[A?Y",
         [("X.TXT", "?"), ("X.TXT", "done")], {"X.TXT": "new"}),
        ("the byte after a zero byte never answers", [("X.TXT", "new")], {"X.TXT": "old"}, b"\x00A\x00y\x00Nn",
         [("X.TXT", "?"), ("X.TXT", "skipped")], {"X.TXT": "old"}),
        ("end of input answers N for every prompt",
         [("X.TXT", "new"), ("NEW.TXT", "new"), ("Y.TXT", "new")], {"X.TXT": "old", "Y.TXT": "old"}, b"",
         [("X.TXT", "?"), ("X.TXT", "skipped"), ("NEW.TXT", "done"), ("Y.TXT", "?"), ("Y.TXT", "skipped")],
         {"X.TXT": "old", "NEW.TXT": "new", "Y.TXT": "old"}),
        ("end of input after ignored keys", [("X.TXT", "new")], {"X.TXT": "old"}, b"qqq\x00",
         [("X.TXT", "?"), ("X.TXT", "skipped")], {"X.TXT": "old"}),
        # 64 KiB at one question without an answer: N, now and for every
        # later question, as at the end of input; the answers after them
        # are never read.
        ("64 KiB without an answer answers N for every prompt",
         [("X.TXT", "new"), ("NEW.TXT", "new"), ("Y.TXT", "new")], {"X.TXT": "old", "Y.TXT": "old"},
         b"x" * 65536 + b"yy",
         [("X.TXT", "?"), ("X.TXT", "skipped"), ("NEW.TXT", "done"), ("Y.TXT", "?"), ("Y.TXT", "skipped")],
         {"X.TXT": "old", "NEW.TXT": "new", "Y.TXT": "old"}),
        ("64 KiB of zero bytes", [("X.TXT", "new")], {"X.TXT": "old"}, bytes(65536) + b"a",
         [("X.TXT", "?"), ("X.TXT", "skipped")], {"X.TXT": "old"}),
        ("an answer as the last of 64 KiB", [("X.TXT", "new")], {"X.TXT": "old"}, b"\x00x" * 32767 + b"qy",
         [("X.TXT", "?"), ("X.TXT", "done")], {"X.TXT": "new"}),
        ("same name twice: N keeps the first", [("S.TXT", "first"), ("S.TXT", "second")], {}, b"n",
         [("S.TXT", "done"), ("S.TXT", "?"), ("S.TXT", "skipped")], {"S.TXT": "first"}),
        ("same name twice: Y takes the second", [("S.TXT", "first"), ("S.TXT", "second")], {}, b"Y",
         [("S.TXT", "done"), ("S.TXT", "?"), ("S.TXT", "done")], {"S.TXT": "second"}),
        ("same name twice after A", [("X.TXT", "x"), ("S.TXT", "first"), ("S.TXT", "second")], {"X.TXT": "old"},
         b"A", [("X.TXT", "?"), ("X.TXT", "done"), ("S.TXT", "done"), ("S.TXT", "done")],
         {"X.TXT": "x", "S.TXT": "second"}),
    ]
    for what, entries, existing, keys, want_rows, want_files in cases:
        with Folder() as d:
            status, got_rows, last, files = overwrite_case(entries, existing, keys, d)
            check(f"{what}: exit status 0", status == 0, status)
            check(f"{what}: rows", got_rows == want_rows, got_rows)
            check(f"{what}: files", files == want_files, files)
            done = sum(1 for r in want_rows if r[1] == "done")
            check(f"{what}: summary",
                  last == (f"{done} File(s) extracted." if done else "No files were extracted."), last)


def test_endless_input_without_an_answer():
    """Input that never ends and never answers (/dev/zero, a pipe whose
    writer sends zero bytes without end) gets what the end of input gets:
    N at every question, the output byte for byte that of an empty input."""
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "X.TXT", "new", "--text", "NEW.TXT", "new",
                        "--text", "Y.TXT", "new")

        def extract(stdin):
            out = os.path.join(d, "out")
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)
            for name in ("X.TXT", "Y.TXT"):
                write(os.path.join(out, name), b"old")
            try:
                proc = subprocess.run(programs.command(UNZUB) + ["-d", archive, "*.*", "out"], stdin=stdin,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=d,
                                      env=dict(os.environ, TZ="UTC"), timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                return None, None, None
            files = {n: read(os.path.join(out, n)) for n in os.listdir(out)}
            return proc.returncode, proc.stdout + proc.stderr, files

        want_status, want_out, want_files = extract(subprocess.DEVNULL)
        check("end of input: N at both questions", want_status == 0
              and want_files == {"X.TXT": b"old", "NEW.TXT": b"new", "Y.TXT": b"old"}, (want_status, want_files))

        def zero_writer(fd):
            try:
                while True:
                    os.write(fd, bytes(65536))
            except OSError:  # the reading end is closed: the test is over
                pass

        read_end, write_end = os.pipe()
        writer = threading.Thread(target=zero_writer, args=(write_end,), daemon=True)
        writer.start()
        try:
            with open("/dev/zero", "rb") as zero:
                for what, source in (("/dev/zero", zero), ("an endless pipe", read_end)):
                    status, out, files = extract(source)
                    check(f"{what}: ends", status is not None)
                    check(f"{what}: exit status 0", status == want_status, status)
                    check(f"{what}: the output of an empty input", out == want_out, out)
                    check(f"{what}: N at both questions", files == want_files, files)
        finally:
            os.close(read_end)
            writer.join(timeout=TIMEOUT)
            os.close(write_end)


def test_read_only_target():
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "LOCKED.TXT", "new")
        target = os.path.join(d, "LOCKED.TXT")
        write(target, b"locked")
        os.chmod(target, 0o444)
        status, lines, _ = run(["-d", archive], d, stdin=b"N")
        check("answered N: exit status 0", status == 0, status)
        check("answered N: skipped", rows(lines) == [("LOCKED.TXT", "?"), ("LOCKED.TXT", "skipped")], rows(lines))
        check("answered N: untouched", read(target) == b"locked")
        for key in (b"Y", b"A"):
            status, lines, raw = run(["-d", archive], d, stdin=key)
            check(f"answered {key}: failure 5", status == 5, status)
            reports = [l for l in raw.split(b"\n") if RUNTIME_ERROR.match(l.rstrip(b"\r"))]
            check(f"answered {key}: report on a line of its own",
                  len(reports) == 1 and RUNTIME_ERROR.match(reports[0].rstrip(b"\r")).group(1) == b"005", raw[-200:])
            check(f"answered {key}: untouched", read(target) == b"locked")
            check(f"answered {key}: still read-only", stat.S_IMODE(os.stat(target).st_mode) == 0o444)


def test_special_files_at_the_output_path():
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "DIR", "data", "--text", "FIFO", "data")
        os.mkdir(os.path.join(d, "DIR"))
        # Something is at the path, so the question comes; a directory
        # cannot be replaced, so "Y" is failure 5 and "N" skips it.
        status, lines, raw = run(["-d", archive, "DIR"], d, stdin=b"y")
        check("directory: question", rows(lines)[:1] == [("DIR", "?")], rows(lines))
        check("directory: failure 5", status == 5, status)
        check("directory: still a directory", os.path.isdir(os.path.join(d, "DIR")))
        status, lines, raw = run(["-d", archive, "DIR"], d, stdin=b"n")
        check("directory: N skips it", status == 0 and rows(lines) == [("DIR", "?"), ("DIR", "skipped")],
              (status, rows(lines)))
        # A FIFO without a writer neither blocks the question nor is written.
        os.mkfifo(os.path.join(d, "FIFO"))
        status, lines, raw = run(["-d", archive, "FIFO"], d, stdin=b"y")
        check("FIFO: question", rows(lines)[:1] == [("FIFO", "?")], rows(lines))
        check("FIFO: failure 5", status == 5, status)
        check("FIFO: still a FIFO", stat.S_ISFIFO(os.lstat(os.path.join(d, "FIFO")).st_mode))


def test_hostile_names():
    with Folder() as root:
        box = os.path.join(root, "box")
        out = os.path.join(box, "out")
        os.makedirs(out)
        write(os.path.join(root, "outside.txt"), b"outside")
        write(os.path.join(box, "sibling.txt"), b"sibling")
        os.symlink("../../outside.txt", os.path.join(out, "LINK.TXT"))
        os.symlink("/nonexistent/dangling", os.path.join(out, "DANGLE.TXT"))
        hostile = ["", ".", "..", "../EVIL", "../../EVIL", "/TMP/EVIL", "..\\EVIL", "\\EVIL", "C:EVIL",
                   "SUB/EVIL", "A\\x1b[2J.TXT", "BELL\\x07", "NL\\x0aX", "\\x00"]
        items = []
        for name in hostile:
            items += ["--text", name, "evil"]
        items += ["--text", "OK.TXT", "ok", "--text", "LINK.TXT", "link", "--text", "DANGLE.TXT", "dangle",
                  "--text", "CAF\\x90.TXT", "cafe"]
        archive = mkzub(os.path.join(box, "a.zub"), *items)
        before = tree(root)
        # Both links are something at the output path: each gets the question.
        status, lines, _ = run(["-d", archive, "*.*", out], root, stdin=b"yy")
        after = tree(root)
        check("exit status 1", status == 1, status)
        check("rows only for the valid names",
              [r for r in rows(lines) if r[1] != "?"][:4] ==
              [("OK.TXT", "done"), ("LINK.TXT", "done"), ("DANGLE.TXT", "done"), ("CAFÉ.TXT", "done")], rows(lines))
        check("one line counts the names passed over",
              table(lines)[-4:] == [f"{len(hostile)} File(s) passed over: their names cannot be written.", "",
                                    "4 File(s) extracted.", ""], table(lines)[-4:])
        changed = {k for k in set(before) | set(after) if before.get(k) != after.get(k)}
        expected = {"box/out/OK.TXT", "box/out/LINK.TXT", "box/out/DANGLE.TXT", "box/out/CAFÉ.TXT"}
        check("nothing changed outside the destination", changed == expected, sorted(changed))
        check("the link was replaced, its target untouched",
              after.get("box/out/LINK.TXT", ("",))[0] == "file" and read(os.path.join(root, "outside.txt")) == b"outside")
        check("the dangling link was replaced", after.get("box/out/DANGLE.TXT", ("",))[0] == "file")
        check("no file was made through the dangling link", not os.path.exists("/nonexistent/dangling"))
        check("name shown without terminal commands", not any("\x1b" in l for l in lines))


def test_the_archive_is_never_written():
    """An entry named like the archive, or like another hard link to it, in
    the archive's own folder: answered with "A", the archive must stay whole
    and the entries after it must still be extracted. Through a destination
    that is a link to the same folder too."""
    with Folder() as d:
        out = os.path.join(d, "out")
        os.mkdir(out)
        archive = mkzub(os.path.join(out, "SELF.ZUB"), "--text", "FIRST.TXT", "first", "--text", "SELF.ZUB",
                        "not the archive", "--text", "LINK.ZUB", "not the archive either", "--text", "LAST.TXT",
                        "last")
        os.link(archive, os.path.join(out, "LINK.ZUB"))
        os.symlink("out", os.path.join(d, "alias"))
        whole = md5(archive)
        for dest in ("out", "alias/", os.path.join(d, "out/../out")):
            write(os.path.join(out, "FIRST.TXT"), b"old")
            status, lines, _ = run(["-d", archive, "*.*", dest], d, stdin=b"A")
            check(f"{dest}: exit status 1", status == 1, status)
            check(f"{dest}: rows", rows(lines) == [("FIRST.TXT", "?"), ("FIRST.TXT", "done"),
                                                   ("SELF.ZUB", "is the archive"), ("LINK.ZUB", "is the archive"),
                                                   ("LAST.TXT", "done")], rows(lines))
            check(f"{dest}: not counted", summary(lines) == "2 File(s) extracted.", summary(lines))
            check(f"{dest}: the archive is whole", md5(archive) == whole)
            check(f"{dest}: the hard link is the archive", os.path.samefile(archive, os.path.join(out, "LINK.ZUB")))
            check(f"{dest}: later entries extracted", read(os.path.join(out, "LAST.TXT")) == b"last")
            os.remove(os.path.join(out, "LAST.TXT"))


def test_replaced_file_is_a_new_file():
    """A replaced file gets 0666 less the umask (here 022), never the old
    file's mode, and the old file's other hard links keep their bytes."""
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "TOOL", "new tool", "--text", "SECRET.TXT", "new",
                        "--text", "RO.TXT", "read-only", "--attr", 0x21)
        for name, mode in (("TOOL", 0o4755), ("SECRET.TXT", 0o600), ("RO.TXT", 0o777)):
            path = os.path.join(d, name)
            write(path, b"old " + name.encode())
            os.chmod(path, mode)
            os.link(path, path + ".other")
        status, lines, _ = run(["-d", archive], d, stdin=b"A")
        check("exit status 0", status == 0, status)
        for name, mode in (("TOOL", 0o644), ("SECRET.TXT", 0o644), ("RO.TXT", 0o444)):
            path = os.path.join(d, name)
            st = os.lstat(path)
            check(f"{name}: mode {mode:o}", stat.S_IMODE(st.st_mode) == mode, oct(st.st_mode))
            check(f"{name}: a file of its own", st.st_nlink == 1, st.st_nlink)
            check(f"{name}: the other hard link keeps the old bytes", read(path + ".other") == b"old " + name.encode())
        check("no temporary file left", not [n for n in os.listdir(d) if n.startswith(".unzub-")], os.listdir(d))


def unprivileged():
    """A way to run a command as an unprivileged user, or None."""
    if os.geteuid() != 0:
        return []
    for tool in ("setpriv", "runuser"):
        if shutil.which(tool):
            try:
                import pwd
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                return None
            if tool == "setpriv":
                return ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups", "--"]
            return ["runuser", "-u", "nobody", "--"]
    return None


def test_write_only_file_is_asked_for():
    """A file that exists but cannot be read (mode 0200, as in drop folders)
    gets the question; with no answer coming it is kept."""
    prefix = unprivileged()
    if prefix is None:
        print("SKIP write_only_file_is_asked_for: no way to run as an unprivileged user")
        return
    with Folder() as d:
        os.chmod(d, 0o777)
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "DROP.TXT", "replacement")
        os.chmod(archive, 0o644)
        target = os.path.join(d, "DROP.TXT")
        write(target, b"dropped in")
        os.chmod(target, 0o200)
        if prefix:
            import pwd
            nobody = pwd.getpwnam("nobody")
            os.chown(target, nobody.pw_uid, nobody.pw_gid)
        proc = subprocess.run(prefix + programs.command(UNZUB) + ["-d", archive], input=b"", stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=d, timeout=TIMEOUT)
        lines = proc.stdout.decode("utf-8", "replace").split("\n")
        check("exit status 0", proc.returncode == 0, (proc.returncode, proc.stderr[-300:]))
        check("question, then skipped", rows(lines) == [("DROP.TXT", "?"), ("DROP.TXT", "skipped")], rows(lines))
        os.chmod(target, 0o600)
        check("the file is kept", read(target) == b"dropped in")


def test_long_paths_are_used_whole():
    """Paths longer than 255 characters name what they name: a cut would
    reach another folder or another archive that happens to exist."""
    with Folder() as d:
        long_dir = d
        while len(long_dir) < 300:
            long_dir = os.path.join(long_dir, "a-long-folder-name")
        os.makedirs(long_dir)
        cut_dir = long_dir[:255]
        os.makedirs(cut_dir, exist_ok=True)
        archive = mkzub(os.path.join(long_dir, "real.zub"), "--text", "REAL.TXT", "real")
        decoy_path = archive[:255]
        if not os.path.isdir(decoy_path):
            mkzub(decoy_path, "--text", "DECOY.TXT", "decoy")
        status, lines, _ = run(["-d", archive, "*.*", long_dir], d)
        check("exit status 0", status == 0, (status, lines[-4:]))
        check("the long archive is read", rows(lines) == [("REAL.TXT", "done")], rows(lines))
        check("files go into the long folder", read(os.path.join(long_dir, "REAL.TXT")) == b"real")
        check("nothing in the cut folder", not os.path.exists(os.path.join(cut_dir, "REAL.TXT")))
        status, lines, _ = run(["-l", archive], d)
        check("listing: the long archive", any(l.startswith("REAL.TXT ") for l in lines), lines)


def test_destination_swapped_during_the_run():
    """The destination is resolved once: replacing it by a link while the
    program waits at a question sends no later file elsewhere."""
    with Folder() as d:
        dest, moved, elsewhere = (os.path.join(d, n) for n in ("dest", "moved", "elsewhere"))
        os.mkdir(dest)
        os.mkdir(elsewhere)
        write(os.path.join(dest, "FIRST.TXT"), b"old")
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "FIRST.TXT", "first", "--text", "SECOND.TXT", "second")
        proc = subprocess.Popen(programs.command(UNZUB) + ["-d", archive, "*.*", dest], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=d)
        seen = b""
        while b"Overwrite [Y/N/A] : " not in seen:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
        check("the question came", b"Overwrite" in seen, seen[-200:])
        os.rename(dest, moved)
        os.symlink(elsewhere, dest)
        rest, _ = proc.communicate(b"y", timeout=TIMEOUT)
        check("exit status 0", proc.returncode == 0, proc.returncode)
        check("both files in the folder first named", read(os.path.join(moved, "FIRST.TXT")) == b"first"
              and read(os.path.join(moved, "SECOND.TXT")) == b"second", os.listdir(moved))
        check("nothing in the folder the link names", os.listdir(elsewhere) == [], os.listdir(elsewhere))


def test_utf8_masks():
    """A mask typed in UTF-8 selects the names the listing shows in it."""
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "CAF\\x90.TXT", "cafe", "--text", "CAFE.TXT", "plain",
                        "--text", "\\x9Bx.TXT", "cent")
        for mask, want in (("CAFÉ.*", ["CAFÉ.TXT"]), ("?AFÉ.TXT", ["CAFÉ.TXT"]), ("¢*.*", ["¢x.TXT"]),
                           ("CAF?.TXT", ["CAFÉ.TXT", "CAFE.TXT"]), ("CAF€.TXT", [])):
            status, lines, _ = run(["-l", archive, mask], d)
            listed = [l.split(" │ ")[0].rstrip(" ") for l in lines if " │ " in l and not l.startswith("Filename")]
            check(f"-l {mask}: rows", listed == want, listed)
            with Folder() as work:
                status, lines, _ = run(["-d", archive, mask], work)
                check(f"-d {mask}: files", sorted(os.listdir(work)) == sorted(want),
                      os.listdir(work))


def test_archive_that_cannot_be_positioned():
    """A FIFO (or a pipe such as <(cat a.zub)) as the archive: the walk must
    position it, which a pipe cannot do: failure 156, seek error."""
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "A.TXT", "a")
        fifo = os.path.join(d, "fifo.zub")
        os.mkfifo(fifo)
        for command in ("-l", "-d"):
            # Held open for reading and writing, the FIFO keeps its bytes
            # whoever opens and closes it meanwhile.
            held = os.open(fifo, os.O_RDWR)
            os.write(held, read(archive))
            proc = subprocess.run(programs.command(UNZUB) + [command, fifo], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=d,
                                  timeout=TIMEOUT)
            os.close(held)
            out = proc.stdout
            check(f"{command}: failure 156", proc.returncode == 156, proc.returncode)
            check(f"{command}: report", out.rstrip(b"\r\n").split(b"\n")[-1] == b"Runtime error 156 at 0001:018B.",
                  out[-200:])


def test_damaged_entries():
    with Folder() as d:
        data = texty(200000, 11)
        write(os.path.join(d, "src"), data)
        src = os.path.join(d, "src")
        cases = [
            # what, items, status word, kept bytes (None: whatever was decoded)
            ("CRC mismatch", ["--lzw", "BAD.BIN", src, 0x42, "--crc", 0x1234], "CRC error", data),
            # Decoded as far as it goes (as codes of a table whose clear code is
            # missing), whatever that gives.
            ("stream that is no code stream", ["--text", "BAD.BIN", "\\xff" * 40, "--method", 1, "--original", 1000],
             "damaged data", None),
            ("damaged stream", ["--lzw", "BAD.BIN", src, 0x42, "--flip", 2000, "--flip", 2001, "--flip", 2002],
             None, None),
            ("decoded size differs from the header", ["--lzw", "BAD.BIN", src, 0x42, "--original", len(data) + 1],
             "damaged data", data),
            ("stream without its end", ["--lzw", "BAD.BIN", src, 0x42, "--keep", 5000], "damaged data", None),
            ("stored entry cut short", ["--stored", "BAD.BIN", src, "--keep", 70000], "data incomplete",
             data[:70000]),
        ]
        for what, items, word, kept in cases:
            with Folder() as work:
                # The damaged entry is the last one, so that the archive ends
                # inside it where its data is cut.
                archive = mkzub(os.path.join(work, "a.zub"), "--text", "GOOD.TXT", "good", *items)
                status, lines, _ = run(["-d", archive], work)
                check(f"{what}: exit status 1", status == 1, status)
                got = rows(lines)
                if word is None:
                    # Where a damaged stream breaks the decoder's rules depends
                    # on the damage; either way it is never "done".
                    check(f"{what}: rows", len(got) == 2 and got[1][1] in ("CRC error", "damaged data")
                          or (len(got) == 2 and got[1][1].startswith("CRC error")), got)
                else:
                    check(f"{what}: rows", got == [("GOOD.TXT", "done"), ("BAD.BIN", word)], got)
                check(f"{what}: counted", summary(lines) == "2 File(s) extracted.", summary(lines))
                path = os.path.join(work, "BAD.BIN")
                check(f"{what}: file kept", os.path.exists(path))
                if kept is not None and os.path.exists(path):
                    check(f"{what}: kept bytes", read(path) == kept, len(read(path)))
                check(f"{what}: good entry", read(os.path.join(work, "GOOD.TXT")) == b"good")


def test_damaged_stream_recovered():
    """A damaged code stream comes back whole from the next clear code on."""
    with Folder() as d:
        data = texty(200000, 12)
        src = os.path.join(d, "src")
        write(src, data)
        for flip in (40, 3000, 20000):
            with Folder() as work:
                archive = mkzub(os.path.join(work, "a.zub"), "--clear-every", 400, "--lzw", "REC.BIN", src, 0x42,
                                "--flip", flip, "--text", "AFTER.TXT", "after")
                status, lines, _ = run(["-d", archive], work)
                check(f"flip at {flip}: exit status 1", status == 1, status)
                # A damaged code that the table could hold is a wrong string,
                # not a broken rule: only the CRC-16 tells ("CRC error" is
                # written over the bar's first cells).
                got_rows = [(name, word.rstrip("\u2592 ")) for name, word in rows(lines)]
                check(f"flip at {flip}: rows", got_rows[1:] == [("AFTER.TXT", "done")] and
                      got_rows[0] in (("REC.BIN", "damaged data"), ("REC.BIN", "CRC error")), rows(lines))
                got = read(os.path.join(work, "REC.BIN"))
                check(f"flip at {flip}: the rest comes back", got[-150000:] == data[-150000:], len(got))
                check(f"flip at {flip}: the part before the damage", got[:flip // 2] == data[:flip // 2])
                check(f"flip at {flip}: next entry", read(os.path.join(work, "AFTER.TXT")) == b"after")


def test_output_bound():
    """An LZW13 entry that decodes to far more than its header says stops 1 MiB
    past its size: the file holds that much, the row says "damaged data", and
    the next entry is extracted."""
    with Folder() as d:
        src = os.path.join(d, "src")
        write(src, b"\0" * (3 << 20))
        for original in (1, 0, -5, 1000):
            with Folder() as work:
                archive = mkzub(os.path.join(work, "a.zub"), "--lzw", "BOMB.BIN", src, 0x42,
                                "--original", original, "--text", "AFTER.TXT", "after")
                status, lines, _ = run(["-d", archive], work)
                check(f"size {original}: exit status 1", status == 1, status)
                got_rows = [(name, word.rstrip("\u2592 ")) for name, word in rows(lines)]
                check(f"size {original}: rows",
                      got_rows == [("BOMB.BIN", "damaged data"), ("AFTER.TXT", "done")], rows(lines))
                size = os.path.getsize(os.path.join(work, "BOMB.BIN"))
                check(f"size {original}: file bound", size == max(original, 0) + (1 << 20), size)
                check(f"size {original}: next entry", read(os.path.join(work, "AFTER.TXT")) == b"after")


def test_unknown_method():
    """An entry of an unknown method takes the overwrite decision as any
    entry does (the question where a file stands at its name, its key taken
    from the pipe); only then does its row end, "unknown method" (or
    "skipped" after N), and no file is touched. Each answer goes to its own
    question: none shifts to the entries after it."""
    cases = [  # answers, rows after the questions, NEXT.TXT afterwards, exit status
        (b"ny", [("ODD.BIN", "?"), ("ODD.BIN", "skipped"), ("NEW.BIN", "unknown method"), ("NEXT.TXT", "?"),
                 ("NEXT.TXT", "done")], b"next", 1),
        (b"yn", [("ODD.BIN", "?"), ("ODD.BIN", "unknown method"), ("NEW.BIN", "unknown method"),
                 ("NEXT.TXT", "?"), ("NEXT.TXT", "skipped")], b"old next", 1),
        (b"a", [("ODD.BIN", "?"), ("ODD.BIN", "unknown method"), ("NEW.BIN", "unknown method"),
                ("NEXT.TXT", "done")], b"next", 1),
    ]
    for answers, want, next_after, want_status in cases:
        with Folder() as d:
            archive = mkzub(os.path.join(d, "a.zub"), "--text", "ODD.BIN", "new data", "--method", 2,
                            "--text", "NEW.BIN", "new data", "--method", 7, "--text", "NEXT.TXT", "next")
            write(os.path.join(d, "ODD.BIN"), b"keep me")
            write(os.path.join(d, "NEXT.TXT"), b"old next")
            status, lines, _ = run(["-d", archive], d, stdin=answers)
            label = answers.decode()
            check(f"{label}: exit status {want_status}", status == want_status, status)
            check(f"{label}: rows", rows(lines) == want, rows(lines))
            check(f"{label}: existing file untouched", read(os.path.join(d, "ODD.BIN")) == b"keep me")
            check(f"{label}: no file created", not os.path.exists(os.path.join(d, "NEW.BIN")))
            check(f"{label}: the next entry took its own answer", read(os.path.join(d, "NEXT.TXT")) == next_after)
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "ODD.BIN", "new data", "--method", 2,
                        "--text", "NEXT.TXT", "next")
        status, lines, _ = run(["-d", archive], d, stdin=b"")
        check("nothing at its name: no question", rows(lines) == [("ODD.BIN", "unknown method"), ("NEXT.TXT", "done")],
              rows(lines))
        check("nothing at its name: not counted", summary(lines) == "1 File(s) extracted.", summary(lines))


def test_damaged_header():
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "FIRST.TXT", "first",
                        "--text", "LONG.TXT", "x", "--name-length", 200, "--text", "LAST.TXT", "last")
        status, lines, _ = run(["-d", archive], d)
        check("exit status 1", status == 1, status)
        body = table(lines)
        check("message after the rows, before the summary",
              len(body) >= 4 and body[1].startswith("Damaged archive at offset 39:") and body[2] == ""
              and body[3] == "1 File(s) extracted.", body)
        check("entries after it not written", not os.path.exists(os.path.join(d, "LAST.TXT")))


def test_full_disk():
    with Folder() as d:
        write(os.path.join(d, "src"), noise(50000, 12))
        archive = mkzub(os.path.join(d, "a.zub"), "--stored", "BIG.BIN", os.path.join(d, "src"),
                        "--lzw", "BIG.LZW", os.path.join(d, "src"), 1)
        for mask in ("BIG.BIN", "BIG.LZW"):
            # A file size limit makes the disk full after 10000 bytes.
            status, lines, raw = run(["-d", archive, mask], d, limit_size=10000)
            check(f"{mask}: failure 101", status == 101, status)
            # What was written stands at the output path, under its own name.
            path = os.path.join(d, mask)
            kept = read(path) if os.path.exists(path) else None
            check(f"{mask}: the bytes written so far at the output path",
                  kept is not None and 0 < len(kept) <= 10000 and noise(50000, 12).startswith(kept),
                  None if kept is None else len(kept))
            check(f"{mask}: no temporary file left", not [n for n in os.listdir(d) if n.startswith(".unzub-")],
                  os.listdir(d))
            check(f"{mask}: never reported done", b"done" not in raw, raw[-300:])
            check(f"{mask}: report", any(RUNTIME_ERROR.match(l.rstrip(b"\r")) and l.startswith(b"Runtime error 101")
                                         for l in raw.split(b"\n")), raw[-200:])
        # A device at the output path is no file to extract into.
        if os.path.exists("/dev/full"):
            archive = mkzub(os.path.join(d, "dev.zub"), "--text", "full", "x" * 1000)
            status, lines, raw = run(["-d", archive, "*.*", "/dev/"], d, stdin=b"Y")
            check("/dev/full: prompt shown", rows(lines)[:1] == [("full", "?")], rows(lines))
            check("/dev/full: the run fails", status in (5, 101), status)
            check("/dev/full: still a device", stat.S_ISCHR(os.stat("/dev/full").st_mode))


def being_written(work):
    """Whether a file is being written in `work`: a temporary file (a
    replacement) or a new file at its name with bytes in it already."""
    for n in os.listdir(work):
        if n.startswith(".unzub-"):
            return True
        try:
            if os.path.getsize(os.path.join(work, n)) > 0:
                return True
        except OSError:
            pass
    return False


def test_interrupted_while_writing():
    """Ctrl-C (SIGINT) or SIGTERM while an entry is being written: the bytes
    written so far stand at the output path and no temporary file is left.
    The signal is sent once the file being written shows in the folder."""
    with Folder() as d:
        data = texty(1024 * 1024, 21) * 16
        write(os.path.join(d, "src"), data)
        archive = mkzub(os.path.join(d, "a.zub"), "--lzw", "BIG.TXT", os.path.join(d, "src"), 0x11)
        os.remove(os.path.join(d, "src"))
        caught_any = False
        for sig, want in ((signal.SIGINT, 255), (signal.SIGTERM, -signal.SIGTERM)):
            with Folder() as work:
                proc = subprocess.Popen(programs.command(UNZUB) + ["-d", archive], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, cwd=work)
                caught = programs.signal_when(proc, lambda: being_written(work), sig)
                proc.communicate(timeout=TIMEOUT)
                if not caught:
                    print(f"NOTE interrupted_while_writing: the run ended before {sig.name} could be sent")
                    continue
                caught_any = True
                check(f"{sig.name}: exit status", proc.returncode == want, proc.returncode)
                names = os.listdir(work)
                check(f"{sig.name}: no temporary file left", not [n for n in names if n.startswith(".unzub-")], names)
                path = os.path.join(work, "BIG.TXT")
                kept = read(path) if os.path.exists(path) else None
                check(f"{sig.name}: the bytes written so far at the output path",
                      kept is not None and data.startswith(kept), names)
        check("a signal reached a run while it wrote", caught_any)


# Every signal whose default action ends the process, sent by another
# process: (name, signal number).
ENDING_SIGNALS = [(name, getattr(signal, name)) for name in (
    "SIGHUP", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGIO", "SIGPWR",
    "SIGSYS", "SIGTRAP", "SIGABRT", "SIGSTKFLT") if hasattr(signal, name)]
if hasattr(signal, "SIGRTMIN"):
    # qemu-user keeps the host's first real-time signal for itself: behind an
    # emulator it never reaches the program.
    if not programs.prefix():
        ENDING_SIGNALS.append(("SIGRTMIN", signal.SIGRTMIN))
    ENDING_SIGNALS += [("SIGRTMIN+5", signal.SIGRTMIN + 5), ("SIGRTMAX", signal.SIGRTMAX)]


def no_core():
    """In the child: no core file from the signals whose default makes one."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def send_once_writing(work, archive, sig, preexec=no_core):
    """Runs the extraction of `archive` in `work`, sends `sig` once a file is
    being written there; returns (sent, exit status, output)."""
    proc = subprocess.Popen(programs.command(UNZUB) + ["-d", archive], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=work, preexec_fn=preexec)
    sent = programs.signal_when(proc, lambda: being_written(work), sig)
    out, _ = proc.communicate(timeout=TIMEOUT)
    return sent, proc.returncode, out


def test_every_ending_signal_while_writing():
    """Each signal whose default action ends the process, sent while a large
    stored or LZW13 entry is written: what was written stands at the output
    path, no temporary file is left, and the program ends by that signal. A
    signal ignored at start stays ignored."""
    with Folder() as d:
        data = texty(1024 * 1024, 22) * 48
        write(os.path.join(d, "src"), data)
        archives = {
            "stored": mkzub(os.path.join(d, "s.zub"), "--stored", "BIG.TXT", os.path.join(d, "src")),
            "lzw": mkzub(os.path.join(d, "l.zub"), "--lzw", "BIG.TXT", os.path.join(d, "src"), 0x2B),
        }
        os.remove(os.path.join(d, "src"))
        sent_any = False
        for kind, archive in archives.items():
            for name, sig in ENDING_SIGNALS:
                with Folder() as work:
                    sent, status, _ = send_once_writing(work, archive, sig)
                    if not sent:
                        print(f"NOTE every_ending_signal_while_writing: {kind} run ended before {name} could be sent")
                        continue
                    sent_any = True
                    names = os.listdir(work)
                    check(f"{kind} {name}: ended by it", status == -sig, status)
                    check(f"{kind} {name}: no temporary file left", names == ["BIG.TXT"], names)
                    kept = read(os.path.join(work, "BIG.TXT")) if "BIG.TXT" in names else None
                    check(f"{kind} {name}: the bytes written so far at the output path",
                          kept is not None and data.startswith(kept), len(kept or b""))
        # A run that ends before its signal proves nothing: at least one of
        # them must have been caught writing.
        check("a signal reached a run while it wrote", sent_any)
        # Ignored when the program starts (nohup does so for SIGHUP): it
        # changes nothing.
        for name in ("SIGHUP", "SIGUSR1", "SIGALRM"):
            sig = getattr(signal, name)

            def ignored(sig=sig):
                no_core()
                signal.signal(sig, signal.SIG_IGN)
            with Folder() as work:
                sent, status, _ = send_once_writing(work, archives["lzw"], sig, ignored)
                check(f"{name} ignored at start: the run ends as usual", status == 0, status)
                check(f"{name} ignored at start: the whole file", read(os.path.join(work, "BIG.TXT")) == data)



def test_signal_after_the_last_byte_is_written():
    """A signal, or the break key, that arrives with the last write of a
    file's bytes: the file is finished first (its stored time, the read-only
    attribute, its name) and its row shows its status; then the program ends
    by the signal (255 after the break key). strace sends the signal at that
    write, found by a first run that logs every write with its file."""
    why = programs.strace_usable()
    if why:
        print(f"NOTE signal_after_the_last_byte_is_written: skipped ({why})")
        return
    with Folder() as d:
        data = noise(1024 * 1024 + 17, 23)
        write(os.path.join(d, "src"), data)
        when = calendar.timegm((2010, 6, 15, 8, 0, 0))
        archives = {
            "stored": mkzub(os.path.join(d, "s.zub"), "--stored", "RO.BIN", os.path.join(d, "src"), "--attr", 0x01,
                            "--date", 2010, 6, 15, 8, 0, 0),
            "lzw": mkzub(os.path.join(d, "l.zub"), "--lzw", "RO.BIN", os.path.join(d, "src"), 5, "--attr", 0x01,
                         "--date", 2010, 6, 15, 8, 0, 0),
        }
        cases = [("stored", signal.SIGTERM, -signal.SIGTERM), ("stored", signal.SIGUSR1, -signal.SIGUSR1),
                 ("stored", signal.SIGINT, 255), ("lzw", signal.SIGHUP, -signal.SIGHUP)]
        for kind, sig, want in cases:
            label = f"{kind} {sig.name}"
            archive = archives[kind]

            def strace_run(work, *options):
                return subprocess.run(["strace", "-qq", "-e", "trace=write", *options, UNZUB, "-d", archive],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      cwd=work, env=dict(os.environ, TZ="UTC"), timeout=TIMEOUT,
                                      preexec_fn=lambda: os.umask(0o022))
            with Folder() as work:
                log = os.path.join(d, "writes.log")
                strace_run(work, "-y", "-o", log)
                writes = [l for l in read(log).decode("utf-8", "replace").split("\n") if l.startswith("write(")]
                # The file is written at its name (nothing stood there) or
                # under a temporary one.
                last = max((i for i, l in enumerate(writes)
                            if "/.unzub-" in l.split(",")[0] or l.split(",")[0].endswith("/RO.BIN>")),
                           default=None)
            check(f"{label}: the file's writes are seen", last is not None, len(writes))
            if last is None:
                continue
            with Folder() as work:
                proc = strace_run(work, "-o", os.devnull, "-e", f"inject=write:signal={sig.name}:when={last + 1}")
                lines = proc.stdout.decode("utf-8", "replace").split("\n")
                check(f"{label}: ended by it", proc.returncode == want, proc.returncode)
                check(f"{label}: the row shows its status", rows(lines)[:1] == [("RO.BIN", "done")], lines[-4:])
                names = os.listdir(work)
                check(f"{label}: no temporary file", names == ["RO.BIN"], names)
                if names != ["RO.BIN"]:
                    continue
                st = os.stat(os.path.join(work, "RO.BIN"))
                check(f"{label}: every byte", read(os.path.join(work, "RO.BIN")) == data)
                check(f"{label}: the stored time", st.st_mtime == when, st.st_mtime)
                check(f"{label}: read-only", stat.S_IMODE(st.st_mode) == 0o444, oct(st.st_mode))


def test_rows_to_a_file():
    """Rows written to a regular file (gathered into few writes) are the
    same bytes, with the same exit status, as rows written to a pipe (a
    write per row): with a question, with a failure report after the rows,
    and with the run ended by a signal at a file's creation, from the
    signal's handler (SIGQUIT) or at the next row (SIGTERM)."""
    with Folder() as d:
        items = []
        for name in ("A.TXT", "B.TXT", "C.TXT", "D.TXT"):
            items += ["--text", name, f"the bytes of {name}\r\n" * 20]
        archive = mkzub(os.path.join(d, "a.zub"), *items)
        when = None  # the third file's creation among the program's openat calls
        if not programs.strace_usable():
            with Folder() as work:
                log = os.path.join(d, "calls.log")
                subprocess.run(["strace", "-qq", "-e", "trace=openat", "-o", log, UNZUB, "-d", archive],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work, timeout=TIMEOUT)
                opens = [l for l in read(log).decode("utf-8", "replace").split("\n") if l.startswith("openat(")]
                when = next((i + 1 for i, l in enumerate(opens) if '"C.TXT"' in l), None)
            check("the third file's creation is seen", when is not None, opens)

        def prepare_question(work):
            write(os.path.join(work, "B.TXT"), b"old")

        def prepare_failure(work):
            os.mkdir(os.path.join(work, "C.TXT"))

        # (label, answers, what stands in the folder, a signal at the
        # creation of the third file, through strace)
        cases = [("new files", b"", None, None), ("a question", b"N", prepare_question, None),
                 ("a failure report", b"Y", prepare_failure, None)]
        if when is not None:
            cases += [(f"{sig.name} at a file's creation", b"", None, sig) for sig in (signal.SIGQUIT, signal.SIGTERM)]
        for label, answers, prepare, sig in cases:
            got = {}
            for into in ("pipe", "file"):
                with Folder() as work:
                    if prepare:
                        prepare(work)
                    argv = programs.command(UNZUB) + ["-d", archive]
                    if sig is not None:
                        argv = ["strace", "-qq", "-o", os.devnull, "-e", "trace=openat",
                                "-e", f"inject=openat:signal={sig.name}:when={when}"] + argv
                    out_path = os.path.join(d, "rows.txt")
                    with open(out_path, "wb") as out:
                        proc = subprocess.run(argv, input=answers,
                                              stdout=subprocess.PIPE if into == "pipe" else out,
                                              stderr=subprocess.PIPE, cwd=work, env=dict(os.environ, TZ="UTC"),
                                              timeout=TIMEOUT, preexec_fn=no_core)
                    got[into] = (proc.returncode, proc.stdout if into == "pipe" else read(out_path))
            check(f"{label}: the same exit status", got["pipe"][0] == got["file"][0], (got["pipe"][0], got["file"][0]))
            check(f"{label}: the same bytes", got["pipe"][1] == got["file"][1], (got["pipe"][1][-300:], got["file"][1][-300:]))
            check(f"{label}: rows shown", b"A.TXT" in got["file"][1] and b"B.TXT" in got["file"][1],
                  got["file"][1][-300:])


def test_count_past_16_bits():
    with Folder() as d:
        # 65537 empty stored entries of one name, all answered by one "A".
        header = (b"ZUB" + bytes([0]) + (0).to_bytes(4, "little") * 2 + bytes([0]) + (0x20).to_bytes(2, "little")
                  + (0).to_bytes(4, "little") + (0).to_bytes(2, "little") + bytes([4]) + b"SAME".ljust(12, b"\0"))
        write(os.path.join(d, "many.zub"), header * 65537)
        status, lines, _ = run(["-d", os.path.join(d, "many.zub")], d, stdin=b"A")
        check("exit status 0", status == 0, status)
        check("the count does not wrap", summary(lines) == "65537 File(s) extracted.", summary(lines))


def test_no_entries():
    with Folder() as d:
        write(os.path.join(d, "short.zub"), b"ZUB" + b"\x00" * 30)
        status, lines, _ = run(["-d", os.path.join(d, "short.zub")], d)
        check("exit status 0", status == 0, status)
        check("no files", table(lines)[:2] == ["", "No files were extracted."], table(lines))


# Tests that rest on facts of POSIX hosts alone, with where Windows has its
# counterpart (the unit tests run on Windows under wine).
def test_system_calls_per_entry():
    """What the host is asked per extracted file, as the difference between
    an archive of 9 files and one of 3 (so that what the program asks once,
    and what a sanitizer's runtime asks, falls out): a file where nothing
    stood is made at its name, exclusively, before any look at the name,
    and is not looked at afterwards either (no temporary name, no rename,
    no handle of its own on the folder), the archive is not looked at again for it, and the
    zone file, the process id, the umask, the effective user and the signal
    mask are not asked per file; a replacement still goes through a
    temporary name and one rename. A file that stood before the run is
    renamed over; one that the run itself put at the name (an archive that
    holds one name many times) is swapped with the new file, where the host
    can swap, and the file it swapped out is removed, never written again:
    one file created and one removed per file. The whole count per file is
    bounded, so that it does not grow back."""
    why = programs.strace_usable()
    if why:
        print(f"NOTE system_calls_per_entry: skipped ({why})")
        return
    with Folder() as d:
        sources = []
        for i in range(9):
            sources.append(os.path.join(d, f"src{i}"))
            write(sources[-1], b"sixteen bytes %d" % i)
        archives = {}
        for n in (3, 9):
            for one_name in (False, True):
                archives[(n, one_name)] = mkzub(
                    os.path.join(d, f"a{n}{'s' if one_name else ''}.zub"),
                    *[x for i in range(n) for x in ("--stored", "SAME.TXT" if one_name else f"F{i}.TXT", sources[i],
                                                     "--date", 2010, 6, 15, 8, 0, 0)])

        def traced(archive, work, answer):
            log = os.path.join(d, "calls.log")
            env = {k: v for k, v in os.environ.items() if k != "TZ"}
            # A leak check cannot run under a tracer.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            # Rows to a file, as a script or a log has them: gathered there.
            with open(os.path.join(d, "rows.txt"), "wb") as rows_file:
                proc = subprocess.run(["strace", "-qq", "-f", "-o", log, UNZUB, "-d", archive],
                                      input=answer, stdout=rows_file, stderr=subprocess.PIPE, cwd=work,
                                      env=env, timeout=TIMEOUT)
            text = read(log).decode("utf-8", "replace")
            lines = [l for l in text.split("\n") if "(" in l]
            calls = [l.split("(")[0].split()[-1] for l in lines]
            swaps = [l for l in lines if "RENAME_EXCHANGE" in l]
            counts = {
                "all": len(calls),
                "rename": sum(calls.count(c) for c in ("rename", "renameat", "renameat2")),
                "stat": sum(calls.count(c) for c in ("newfstatat", "fstat", "stat", "lstat", "fstatat64", "statx")),
                "getpid": calls.count("getpid"),
                "once per run": sum(calls.count(c) for c in ("umask", "geteuid", "geteuid32", "rt_sigprocmask",
                                                              "sigprocmask")),
                "zone": text.count("/etc/localtime"),
                "temporary": text.count(".unzub-"),
                "dup": text.count("F_DUPFD") + calls.count("dup"),
                "create": text.count("O_CREAT"),
                "remove": sum(calls.count(c) for c in ("unlink", "unlinkat")),
                "swap": sum(1 for l in swaps if l.rstrip().endswith("= 0")),
                "swap refused": sum(1 for l in swaps if re.search(r"= -1 (EINVAL|ENOSYS|EOPNOTSUPP|ENOTSUP)", l)),
            }
            return proc.returncode, counts

        # (label, answer, files standing before the run, one name, the most
        # system calls per file)
        cases = [("new files", b"", False, False, 5), ("replaced", b"A", True, False, 9),
                 ("one name", b"A", False, True, 10)]
        for label, answer, standing, one_name, most in cases:
            per_file = {}
            for n in (3, 9):
                with Folder() as work:
                    if standing:
                        for i in range(n):
                            write(os.path.join(work, f"F{i}.TXT"), b"old")
                    status, counts = traced(archives[(n, one_name)], work, answer)
                    check(f"{label}, {n} files: exit status 0", status == 0, status)
                    want = ["SAME.TXT"] if one_name else [f"F{i}.TXT" for i in range(n)]
                    check(f"{label}, {n} files: every file", sorted(os.listdir(work)) == want, os.listdir(work))
                    if one_name:
                        check(f"{label}, {n} files: the last entry's bytes",
                              read(os.path.join(work, "SAME.TXT")) == read(sources[n - 1]))
                    per_file[n] = counts
            more = {k: (per_file[9][k] - per_file[3][k]) / 6 for k in per_file[3]}
            if answer:
                check(f"{label}: one rename per file", more["rename"] == 1, more)
            else:
                check(f"{label}: no rename, temporary name or copy of the folder's handle",
                      more["rename"] == 0 and per_file[9]["temporary"] == 0 and more["dup"] == 0, more)
                # Created exclusively first: the name is looked at only
                # where something stands there, never before a new file;
                # and the new file is not looked at for its mark either.
                check(f"{label}: no stat call per file", more["stat"] == 0, more)
            if standing:
                # A file that stood before the run is renamed over, never
                # swapped: its file system may then write the new file out
                # before the name changes.
                check(f"{label}: renamed over, not swapped", per_file[9]["swap"] == 0, more)
            if one_name:
                swapped = more["swap"] == 1
                refused = more["swap refused"] == 1
                check(f"{label}: the run's own file swapped out (or the host cannot swap)", swapped or refused, more)
                if swapped:
                    check(f"{label}: the swapped-out file removed, never written again: one created, one removed"
                          " per file", more["create"] == 1 and more["remove"] == 1, more)
                check(f"{label}: no copy of the folder's handle per file", more["dup"] == 0, more)
            check(f"{label}: the zone file, the process id, the umask, the user and the signal mask not asked per file",
                  more["zone"] == 0 and more["getpid"] == 0 and more["once per run"] == 0, more)
            print(f"NOTE system_calls_per_entry: {label}: {more['all']:.1f} system calls per file")
            if answer and os.geteuid() != 0:
                most += 1  # the system is asked whether the user may write the file
            check(f"{label}: {most} system calls per file at most", more["all"] <= most, more)


POSIX_ONLY = {
    "times_and_modes": "permission modes; the attribute bits and times: platform/windows/files_test.cpp",
    "destinations": "drive letters and \\ are no ordinary characters; drive destinations: golden "
                    "extract_dest_drive and extract/windows/extract_windows_test.cpp",
    "special_files_at_the_output_path": "FIFOs and device nodes",
    "hostile_names": "symbolic links planted by the test; names Windows cannot hold: "
                     "extract/windows/extract_windows_test.cpp",
    "replaced_file_is_a_new_file": "modes and the umask; a replaced file's bits and hard links: "
                                   "extract/windows/extract_windows_test.cpp",
    "write_only_file_is_asked_for": "mode 0200 and an unprivileged user; anything at an output path: "
                                    "extract/windows/extract_windows_test.cpp",
    "destination_swapped_during_the_run": "a symbolic link swapped in; Windows keeps an open destination "
                                          "from being renamed or removed",
    "archive_that_cannot_be_positioned": "a FIFO as the archive",
    "full_disk": "/dev/full and a file size limit; a full disk is failure 101 by the error table: "
                 "platform/windows/files_test.cpp",
    "interrupted_while_writing": "SIGINT and SIGTERM; the break key on Windows: platform/windows/console_test.cpp",
    "every_ending_signal_while_writing": "POSIX signals; a break or a console close during a stored copy on "
                                         "Windows: extract/stored_copy_test.cpp",
    "signal_after_the_last_byte_is_written": "POSIX signals placed by strace",
    "system_calls_per_entry": "POSIX system calls counted by strace",
    "rows_to_a_file": "rows are gathered for a file on POSIX hosts only; signals placed by strace",
    "count_past_16_bits": "65537 files take minutes under wine; the count is the same code on every host",
}


def main():
    global UNZUB, MKZUB, mkzub
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    UNZUB, MKZUB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    mkzub = writer(MKZUB)
    only = sys.argv[3:]
    tests = [(name, test) for name, test in tests_of(globals()) if not only or name in only]
    if programs.windows(UNZUB):
        for name, _ in tests:
            if name in POSIX_ONLY:
                print(f"skipped on Windows: {name} ({POSIX_ONLY[name]})")
        tests = [(name, test) for name, test in tests if name not in POSIX_ONLY]
    return run_tests("extract", tests, lambda test: test())


if __name__ == "__main__":
    sys.exit(main())
