#!/usr/bin/env python3
"""The extraction command on a pseudo-terminal, as a person at a terminal
meets it: the overwrite prompt answered by a key press (arrow and function
keys and Ctrl-Space ignored), the progress bar while a large entry decodes and its erasure,
and Ctrl-C at the prompt. The screen is rendered by the terminal emulator
pyte; the terminal's modes are read with termios before, during and after.

  pty_extract.py UNZUB MKZUB
Exits 77 (skipped) when pyte is not installed.
"""
import fcntl
import os
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

from zubtest import programs
from zubtest.archives import mkzub
from zubtest.cases import check, run as run_tests, skip, tests_of
from zubtest.files import Folder

if len(sys.argv) > 1 and programs.windows(sys.argv[1]):
    # wine's console on a pseudo-terminal is no Windows console: the Windows
    # console's renderer is tested on the screen model in the unit tests.
    skip("a Windows program on a pseudo-terminal (wine's console is no Windows console)")

try:
    import pyte
except ImportError:
    skip("pyte not installed (apt-get install python3-pyte)")

COLUMNS, ROWS = 80, 25
BAR = "▒"
PROMPT = "Overwrite [Y/N/A] :"  # as the screen shows it, without its blank


class Session:
    """unzub running on a pseudo-terminal that is its controlling terminal,
    so that Ctrl-C typed on it is the break key."""

    def __init__(self, argv, cwd, columns=COLUMNS, rows=ROWS, env=None, stdout=None, emulate=True):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        slave = self.slave

        def become_terminal_owner():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        # A UTF-8 locale unless the test asks for another: the terminal's
        # glyphs depend on it.
        environment = dict(os.environ, TZ="UTC", TERM="xterm", LC_ALL="C.UTF-8")
        environment.update(env or {})
        # `emulate`: argv[0] is the program under test, to be run through the
        # emulator a cross build names; otherwise a host program.
        self.proc = subprocess.Popen((programs.prefix() if emulate else []) + argv, stdin=slave,
                                     stdout=slave if stdout is None else stdout, stderr=slave, cwd=cwd,
                                     env=environment, preexec_fn=become_terminal_owner, close_fds=True)
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.data = b""
        self.watchers = []
        self.pieces = rb"(?=\x1b)|(?=\xe2\x96\x92)"  # where feed splits: escapes and bar cells

    def feed(self, chunk):
        # Each escape sequence and each bar cell is fed alone, so that
        # watchers see every state the screen passes through, however the
        # output was split into reads (a bar cell drawn right behind the last
        # one needs no cursor move in front of it).
        self.data += chunk
        for piece in re.split(self.pieces, chunk):
            if piece:
                self.stream.feed(piece)
                for watch in self.watchers:
                    watch(self.screen)

    def pump(self, seconds):
        """Reads what arrives for up to `seconds`, or until the program ends."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return
                if chunk:
                    self.feed(chunk)
                continue
            if self.proc.poll() is not None:
                return

    def wait_for(self, predicate, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate(self):
                return True
            if self.proc.poll() is not None:
                self.pump(0.2)
                return predicate(self)
            self.pump(0.05)
        return predicate(self)

    def send(self, data):
        os.write(self.master, data)

    def finish(self, timeout=60):
        self.wait_for(lambda s: s.proc.poll() is not None, timeout)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        self.pump(0.2)
        modes_after = termios.tcgetattr(self.slave)
        os.close(self.slave)
        os.close(self.master)
        return self.proc.returncode, modes_after

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def row_of(self, name):
        for line in self.screen.display:
            if line.startswith(name + " "):
                return line.rstrip()
        return None


def status_of(line):
    return line.split(" │ ")[-1] if line else None


def raw_mode(modes):
    lflag = modes[3]
    return not (lflag & termios.ICANON) and not (lflag & termios.ECHO)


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
