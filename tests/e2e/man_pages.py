#!/usr/bin/env python3
"""The man pages as the build installs them: no warning from groff -ww and
none from mandoc -Tlint, the release's version in each footer, and the
installed README named where the source tree's was. With --library HEADER,
the library's page (the page of section 3) names every public header that
HEADER (zub/zub.h) includes and every name each of them declares at
namespace level, so that the reference keeps up with the API.

  man_pages.py [--library HEADER] VERSION README-PATH PAGE...
"""
import os
import re
import shutil
import subprocess
import sys

from zubtest import cases as runner
from zubtest.cases import check


def public_api(umbrella):
    """{header: [names]} of the headers the umbrella header includes: the
    classes, structs, enums and functions each declares in namespace zub
    (outside its inner namespaces and classes: the lines that start at the
    first column), but for those marked as internal steps."""
    folder = os.path.dirname(os.path.dirname(umbrella))
    api = {}
    for header in re.findall(r'#include "(zub/[a-z_0-9]+\.h)"', open(umbrella, encoding="utf-8").read()):
        names = []
        for line in open(os.path.join(folder, header), encoding="utf-8"):
            m = re.match(r"(?:class|struct|enum class) ([A-Z]\w*)\b(?!;)", line) or \
                re.match(r"(?:\[\[nodiscard\]\] )?(?:inline )?(?:constexpr )?[\w:<>, ]+?[ *&]([A-Z]\w*)\(", line)
            if m:
                names.append(m.group(1))
        api[header] = names
    return api


def main():
    library = None
    if sys.argv[1] == "--library":
        library = sys.argv[2]
        del sys.argv[1:3]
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
        if library and re.search(r"\.3$", page):
            plain = text.replace("\\-", "-").replace("\\&", "")
            for header, names in public_api(library).items():
                check(f"names the public header <{header}>", f"<{header}>" in plain or f" <{header}" in plain
                      or f"{header}>" in plain)
                missing = [n for n in names if not re.search(rf"\b{n}\b", plain)]
                check(f"describes what <{header}> declares", missing == [], missing)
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
