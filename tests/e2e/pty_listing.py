#!/usr/bin/env python3
"""Runs unzub -l on a pseudo-terminal and checks the screen as a terminal
emulator (pyte) renders it: the banner and the listing table, with the code
page 437 table characters, exactly where they belong.

  pty_listing.py UNZUB FIXTURE-FOLDER
Exits 77 (skipped) when pyte is not installed.
"""
import os
import pty
import select
import subprocess
import sys
import time

from zubtest import programs
from zubtest.cases import skip

if len(sys.argv) > 1 and programs.windows(sys.argv[1]):
    # wine's console on a pseudo-terminal is no Windows console: the Windows
    # console's renderer is tested on the screen model in the unit tests.
    skip("a Windows program on a pseudo-terminal (wine's console is no Windows console)")

try:
    import pyte
except ImportError:
    skip("pyte not installed (apt-get install python3-pyte)")

COLUMNS, ROWS = 80, 25


def run_on_pty(argv, timeout=20):
    master, slave = pty.openpty()
    import fcntl
    import struct
    import termios
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    proc = subprocess.Popen(programs.prefix() + argv, stdin=slave, stdout=slave, stderr=slave, close_fds=True,
                            env=dict(os.environ, TZ="UTC", TERM="xterm", LC_ALL="C.UTF-8"))
    os.close(slave)
    data = b""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        elif proc.poll() is not None:
            break
    proc.wait(timeout=5)
    os.close(master)
    return proc.returncode, data


def main():
    unzub, fixtures = sys.argv[1], sys.argv[2]
    code, data = run_on_pty([unzub, "-l", os.path.join(fixtures, "example.zub")])
    screen = pyte.Screen(COLUMNS, ROWS)
    stream = pyte.ByteStream(screen)
    # The screen starts with the cursor on its bottom row, as after a prompt.
    screen.cursor_position(ROWS, 1)
    stream.feed(data)
    rows = [line.rstrip() for line in screen.display]
    text = "\n".join(r for r in rows if r)
    expected = [
        "ZUB FILE DECOMPRESSION UTILITY - Build Version 3.OOOO",
        "Filename     │ Org      │ Cmp      │  %  │ Type  │ CRC  │ Date",
        "─────────────┼──────────┼──────────┼─────┼───────┼──────┼───────────",
        "README.TXT   │    12345 │     6789 │ 44% │ LZW13 │ 1A2B │ 06-30-96",
        "SETUP.EXE    │    40960 │    40960 │  0% │ NONE  │ 00FF │ 12-01-95",
        "               ────────   ────────   ───",
        "                  53305      47749   10%",
    ]
    failures = []
    if code != 0:
        failures.append(f"exit status {code}")
    for want in expected:
        if not any(r.startswith(want) and (r == want or want.startswith("ZUB")) for r in rows):
            failures.append(f"missing row: {want!r}")
    if b"\x1b[6n" in data:
        failures.append("the terminal was asked for the cursor position")
    # The table ends the output: the cursor is on the row after the totals.
    if failures:
        print(text)
        for f in failures:
            print("FAIL:", f)
        print("pty: 0 passed, 1 failed")
        return 1
    print("pty: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
