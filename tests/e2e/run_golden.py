#!/usr/bin/env python3
"""Golden-file tests: runs the built unzub on each case of cases.txt and
compares its whole output, its exit status and the files it left, byte for
byte, with golden/<name>.out.

  run_golden.py UNZUB            run every case, print a diff for each failure
  run_golden.py UNZUB --regen    write the golden files anew from this build
  run_golden.py UNZUB NAME...    run the named cases only

A case line is "name | exit status | standard input | arguments". The input
is written with Python escapes (\\n, \\x00); an empty field gives no input at
all. In the arguments, {FIX} is the fixtures folder, {TMP} the case's own
fresh folder, which is also its working directory, and {DRIVE} "C:" (on
Windows the drive of {TMP}). The golden file holds the
output as the program wrote it, with the program's path shown as <unzub>, the
case folder as <TMP>, the fixtures folder as <FIX>, the banner's build date and credits line masked, and,
after a line "--- files ---", every file the run left in its folder.
"""
import difflib
import hashlib
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

from zubtest import programs
from zubtest.files import remove_tree

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
# The program, the fixtures and the case folders are used from short paths
# of their own: the output holds them, and a long path (a deep checkout)
# would wrap a syntax or "doesn't exist" line at the screen's 80 columns.
SHORT_TMP = "/tmp" if os.path.isdir("/tmp") and os.access("/tmp", os.W_OK) else None
GOLDEN = os.path.join(HERE, "golden")
TIMEOUT = 60


def read_cases():
    cases = []
    with open(os.path.join(HERE, "cases.txt"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = [x.strip() for x in line.split("|", 3)]
            if len(fields) != 4:
                sys.exit(f"cases.txt:{number}: expected 4 fields separated by '|'")
            name, status, stdin, args = fields
            cases.append((name, int(status), stdin, args))
    return cases


def tree_listing(root):
    lines = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names + [d for d in dirs if os.path.islink(os.path.join(folder, d))]):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                lines.append(f"{rel} -> {os.readlink(path)}")
                continue
            with open(path, "rb") as f:
                digest = hashlib.md5(f.read()).hexdigest()
            mtime = st.st_mtime_ns // 1_000_000_000
            lines.append(f"{rel} size={st.st_size} mode={stat.S_IMODE(st.st_mode):o} "
                         f"mtime={mtime} md5={digest}")
    return lines


def normalise(out, unzub, tmp):
    # unzub.exe ends its lines in CR LF, as the old platform did: the golden
    # files are the same for every host once each CR LF is checked and made
    # one line end.
    text = programs.lines_of(out, unzub).decode("utf-8", errors="backslashreplace")
    if programs.windows(unzub):
        text = text.replace(programs.shown_path(os.path.realpath(unzub)), "<unzub>")
    text = text.replace(os.path.realpath(unzub), "<unzub>").replace(tmp, "<TMP>")
    text = text.replace(FIXTURES, "<FIX>")
    lines = text.split("\n")
    title = "ZUB FILE DECOMPRESSION UTILITY - Build Version 3.OOOO"
    if len(lines) > 2 and lines[1].startswith(title):
        lines[1] = title + " <build date>"
        lines[2] = "<credits line>"
    return "\n".join(lines)


def run_case(unzub, case):
    name, status, stdin, args = case
    tmp = tempfile.mkdtemp(prefix=f"unzub-{name}-", dir=SHORT_TMP)
    try:
        # {DRIVE}: the drive of the case's folder on Windows ("Z:" under
        # wine), whose current directory it is; "C:" elsewhere, where it is
        # an ordinary name.
        drive = programs.shown_path(tmp)[:2] if programs.windows(unzub) else "C:"
        argv = [a.replace("{FIX}", FIXTURES).replace("{TMP}", tmp).replace("{DRIVE}", drive)
                for a in shlex.split(args)]
        data = stdin.encode("latin-1").decode("unicode_escape").encode("latin-1") if stdin else b""
        env = dict(os.environ, TZ="UTC")
        proc = programs.run(unzub, argv, input=data, cwd=tmp, env=env, timeout=TIMEOUT)
        got = normalise(proc.stdout, unzub, tmp)
        got += f"--- exit status {proc.returncode} ---\n"
        if proc.stderr:
            got += "--- stderr ---\n" + proc.stderr.decode("utf-8", "backslashreplace")
        files = tree_listing(tmp)
        if files:
            got += "--- files ---\n" + "\n".join(files) + "\n"
        return got, proc.returncode
    finally:
        remove_tree(tmp)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    global FIXTURES
    stage = tempfile.mkdtemp(prefix="uzb-", dir=SHORT_TMP)
    try:
        unzub = os.path.join(stage, "unzub" + os.path.splitext(sys.argv[1])[1])
        shutil.copy2(sys.argv[1], unzub)
        shutil.copytree(FIXTURES, os.path.join(stage, "fix"))
        FIXTURES = os.path.join(stage, "fix")
        return run_all(unzub, sys.argv[2:])
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def run_all(unzub, rest):
    regen = "--regen" in rest
    only = [x for x in rest if x != "--regen"]
    cases = [c for c in read_cases() if not only or c[0] in only]
    passed = failed = 0
    for case in cases:
        name, status = case[0], case[1]
        got, code = run_case(unzub, case)
        golden = os.path.join(GOLDEN, name + ".out")
        # What Windows does otherwise (names in another letter case are one
        # file, drive letters, names it cannot hold) has a golden file of its
        # own in golden/windows/.
        own = os.path.join(GOLDEN, "windows", name + ".out")
        if programs.windows(unzub) and (os.path.exists(own) or regen):
            if regen:
                try:
                    with open(golden, encoding="utf-8", newline="") as f:
                        common = f.read()
                except FileNotFoundError:
                    common = None
                if got == common:
                    if os.path.exists(own):
                        os.remove(own)
                    continue
            golden = own
        if regen:
            os.makedirs(os.path.dirname(golden), exist_ok=True)
            with open(golden, "w", encoding="utf-8", newline="") as f:
                f.write(got)
            if code != status:
                print(f"warning: {name}: exit status {code}, cases.txt says {status}")
            continue
        try:
            with open(golden, encoding="utf-8", newline="") as f:
                want = f.read()
        except FileNotFoundError:
            want = ""
        # A golden file of Windows' own holds the exit status Windows gives.
        if got == want and (code == status or golden == own):
            passed += 1
            continue
        failed += 1
        print(f"FAIL {name}: exit status {code} (expected {status})")
        for line in difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                         f"golden/{name}.out", "this run"):
            sys.stdout.write(line if line.endswith("\n") else line + "\n")
    if regen:
        print(f"wrote {len(cases)} golden files")
        return 0
    print(f"golden: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
