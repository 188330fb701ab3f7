#!/usr/bin/env python3
"""Every relative link of every tracked Markdown file resolves in the tree:
to a file or folder, and where it names a heading (`page.md#heading`, or
`#heading` in the same page) to a heading of that page, by the anchors a
forge makes of headings. Links with a scheme (https:, mailto:) are left
alone; code blocks and code spans hold no links.

  doc_links.py SOURCE

The files are those git tracks (git ls-files), or, outside a checkout, every
.md file of the tree but build folders.
"""
import os
import re
import subprocess
import sys
import urllib.parse

from zubtest import cases as runner
from zubtest.cases import check

INLINE = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")


def markdown_files(source):
    try:
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--", "*.md"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, check=True).stdout
        files = [f for f in listed.decode().split("\0") if f]
        if files:
            return sorted(files)
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for root, dirs, names in os.walk(source):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        found += [os.path.relpath(os.path.join(root, n), source) for n in names if n.endswith(".md")]
    return sorted(found)


def prose(text):
    """The lines of a Markdown text outside fenced and indented code blocks,
    with code spans blanked: (line number, line)."""
    out = []
    fence = None
    previous_blank = True
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.lstrip()
        if fence:
            if stripped.startswith(fence):
                fence = None
            previous_blank = False
            continue
        if stripped.startswith(("```", "~~~")):
            fence = stripped[:3]
            continue
        if line.startswith("    ") and previous_blank and not re.match(r"^\s*([-*]|\d+\.)\s", line):
            # An indented code block goes on while lines stay indented.
            continue
        previous_blank = not line.strip()
        out.append((number, re.sub(r"`+[^`]*`+", "``", line)))
    return out


def slug(heading):
    """The anchor a forge (GitHub, GitLab, Gitea) gives a heading."""
    text = re.sub(r"`([^`]*)`", r"\1", heading.strip()).lower()
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    counts = {}
    fence = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            stripped = line.strip()
            if fence:
                fence = None if stripped.startswith(fence) else fence
                continue
            if stripped.startswith(("```", "~~~")):
                fence = stripped[:3]
                continue
            m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if m:
                base = slug(m.group(1))
                n = counts.get(base, 0)
                counts[base] = n + 1
                found.add(base if n == 0 else f"{base}-{n}")
    return found


def links(text):
    for number, line in prose(text):
        for m in INLINE.finditer(line):
            yield number, m.group(1)
        m = REFERENCE.match(line)
        if m:
            yield number, m.group(1)


def main(argv):
    source = os.path.abspath(argv[1])
    files = markdown_files(source)
    if not files:
        runner.skip("no Markdown files found")
    for document in files:
        runner.current = document
        with open(os.path.join(source, document), encoding="utf-8") as f:
            text = f.read()
        for number, target in links(text):
            where = f"{document}:{number}: {target}"
            if not target or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                continue
            path, _, fragment = target.partition("#")
            path = urllib.parse.unquote(path)
            resolved = os.path.normpath(os.path.join(source, os.path.dirname(document), path)) if path \
                else os.path.join(source, document)
            inside = os.path.commonpath([source, resolved]) == source
            if not check(f"{where}: stays inside the tree", inside):
                continue
            if not check(f"{where}: names a file or folder that exists", os.path.exists(resolved)):
                continue
            if fragment:
                if resolved.endswith(".md"):
                    check(f"{where}: names a heading of the page", fragment in anchors(resolved),
                          sorted(anchors(resolved)))
                else:
                    check(f"{where}: a heading only in a Markdown page", False)
    return runner.summary("doc links")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
