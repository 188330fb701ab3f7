#!/usr/bin/env python3
"""One verdict per entry, whichever surface asks: the same sound and damaged
archives through zubtool test, zubtool extract, the Python module (read,
test, testzip, open, extractall) and the library's example program
(examples/list.cpp), which must all give each entry the status zubtool test
gives it, and all see a damaged header where it ends the walk.

  same_verdict.py ZUBTOOL EXAMPLE MKZUB FIXTURES

The Python module is imported from PYTHONPATH (the build's python/ folder).
Prints one line per failed check and "same_verdict: N passed, M failed".
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs, records as schema
from zubtest.archives import mkzub
from zubtest.cases import check

import zub

WORDS = ("done", "CRC error", "damaged data", "data incomplete", "unknown method")

# Rows that are known to differ, each named with the one difference it may
# show; any other difference in them fails. Empty: every surface agrees.
PENDING = {}
# The PENDING rows that did differ.
pending_seen = set()


def archives(tool, fixtures, work):
    """The fixtures that open as archives, and a few made here: every status
    word, stored and coded, and a damaged header after sound entries."""
    found = [os.path.join(fixtures, n) for n in sorted(os.listdir(fixtures)) if n.endswith(".zub")]
    data = os.path.join(work, "data")
    with open(data, "wb") as f:
        f.write(b"".join(b"line %d of the entry, and some words\n" % i for i in range(800)))
    made = os.path.join(work, "made")
    os.mkdir(made)
    found.append(mkzub(tool, os.path.join(made, "every.zub"),
                       "--stored", "SOUND.TXT", data,
                       "--stored", "FLIPPED.TXT", data, "--flip", 10,
                       "--stored", "BADCRC.TXT", data, "--crc", 0x1234,
                       "--stored", "SIZES.TXT", data, "--original", 100,
                       "--lzw", "CODED.TXT", data, 0x44,
                       "--lzw", "CODEDCRC.TXT", data, 0x44, "--crc", 0x4321,
                       "--text", "METHOD.TXT", "abc", "--method", 2,
                       "--stored", "LAST.TXT", data, "--keep", 1000))
    # The archive ends inside an LZW13 entry's data.
    found.append(mkzub(tool, os.path.join(made, "cut.zub"),
                       "--lzw", "CODED.TXT", data, 0x44, "--lzw", "CODEDCUT.TXT", data, 0x44, "--keep", 300))
    found.append(mkzub(tool, os.path.join(made, "header.zub"),
                       "--text", "A.TXT", "first", "--text", "B.TXT", "second",
                       "--text", "C.TXT", "third", "--name-length", 13))
    return found


def zubtool_records(tool, command, path, *args):
    run = programs.run(tool, [command, "--json", *args, path])
    return [schema.parse_line(line) for line in run.stdout.decode("utf-8").splitlines()]


def by_test(tool, path):
    """zubtool test: [(offset, name, method, status)] and whether a damaged
    header ended the walk."""
    records = zubtool_records(tool, "test", path)
    entries = [(r["offset"], r["name"], r["method"], r["status"]) for r in records if r["type"] == "entry"]
    damaged = any(r["type"] == "damaged_header" for r in records)
    return entries, damaged


def by_extract(tool, path, work):
    """zubtool extract: {offset: status} of the entries it wrote, and
    whether it reported a damaged header."""
    out = tempfile.mkdtemp(dir=work)
    records = zubtool_records(tool, "extract", path, "-C", out, "--overwrite", "always")
    shutil.rmtree(out)
    statuses = {r["offset"]: r["status"] for r in records if r["type"] == "entry" and r.get("status") in WORDS}
    return statuses, any(r["type"] == "damaged_header" for r in records)


def by_example(example, path):
    """examples/list.cpp: the status of each entry in order, and whether it
    printed a damaged header's line."""
    run = programs.run(example, [path])
    statuses = []
    damaged = False
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("Damaged archive at offset"):
            damaged = True
            continue
        statuses.append(next((w for w in WORDS if line.endswith(" " + w)), line))
    return statuses, damaged


def read_word(archive, info):
    try:
        archive.read(info)
        return "done"
    except zub.BadZubFile as e:
        return str(e).rsplit(": ", 1)[1]


def stream_word(archive, info):
    try:
        with archive.open(info) as stream:
            while stream.read(4096):
                pass
        return "done"
    except zub.BadZubFile as e:
        return str(e).rsplit(": ", 1)[1]


