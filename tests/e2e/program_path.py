#!/usr/bin/env python3
"""Argument 0 of the syntax lines is the full path of the running program
file, with its links resolved, however the program was started: by a name
found in PATH (from a folder that holds another file of that name), by a
relative path, or through a chain of symbolic links. The self-check reads
that same file, so every start gets past it to the usage block.

  program_path.py UNZUB
"""
import os
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs
from zubtest.cases import check


def run(argv, cwd, path):
    proc = subprocess.run(programs.prefix() + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                          env=dict(os.environ, PATH=path), timeout=60)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def main():
    root = tempfile.mkdtemp(prefix="unzub-argv0-")
    copied = None
    try:
        bin_dir, links, work, prog = (os.path.join(root, d) for d in ("bin", "links", "work", "prog"))
        for d in (bin_dir, links, work, prog):
            os.mkdir(d)
        # A copy (sealed as the original is) on a path short enough for the
        # syntax line to fit one row of the screen.
        unzub = os.path.realpath(os.path.join(prog, "unzub"))
        shutil.copy2(sys.argv[1], unzub)
        if programs.windows(sys.argv[1]):
            # Windows shows it with a drive and ".exe": a shorter folder.
            unzub, copied = programs.short_copy(os.path.realpath(sys.argv[1]))
        # Links: bin/unzub -> links/second -> the built program.
        os.symlink(unzub, os.path.join(links, "second"))
        os.symlink(os.path.join("..", "links", "second"), os.path.join(bin_dir, "unzub"))
        # A file of the same name in the current directory, which is not the
        # program that runs: it must be neither shown nor checked.
        decoy = os.path.join(work, "unzub")
        with open(decoy, "w") as f:
            f.write("#!/bin/sh\necho decoy\n")
        os.chmod(decoy, 0o755)
        want = "Syntax = " + unzub + " -(d/l) Archive [Mask [Todir]]"
        if programs.windows(unzub):
            # Windows names the program file by the path it was started by
            # (GetModuleFileNameW), its drive in front: under wine, Z: is the
            # root. Links and a search of PATH are POSIX matters here.
            want = "Syntax = " + programs.shown_path(unzub) + " -(d/l) Archive [Mask [Todir]]"
            print("skipped: by a name found in PATH, and through links (POSIX only)")
            starts = [
                ("by a relative path", [os.path.relpath(unzub, work)], "/nonexistent"),
                ("by an absolute path", [unzub], "/nonexistent"),
            ]
        else:
            starts = [
                ("by a name found in PATH", ["unzub"], bin_dir),
                ("by a name found in PATH, the current directory in PATH after it", ["unzub"], bin_dir + ":."),
                ("by a relative path", [os.path.join("..", "bin", "unzub")], "/nonexistent"),
                ("through its links, by an absolute path", [os.path.join(bin_dir, "unzub")], "/nonexistent"),
            ]
        for what, argv, path in starts:
            runner.current = what
            if programs.prefix() and "/" not in argv[0]:
                print(f"skipped: {what} (an emulator does not search PATH)")
                continue
            status, out = run(argv, work, path)
            lines = programs.lines_of(out.encode(), unzub).decode().split("\n")
            check("exit status 1", status == 1, f"status {status}: {out[-400:]}")
            check("syntax line names the program file", want in lines, f"want {want!r} in {lines!r}")
            check("self-check passed", "tampered" not in out and "decoy" not in out, out[-400:])
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if copied:
            shutil.rmtree(copied, ignore_errors=True)
    return runner.summary("program_path")


if __name__ == "__main__":
    sys.exit(main())
