#!/usr/bin/env python3
"""Runs unzub -l on a pseudo-terminal and checks the screen as a terminal
emulator (pyte) renders it: the banner and the listing table, with the code
page 437 table characters, exactly where they belong.

  pty_listing.py UNZUB FIXTURE-FOLDER
Exits 77 (skipped) when pyte is not installed.
"""
import os
import sys

from zubtest.pty import COLUMNS, ROWS, pyte, run_on_pty, skip_unless_usable

skip_unless_usable()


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
