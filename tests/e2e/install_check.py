#!/usr/bin/env python3
"""Installs a build into a fresh prefix, stripped, the way a packager does,
and checks that the installed program still passes its start-up self-check,
that zubtool is installed beside it, and that both man pages are installed.

  install_check.py CMAKE BUILD-FOLDER ARCHIVE
"""
import os
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs
from zubtest.cases import check


def main():
    cmake, build, archive = sys.argv[1:4]
    prefix = tempfile.mkdtemp(prefix="unzub-install-")
    runner.current = "install"
    try:
        for strip in (False, True):
            shutil.rmtree(prefix, ignore_errors=True)
            args = [cmake, "--install", build, "--prefix", prefix] + (["--strip"] if strip else [])
            inst = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            how = "stripped" if strip else "as built"
            check(f"install ({how})", inst.returncode == 0, inst.stdout)
            program = programs.installed(os.path.join(prefix, "bin"), "unzub")
            run = programs.run(program, ["-l", archive], stderr=subprocess.STDOUT)
            out = run.stdout.decode("utf-8", "replace")
            check(f"installed program ({how}) passes its self-check", run.returncode == 0 and "tampered" not in out,
                  f"status {run.returncode}: {out[-300:]}")
            check(f"man page ({how})", os.path.isfile(os.path.join(prefix, "share", "man", "man1", "unzub.1")))
            tool = programs.installed(os.path.join(prefix, "bin"), "zubtool")
            run = programs.run(tool, ["test", archive], stderr=subprocess.STDOUT)
            check(f"installed zubtool ({how}) tests the archive", run.returncode == 0
                  and run.stdout.decode("utf-8", "replace").endswith("\tsound\n"), run.stdout[-300:])
            check(f"zubtool man page ({how})",
                  os.path.isfile(os.path.join(prefix, "share", "man", "man1", "zubtool.1")))
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    return runner.summary("install")


if __name__ == "__main__":
    sys.exit(main())
