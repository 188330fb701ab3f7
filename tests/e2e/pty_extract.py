#!/usr/bin/env python3
"""The extraction command on a pseudo-terminal, as a person at a terminal
meets it: the overwrite prompt answered by a key press (arrow and function
keys and Ctrl-Space ignored), the progress bar while a large entry decodes and its erasure,
and Ctrl-C at the prompt. The screen is rendered by the terminal emulator
pyte; the terminal's modes are read with termios before, during and after.

  pty_extract.py UNZUB MKZUB
Exits 77 (skipped) when pyte is not installed.
"""
import os
import random
import re
import shutil
import sys
import tempfile
import termios

from zubtest.archives import mkzub
from zubtest.cases import check, run as run_tests, tests_of
from zubtest.files import Folder
from zubtest.pty import BAR, PROMPT, Session, raw_mode, skip_unless_usable, status_of

skip_unless_usable()


def test_prompt_keys(unzub, tool, work):
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new", "--text", "Y.TXT", "new y")
    out = os.path.join(work, "out")
    os.mkdir(out)
    for name in ("X.TXT", "Y.TXT"):
        with open(os.path.join(out, name), "w") as f:
            f.write("old")
    s = Session([unzub, "-d", archive, "*.*", "out"], work)
    check("prompt shown", s.wait_for(lambda s: (s.row_of("X.TXT") or "").endswith(PROMPT)), s.rows())
    check("raw mode while waiting", raw_mode(termios.tcgetattr(s.slave)))
    # Up arrow, F7 (whose scan code is that of "A"), Home: no answer.
    for key in (b"\x1b[A", b"\x1b[18~", b"\x1bOH", b"x"):
        s.send(key)
        s.pump(0.3)
        check(f"key {key!r} leaves the prompt", status_of(s.row_of("X.TXT")) == PROMPT,
              s.row_of("X.TXT"))
    with open(os.path.join(out, "X.TXT")) as f:
        check("nothing written while asking", f.read() == "old")
    s.send(b"y")
    check("second prompt", s.wait_for(lambda s: (s.row_of("Y.TXT") or "").endswith(PROMPT)), s.rows())
    check("first row done", status_of(s.row_of("X.TXT")) == "done", s.row_of("X.TXT"))
    s.send(b"N")
    status, modes_after = s.finish()
    check("exit status 0", status == 0, status)
    check("second row skipped", status_of(s.row_of("Y.TXT")) == "skipped", s.row_of("Y.TXT"))
    check("keys not echoed", not any(r.endswith(" y") or "^[" in r for r in s.rows()), s.rows())
    check("summary", "1 File(s) extracted." in s.rows(), s.rows())
    check("modes restored", modes_after == s.modes_before)
    with open(os.path.join(out, "X.TXT")) as f:
        check("Y replaced the file", f.read() == "new")
    with open(os.path.join(out, "Y.TXT")) as f:
        check("N kept the file", f.read() == "old")
    check("no cursor position request", b"\x1b[6n" not in s.data)


def test_ctrl_space_at_prompt(unzub, tool, work):
    # Ctrl-Space sends a zero byte, one key without a character: the "n"
    # right behind it answers, the "y" after that is no answer to anything.
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new")
    with open(os.path.join(work, "X.TXT"), "w") as f:
        f.write("old")
    s = Session([unzub, "-d", archive], work)
    check("prompt shown", s.wait_for(lambda s: (s.row_of("X.TXT") or "").endswith(PROMPT)), s.rows())
    s.send(b"\x00ny")
    status, modes_after = s.finish()
    check("exit status 0", status == 0, status)
    check("row skipped", status_of(s.row_of("X.TXT")) == "skipped", s.row_of("X.TXT"))
    check("summary", "No files were extracted." in s.rows(), s.rows())
    check("modes restored", modes_after == s.modes_before)
    with open(os.path.join(work, "X.TXT")) as f:
        check("file kept", f.read() == "old")


