#!/usr/bin/env python3
"""The man pages as the build installs them: no warning from groff -ww and
none from mandoc -Tlint, the release's version in each footer, and the
installed README named where the source tree's was.

  man_pages.py VERSION README-PATH PAGE...
"""
import shutil
import subprocess
import sys

from zubtest import cases as runner
from zubtest.cases import check


def main():
    version, readme, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
    tools = [t for t in ("groff", "mandoc") if shutil.which(t)]
    if not tools:
        runner.skip("neither groff nor mandoc is installed")
    for page in pages:
        runner.current = page
        text = open(page, encoding="utf-8").read()
        first = text.splitlines()[0]
        check("footer holds the version", f'"unzub {version}"' in first and "@" not in first, first)
        check("names the installed README", readme in text)
        check("only ASCII (special characters as escapes)", text.isascii())
        if "groff" in tools:
            done = subprocess.run(["groff", "-ww", "-z", "-man", page], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            check("groff -ww -z", done.returncode == 0 and done.stdout == "", done.stdout)
        if "mandoc" in tools:
            done = subprocess.run(["mandoc", "-Tlint", page], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True)
            check("mandoc -Tlint", done.returncode == 0 and done.stdout == "", done.stdout)
    return runner.summary("man pages")


if __name__ == "__main__":
    sys.exit(main())
