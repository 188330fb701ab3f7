#!/usr/bin/env python3
"""The shell completions: bash's, run in bash as the completion machinery
runs them, give the words each place of a command line takes (switches,
commands, options, archives, folders, and for zubtool cat the entries'
names, read by the built zubtool); zsh's and fish's are read by their
shells where those are installed.

  completions.py COMPLETIONS-FOLDER ZUBTOOL
"""
import os
import shutil
import subprocess
import sys
import tempfile

from zubtest import archives, cases as runner
from zubtest.cases import check

# (script, the words of the line up to the one being completed, expected)
BASH_CASES = [
    ("unzub.bash", ["unzub", ""], ["-d", "-l"]),
    ("unzub.bash", ["unzub", "-"], ["-d", "-l"]),
    ("unzub.bash", ["unzub", "-l", ""], ["a.zub", "B.ZUB", "sub"]),
    ("unzub.bash", ["unzub", "-l", "B"], ["B.ZUB"]),
    ("unzub.bash", ["unzub", "-l", "a.zub", ""], []),
    ("unzub.bash", ["unzub", "-d", "a.zub", "*.*", ""], ["sub"]),
    ("unzub.bash", ["unzub", "-l", "a.zub", "*.*", ""], []),
    ("zubtool.bash", ["zubtool", ""], ["--help", "--version", "cat", "list", "test"]),
    ("zubtool.bash", ["zubtool", "t"], ["test"]),
    ("zubtool.bash", ["zubtool", "list", "-"], ["--", "--json"]),
    ("zubtool.bash", ["zubtool", "test", "--"], ["--", "--quiet"]),
    ("zubtool.bash", ["zubtool", "cat", "--f"], ["--force"]),
    ("zubtool.bash", ["zubtool", "test", "--quiet", "a.zub", ""], ["a.zub", "B.ZUB", "sub"]),
    ("zubtool.bash", ["zubtool", "cat", ""], ["a.zub", "B.ZUB", "sub"]),
    ("zubtool.bash", ["zubtool", "cat", "--force", "a.zub", ""], ["README.TXT", "SETUP.EXE"]),
    ("zubtool.bash", ["zubtool", "cat", "a.zub", "S"], ["SETUP.EXE"]),
    ("zubtool.bash", ["zubtool", "cat", "a.zub", "README.TXT", ""], []),
]

DRIVER = r'''
source "$1"
shift
COMP_WORDS=("$@")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
"$(complete -p "$1" | sed 's/.*-F \([^ ]*\) .*/\1/')"
printf '%s\n' "${COMPREPLY[@]}"
'''


def main():
    folder, zubtool = os.path.abspath(sys.argv[1]), sys.argv[2]
    top = tempfile.mkdtemp(prefix="unzub-completion-")
    tmp = os.path.join(top, "work")
    os.mkdir(tmp)
    try:
        archive = os.path.join(tmp, "a.zub")
        with open(archive, "wb") as f:
            f.write(archives.stored("README.TXT", b"read me\r\n") + archives.stored("SETUP.EXE", b"MZ"))
        shutil.copy(archive, os.path.join(tmp, "B.ZUB"))
        open(os.path.join(tmp, "notes.txt"), "w").close()
        os.mkdir(os.path.join(tmp, "sub"))
        # zubtool as the completion finds it: on PATH.
        bin_dir = os.path.join(top, "bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(zubtool), os.path.join(bin_dir, "zubtool"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        for script, words, want in BASH_CASES:
            runner.current = "bash: " + " ".join(words) + "|"
            done = subprocess.run(["bash", "-c", DRIVER, "driver", os.path.join(folder, script)] + words,
                                  cwd=tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            got = sorted(w for w in done.stdout.split("\n") if w)
            check("words", done.returncode == 0 and got == sorted(want), f"got {got}, want {sorted(want)}")
        for shell, args, scripts in (("zsh", ["-n"], ["_unzub", "_zubtool"]),
                                     ("fish", ["--no-execute"], ["unzub.fish", "zubtool.fish"])):
            for script in scripts:
                runner.current = f"{shell}: {script}"
                if not shutil.which(shell):
                    print(f"note: {shell} is not installed; {script} not read")
                    continue
                done = subprocess.run([shell] + args + [os.path.join(folder, script)], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True)
                check("read without error", done.returncode == 0 and done.stdout == "", done.stdout)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return runner.summary("completions")


if __name__ == "__main__":
    sys.exit(main())
