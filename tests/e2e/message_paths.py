#!/usr/bin/env python3
"""Paths in unzub's messages are shown in their own characters, read the way
a mask is: a UTF-8 character that code page 437 has shows as itself, any
other character, and each byte that is no UTF-8, as one "?". The program's
own path in the syntax lines and the self-check's line (the program started
from a folder such as "Programme für Linux"), and the archive path of the
"doesn't exist" line.

  message_paths.py UNZUB
"""
import os
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as tally, programs
from zubtest.cases import check

# Folders the program is started from: (folder, as its path shows it).
PROGRAM_FOLDERS = [
    ("Programme für Linux", "Programme für Linux"),
    ("Programy łódź", "Programy ?ód?"),          # ł and ź are no code page 437 characters
]

# Archive paths that name nothing: (path, as the line shows it, POSIX only).
ARCHIVE_PATHS = [
    ("café.zub", "café.zub", False),
    ("Straße ł€😀.zub", "Straße ???.zub", False),   # one stand-in for each character
    ("csi\u009b2J.zub", "csi?2J.zub", False),        # a C1 control character
    ("esc\x1b[2J.zub", "esc←[2J.zub", False),        # a control byte shows as its glyph
    (b"caf\xe9.zub", "caf?.zub", True),              # bytes that are no UTF-8
    (b"\x9b2J.zub", "?2J.zub", True),
    (b"\xc3\xa9\xc3(.zub", "é?(.zub", True),
]


# The marker in front of the program's seal record.
SEAL_MARKER = bytes([0x7A, 0x75, 0x62, 0x2D, 0x73, 0x65, 0x61, 0x6C,
                     0xC3, 0x19, 0x5E, 0x02, 0xA7, 0x4B, 0xF0, 0x6D])


def run(program, args, cwd):
    proc = subprocess.run(programs.command(program) + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                          timeout=60)
    out = programs.lines_of(proc.stdout, program)
    return proc.returncode, out


def strict(out):
    """The output as text; None when it is no valid UTF-8 or holds a C1
    control character, which a terminal could act on."""
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError:
        return None
    return None if any(0x80 <= ord(c) <= 0x9F for c in text) else text


def main():
    unzub = os.path.abspath(sys.argv[1])
    win = programs.windows(unzub)
    name = os.path.basename(unzub)
    root = tempfile.mkdtemp(prefix="uzb-", dir="/tmp" if os.path.isdir("/tmp") else None)
    try:
        tally.current = "program folder"
        for folder, shown in PROGRAM_FOLDERS:
            os.mkdir(os.path.join(root, folder))
            program = os.path.join(root, folder, name)
            shutil.copy2(unzub, program)
            want_path = os.path.join(os.path.realpath(root), shown, name)
            if win:
                want_path = programs.shown_path(want_path)
            for args, tail in ((["-l"], " -l Archive [Mask]"), (["-d"], " -d Archive [Mask] [Todir]"),
                               ([], " -(d/l) Archive [Mask [Todir]]")):
                status, out = run(program, args, root)
                text = strict(out)
                check(f"{folder}, {args}: status 1", status == 1, status)
                # A row longer than the screen's 80 columns wraps: compare it
                # joined again.
                check(f"{folder}, {args}: the syntax line shows the folder's characters", text is not None
                      and ("Syntax = " + want_path + tail) in text.replace("\n", ""), text)
            # A copy whose seal is changed (a byte of its digest, which every
            # kind of program file has its check cover) fails its
            # self-check, and its line names it the same way.
            tampered = os.path.join(root, folder, "t" + name)
            with open(program, "rb") as f:
                image = bytearray(f.read())
            image[image.index(SEAL_MARKER) + 16] ^= 0xFF
            with open(tampered, "wb") as f:
                f.write(image)
            os.chmod(tampered, 0o755)
            status, out = run(tampered, [], root)
            text = strict(out)
            want = os.path.join(os.path.dirname(want_path), "t" + name) if not win else \
                want_path[:-len(name)] + "t" + name
            check(f"{folder}: the self-check's line shows the folder's characters", status == 1 and text is not None
                  and (want + " has been tampered with: its self-check failed.") in text.replace("\n", ""),
                  (status, text))

        tally.current = "archive path"
        for path, shown, posix_only in ARCHIVE_PATHS:
            if posix_only and win:
                print(f"skipped: {path!r} (a Windows argument is always UTF-16)")
                continue
            status, out = run(unzub, ["-l", path], root)
            text = strict(out)
            check(f"{path!r}: status 1", status == 1, status)
            check(f"{path!r}: shown as {shown!r}", text is not None and text.split("\n")[-2:] == [shown + " doesn't exist", ""],
                  text)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"message_paths: {tally.passed} passed, {tally.failed} failed")
    return 1 if tally.failed else 0


if __name__ == "__main__":
    sys.exit(main())