def test_progress_bar(unzub, tool, work):
    # Larger than 21474836 bytes, where a 32-bit count times 100 overflows.
    rnd = random.Random(7)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9)))
             for _ in range(400)]
    block = b" ".join(rnd.choice(words) for _ in range(100000))
    data = bytearray()
    shift = 0
    while len(data) < 24 * 1024 * 1024:
        data += block[shift % 997:] + b"\r\n"
        shift += 31
    data = bytes(data[:24 * 1024 * 1024])
    with open(os.path.join(work, "big"), "wb") as f:
        f.write(data)
    archive = mkzub(tool, os.path.join(work, "big.zub"), "--lzw", "BIG.TXT", os.path.join(work, "big"), 0x77)

    seen = []  # the bar lengths the row showed, in order

    def watch(screen):
        for line in screen.display:
            if line.startswith("BIG.TXT "):
                status = line.split(" │ ")[-1]
                cells = len(status) - len(status.lstrip(BAR))
                if not seen or seen[-1] != cells:
                    seen.append(cells)

    s = Session([unzub, "-d", archive], work)
    s.watchers.append(watch)
    status, modes_after = s.finish(timeout=600)
    check("exit status 0", status == 0, status)
    check("bar shown while decoding", any(0 < c < 20 for c in seen), seen)
    grown = seen[:-1]
    check("bar only grows, then is erased", all(a <= b for a, b in zip(grown, grown[1:])) and seen[-1] == 0, seen)
    check("bar reaches 19 cells", 19 in seen, seen)
    check("bar never wider than its column", all(c <= 20 for c in seen), seen)
    row = s.row_of("BIG.TXT")
    check("bar gone when done, status done", row is not None and status_of(row) == "done", row)
    check("redraws cost no output per code", len(s.data) < 20000, len(s.data))
    # Every redraw ends with the terminal's cursor back on the bar's first
    # cell, where the status word stands at the end, not after its last cell.
    if row is not None:
        back = b"\x1b[%dG" % (row.rindex(" │ ") + 4)
        runs = list(re.finditer(b"(?:" + re.escape(BAR.encode()) + b")+", s.data))
        after = [s.data[r.end():r.end() + len(back)] for r in runs]
        check("the cursor back on the bar's first cell after each redraw",
              len(runs) >= len([c for c in set(seen) if 0 < c < 20]) and all(a == back for a in after),
              (len(runs), sorted(set(seen)), back, after))
    check("modes restored", modes_after == s.modes_before)
    with open(os.path.join(work, "BIG.TXT"), "rb") as f:
        check("file byte for byte", f.read() == data)


def test_ctrl_c_at_prompt(unzub, tool, work):
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new")
    with open(os.path.join(work, "X.TXT"), "w") as f:
        f.write("old")
    s = Session([unzub, "-d", archive], work)
    check("prompt shown", s.wait_for(lambda s: (s.row_of("X.TXT") or "").endswith(PROMPT)), s.rows())
    check("raw mode while waiting", raw_mode(termios.tcgetattr(s.slave)))
    s.send(b"\x03")
    status, modes_after = s.finish(timeout=20)
    check("exit status 255", status == 255, status)
    check("^C shown", any("^C" in r for r in s.rows()), s.rows())
    check("no failure report", not any(r.startswith("Runtime error") for r in s.rows()), s.rows())
    check("no summary", not any("extracted" in r for r in s.rows()), s.rows())
    check("modes restored", modes_after == s.modes_before,
          f"before {s.modes_before}\n    after  {modes_after}")
    with open(os.path.join(work, "X.TXT")) as f:
        check("file untouched", f.read() == "old")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    unzub, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])

    def call(test):
        with Folder("unzub-pty-") as work:
            test(unzub, tool, work)

    return run_tests("pty_extract", tests_of(globals()), call)


if __name__ == "__main__":
    sys.exit(main())