def by_extractall(archive, work):
    """Python extractall: [(name, status)] of the entries it wrote that were
    not sound, in order (the problems it raised), and whether it named a
    damaged header."""
    out = tempfile.mkdtemp(dir=work)
    try:
        archive.extractall(out, overwrite=True)
        problems = []
    except zub.BadZubFile as e:
        problems = e.problems
    shutil.rmtree(out)
    return [(n, w) for n, w in problems if n is not None and w in WORDS], any(n is None for n, _ in problems)


def compare(surface, want, got, methods):
    """`want` and `got`: lists of (key, status). A row in PENDING may differ
    by its one named difference (printed); any other difference fails."""
    allowed = PENDING.get(surface)
    if got == want:
        return check(f"{surface} gives zubtool test's status for every entry", True)
    if allowed and len(got) == len(want):
        kind, wanted, given = allowed
        differences = [(w, g) for w, g in zip(want, got) if w != g]
        if all(w[0] == g[0] and w[1] == wanted and g[1] == given and methods.get(w[0]) == kind
               for w, g in differences):
            print(f"PENDING {runner.current}: {surface}: {len(differences)} {kind} entries "
                  f"{given!r} where zubtool test says {wanted!r}")
            pending_seen.add(surface)
            return check(f"{surface} differs only as its PENDING mark allows", True)
    return check(f"{surface} gives zubtool test's status for every entry", False, f"want {want}\n    got  {got}")


def check_archive(path, tool, example, work):
    entries, damaged = by_test(tool, path)
    try:
        archive = zub.ZubFile(path)
    except zub.BadZubFile:
        # No archive to the module: zubtool finds no entry in it either.
        check("no entries where the module opens no archive", not entries and damaged, str(entries))
        return
    want = [(offset, status) for offset, _, _, status in entries]
    methods = {offset: ("stored" if method == 0 else "coded") for offset, _, method, _ in entries}
    infos = archive.infolist()
    check("the module walks the same entries", [i.header_offset for i in infos] == [o for o, _ in want])
    check("the module sees the same damaged header", bool(archive.damaged_headers) == damaged)

    compare("python test", want, [(i.header_offset, w) for i, w in archive.test()], methods)
    compare("python read", want, [(i.header_offset, read_word(archive, i)) for i in infos], methods)
    compare("python open", want, [(i.header_offset, stream_word(archive, i)) for i in infos], methods)
    first_bad = next((i.filename for i, (_, w) in zip(infos, want) if w != "done"), None)
    if first_bad is None and damaged:
        first_bad = f"damaged header at offset {archive.damaged_headers[0].offset}"
    check("python testzip names the first entry that is not sound, or the damaged header",
          archive.testzip() == first_bad, f"want {first_bad!r}, got {archive.testzip()!r}")

    statuses, extract_damaged = by_extract(tool, path, work)
    compare("zubtool extract", [(o, w) for o, w in want if o in statuses], sorted(statuses.items()), methods)
    check("zubtool extract sees the same damaged header", extract_damaged == damaged)

    # Each entry zubtool extract wrote, with the problem extractall raised
    # for it (in order), or done.
    names = {i.header_offset: i.filename for i in infos}
    written = [(o, w) for o, w in want if o in statuses]
    problems, extractall_damaged = by_extractall(archive, work)
    got = []
    for offset, _ in written:
        if problems and problems[0][0] == names[offset]:
            got.append((offset, problems.pop(0)[1]))
        else:
            got.append((offset, "done"))
    check("python extractall raised no other problem", not problems, str(problems))
    compare("python extractall", written, got, methods)
    check("python extractall names the same damaged header", extractall_damaged == damaged)

    listed, example_damaged = by_example(example, path)
    compare("library example", [w for _, w in want], listed, {})
    check("the library example prints the same damaged header", example_damaged == damaged)


def main():
    tool, example, maker, fixtures = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="same-verdict-")
    try:
        paths = archives(maker, fixtures, work)
        seen = set()
        for path in paths:
            seen.update(s for _, _, _, s in by_test(tool, path)[0])
        runner.current = "the table"
        check("the archives meet every status word", seen == set(WORDS), str(sorted(seen)))
        status = runner.run("same_verdict", [(os.path.basename(p), p) for p in paths],
                            lambda p: check_archive(p, tool, example, work))
        for surface in sorted(set(PENDING) - pending_seen):
            print(f"NOTE: {surface} agreed on every archive: its PENDING mark can go")
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
