#!/usr/bin/env python3
"""Installs a build into a fresh prefix, stripped, the way a packager does,
and checks that the installed program still passes its start-up self-check,
that zubtool and unzub-seal are installed beside it, and that the man pages,
the README, the licence, the news and the shell completions are installed.

  install_check.py CMAKE BUILD-FOLDER ARCHIVE
"""
import os
import re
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
            # libzub's headers: zub/zub.h and those it names, no internal one.
            include = os.path.join(prefix, "include", "zub")
            installed = sorted(os.listdir(include)) if os.path.isdir(include) else []
            with open(os.path.join(include, "zub.h"), encoding="utf-8") as f:
                named = re.findall(r'^#include "zub/([a-z0-9_]+\.h)"', f.read(), re.MULTILINE)
            check(f"only the headers zub/zub.h names are installed ({how})",
                  installed == sorted(named + ["zub.h"]), f"installed {installed}, named {sorted(named)}")
            if programs.windows(program):
                continue
            # A cross build's sealing tool runs on the build machine only:
            # it is installed from a native build.
            if os.path.exists(os.path.join(build, "unzub-seal")):
                check(f"unzub-seal ({how})", os.access(os.path.join(prefix, "bin", "unzub-seal"), os.X_OK))
            for part in (["share", "man", "man1", "unzub-seal.1"], ["share", "man", "man3", "libzub.3"],
                         ["share", "doc", "unzub", "README.md"], ["share", "doc", "unzub", "decisions.md"],
                         ["share", "doc", "unzub", "damaged-archives.md"],
                         ["share", "doc", "unzub", "file-placement.md"], ["share", "doc", "unzub", "LICENSE"],
                         ["share", "doc", "unzub", "NEWS.md"],
                         ["share", "doc", "unzub", "zubtool-records.schema.json"],
                         ["share", "bash-completion", "completions", "unzub"],
                         ["share", "bash-completion", "completions", "zubtool"],
                         ["share", "fish", "vendor_completions.d", "unzub.fish"],
                         ["share", "fish", "vendor_completions.d", "zubtool.fish"]):
                check(f"{'/'.join(part)} ({how})", os.path.isfile(os.path.join(prefix, *part)))
            zsh = [os.path.join(root, "_zubtool") for root, _, files in os.walk(os.path.join(prefix, "share", "zsh"))
                   if "_zubtool" in files and "_unzub" in files]
            check(f"zsh completions ({how})", len(zsh) == 1, str(zsh))
            page = open(os.path.join(prefix, "share", "man", "man1", "unzub.1"), encoding="utf-8").read()
            check(f"the man page names the installed README ({how})",
                  os.path.join(prefix, "share", "doc", "unzub", "README.md") in page
                  or "/share/doc/unzub/README.md" in page)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    return runner.summary("install")


if __name__ == "__main__":
    sys.exit(main())
