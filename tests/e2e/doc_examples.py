#!/usr/bin/env python3
"""Every example of the documentation, run as printed.

  doc_examples.py ZUBTOOL UNZUB MKZUB SOURCE [PYTHON_MODULE_DIR [CXX LIBZUB]]

Reads the code blocks (indented and fenced) of README.md, of every
Markdown file of doc/, of bench/README.md and python/README.md, and the .nf
blocks of the man pages doc/*.1 and doc/*.3, at test time, so the test
follows the documents. Each block is in the table BLOCKS below by its first
line (or by its document and first line, where two documents' blocks start
alike): run (the shell blocks by bash -e, the Python ones by this
interpreter, the C++ ones compiled by CXX, a compiler command with its
flags, against the built library LIBZUB, and run; each in a fresh copy of a small
world: a collection under archives/ with .zub and .ZUB names, a name with
the raw byte 0x90, damaged archives and a subfolder; old.zub, a.zub,
GAMES.ZUB, maybe.bin; a parallel hosts file naming this machine, "4/:"),
with checks of what it did; or not run, with the reason. A block the table
does not know, or an entry of the table no document has, fails: a new
example gets a run and checks here.

The Python examples (python/examples/) run on the same collection: the
catalogue with one worker and with several gives the same lines, its
entries are those zubtool test --json gives (path_hex for the path that is
not UTF-8), its output appears whole or not at all, and the Dask catalogue
(where dask is installed) gives the same lines. PYTHON_MODULE_DIR is where
the built zub package stands; without it the Python cases are skipped.

Needs GNU parallel, jq and less for the blocks that use them (each such
block is skipped, with a notice, where its tool is missing). Prints one
line per failed check and "doc_examples: N passed, M failed".
"""
import json
import os
import random
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs, records as schema
from zubtest.archives import writer
from zubtest.cases import check

ZUBTOOL = UNZUB = MKZUB = SOURCE = MODULE = None
CXX = LIBZUB = None
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")
PYTHON = sys.executable


# ----------------------------------------------------------- the documents


def markdown_blocks(text):
    """(line number, text) of each code block of a Markdown file: fenced
    ones, and indented ones that start after a blank line below a paragraph
    that is not a list item's (a list item's indented lines are its text)."""
    lines = text.split("\n")
    blocks = []
    i = 0
    last_text = ""
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            start = i + 1
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                i += 1
            blocks.append((start + 1, "\n".join(lines[start:i]) + "\n"))
            i += 1
            continue
        in_list = re.match(r"^\s*([-*]|\d+\.)\s", last_text) or last_text.startswith("  ")
        if line.startswith("    ") and line.strip() and i > 0 and not lines[i - 1].strip() and not in_list:
            start = i
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            blocks.append((start + 1, "\n".join(body) + "\n"))
            continue
        if line.strip():
            last_text = line
        i += 1
    return blocks


# The roff escapes the man pages' examples use, as the reader sees them.
ROFF = [("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\(lq", '"'), ("\\(rq", '"'), ("\\&", ""), ("\\e", "\\")]


def roff_blocks(text):
    """(line number, text) of each .nf ... .fi block of a man page, its
    requests left out and its escapes as they show."""
    lines = text.split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == ".nf":
            start = i + 1
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != ".fi":
                if not lines[i].startswith("."):
                    line = lines[i]
                    for escape, shown in ROFF:
                        line = line.replace(escape, shown)
                    body.append(line)
                i += 1
            blocks.append((start + 1, "\n".join(body) + "\n"))
        i += 1
    return blocks


def markdown_documents():
    """The Markdown files whose blocks are examples."""
    doc = sorted(f"doc/{n}" for n in os.listdir(os.path.join(SOURCE, "doc")) if n.endswith(".md"))
    return ["README.md"] + doc + ["bench/README.md", "python/README.md"]


def documents():
    """(document, line, block) of every example block."""
    found = []
    for document in markdown_documents():
        with open(os.path.join(SOURCE, document), encoding="utf-8") as f:
            found += [(document, n, b) for n, b in markdown_blocks(f.read())]
    for name in sorted(os.listdir(os.path.join(SOURCE, "doc"))):
        if re.fullmatch(r".*\.[1-8]", name):
            with open(os.path.join(SOURCE, "doc", name), encoding="utf-8") as f:
                found += [(f"doc/{name}", n, b) for n, b in roff_blocks(f.read())]
    return found


# ---------------------------------------------------------------- the world


def shown(path):
    """A path as zubtool's text forms show it: bytes that are no UTF-8 as
    \\xHH."""
    return path.decode("utf-8", "backslashreplace")


# The collection: (path under the world, entries, damaged).
COLLECTION = [
    (b"archives/A0001.ZUB", 3, False),
    (b"archives/a0002.zub", 2, True),
    (b"archives/b\x90.ZUB", 2, False),
    (b"archives/c\x90.zub", 3, True),
    (b"archives/EMPTY.ZUB", 0, True),  # under 3 bytes: damaged at offset 0
    (b"archives/disk01/A0001.ZUB", 4, False),
    (b"archives/disk01/D.Zub", 2, True),
]
A_ZUB = {"README.TXT": b"Read me first.\r\n" * 3, "DATA.BIN": bytes(range(256)) * 40}
OLD_ZUB = {"README.TXT": b"old readme\r\n", "FILE.NFO": b"info\r\n" * 50, "NOTES.TXT": b"notes\r\n" * 300,
           "SETUP.EXE": bytes(range(200))}
# BROKEN.DAT is LZW13 (the even places), damaged.
GAMES = {"README.TXT": b"the games\r\n" * 20, "BIG.DAT": bytes(random.Random(3).randrange(256) for _ in range(300_000)),
         "BROKEN.DAT": b"broken data, " * 400}


def make_world(world):
    mkzub = writer(MKZUB)
    rng = random.Random(28)
    bodies = os.path.join(world, "..", "bodies")
    os.makedirs(bodies, exist_ok=True)

    def body(data):
        path = os.path.join(bodies, f"b{rng.randrange(1 << 30)}")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def archive(path, entries, flip=None):
        items = []
        for i, (name, data) in enumerate(entries.items()):
            if i % 2:
                items += ["--stored", name, body(data)]
            else:
                items += ["--lzw", name, body(data), 0x5A]
            if name == flip:
                items += ["--flip", 40]
        mkzub(path, *items)

    os.makedirs(os.path.join(world, "archives", "disk01"))
    for relative, count, damaged in COLLECTION:
        path = os.path.join(os.fsencode(world), relative)
        if count == 0:
            open(path, "wb").close()
            continue
        entries = {f"F{i}.TXT": (b"%s entry %d\r\n" % (relative, i)) * rng.randint(20, 200) for i in range(count)}
        archive(os.fsdecode(path), entries, flip="F0.TXT" if damaged else None)
    with open(os.path.join(world, "archives", "notes.txt"), "w") as f:
        f.write("not an archive\n")
    archive(os.path.join(world, "a.zub"), A_ZUB)
    archive(os.path.join(world, "old.zub"), OLD_ZUB)
    archive(os.path.join(world, "GAMES.ZUB"), GAMES, flip="BROKEN.DAT")
    with open(os.path.join(world, "maybe.bin"), "wb") as f:
        f.write(b"\x7fELF not an archive at all")
    # The loopback form of the hosts file: this machine, four jobs.
    with open(os.path.join(world, "hosts"), "w") as f:
        f.write("4/:\n")
    os.mkdir(os.path.join(world, "out"))
    bin_dir = os.path.join(world, "..", "bin")
    os.makedirs(bin_dir, exist_ok=True)
    for program in (ZUBTOOL, UNZUB):
        os.symlink(program, os.path.join(bin_dir, os.path.basename(program)))


def fresh(tmp, template):
    world = tempfile.mkdtemp(dir=tmp)
    os.rmdir(world)
    shutil.copytree(template, world, symlinks=True)
    return world


def archives_found(world):
    """The collection's archives as find -iname '*.zub' finds them, as
    paths relative to the world."""
    found = []
    for root, dirs, names in os.walk(os.path.join(os.fsencode(world), b"archives")):
        for name in names:
            if name.lower().endswith(b".zub"):
                found.append(os.path.relpath(os.path.join(root, name), os.fsencode(world)))
    return sorted(found)


def sequential_test(world, paths):
    return subprocess.run(programs.command(ZUBTOOL) + ["test", "--json"] + [os.fsdecode(p) for p in paths],
                          cwd=world, stdout=subprocess.PIPE, env=ENV, timeout=120).stdout


def sorted_lines(data):
    return sorted(data.split(b"\n")[:-1])


def read(world, *parts):
    with open(os.path.join(world, *parts), "rb") as f:
        return f.read()


# ------------------------------------------------------ checks of each block


def needs(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    return f"{', '.join(missing)} not installed" if missing else None


def check_damaged_loop(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    damaged = sorted(os.path.basename(p) for p, _, bad in COLLECTION if bad and p.count(b"/") == 1)
    moved = sorted(n for n in os.listdir(os.path.join(os.fsencode(world), b"damaged")) if n != b"report.tsv")
    check(f"{where}: the damaged archives of the folder, .zub and .ZUB, moved", moved == damaged, moved)
    kept = sorted(n for n in os.listdir(os.path.join(os.fsencode(world), b"archives")))
    check(f"{where}: the sound ones and the rest stay", kept == [b"A0001.ZUB", b"b\x90.ZUB", b"disk01", b"notes.txt"],
          kept)
    report = read(world, "damaged", "report.tsv").decode().split("\n")[:-1]
    named = sorted({line.split("\t")[0] for line in report})
    check(f"{where}: report.tsv names each damaged archive", named == sorted(
        shown(b"archives/" + n) for n in damaged), report)


def check_recipe(world, proc, where, log):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-600:])
    want = sorted_lines(sequential_test(world, archives_found(world)))
    got = sorted_lines(read(world, "catalogue.jsonl"))
    check(f"{where}: the catalogue, sorted, is the sequential run's", got == want and len(want) > 20,
          (len(got), len(want)))
    check(f"{where}: every archive, .zub and .ZUB, the one not UTF-8 by its path_hex",
          b'"path_hex":"' + os.fsencode("archives/c").hex().encode() in read(world, "catalogue.jsonl")
          and b"D.Zub" in read(world, "catalogue.jsonl"))
    jobs = read(world, log).split(b"\n")[1:-1]
    check(f"{where}: the job log has the job, status 0", jobs and all(j.split(b"\t")[6] == b"0" for j in jobs), jobs)
    return want


def check_readme_recipe(world, proc, where):
    want = check_recipe(world, proc, where, "test.log")
    # The run with --resume-failed found nothing failed and appended nothing;
    # jq's lines are the unsound entries.
    shown_lines = proc.stdout.split(b"\n")[:-1]
    unsound = [schema.parse_line(l) for l in want if b'"type":"entry"' in l and b'"sound":false' in l]
    check(f"{where}: jq shows the unsound entries", sorted(schema.parse_line(l)["offset"] for l in shown_lines)
          == sorted(e["offset"] for e in unsound) and len(shown_lines) == len(unsound) > 0, shown_lines)


def check_man_damaged(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    want = sorted(shown(p) for p, _, bad in COLLECTION if bad)
    got = read(world, "damaged.txt").decode().split("\n")[:-1]
    check(f"{where}: damaged.txt names every damaged archive, in every folder and case", got == want, got)


def check_man_folders(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    check(f"{where}: no warning: the folders of the collection are all different", b"warning" not in proc.stderr,
          proc.stderr)
    top = os.path.join(os.fsencode(world), b"extracted")
    for relative, count, _ in COLLECTION:
        below = os.path.splitext(relative[len(b"archives/"):])[0]
        folder = os.path.join(top, below)
        if count == 0:
            check(f"{where}: no folder for {shown(relative)}, which holds no entry", not os.path.exists(folder))
            continue
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
        check(f"{where}: {shown(relative)} into extracted/{shown(below)}",
              names == [b"F%d.TXT" % i for i in range(count)], names)
    records = read(world, "extracted.tsv").decode("utf-8", "replace").split("\n")[:-1]
    check(f"{where}: a heading and a line per entry", len(records) == 1 + sum(c for _, c, _ in COLLECTION) + 1,
          records)


def check_jq_names(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    want = "".join(f"{n} {len(d)}\n" for n, d in A_ZUB.items()).encode()
    check(f"{where}: names and sizes", proc.stdout == want, proc.stdout)


def check_cat_less(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    check(f"{where}: the entry's bytes", proc.stdout == A_ZUB["README.TXT"], proc.stdout[:200])


def check_convert(world, proc, where):
    import tarfile
    import zipfile
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    with zipfile.ZipFile(os.path.join(world, "collection.zip")) as z:
        got = {i.filename: z.read(i) for i in z.infolist()}
    want = {f"a/{n}": d for n, d in A_ZUB.items()}
    want.update({f"old/{n}": d for n, d in OLD_ZUB.items()})
    check(f"{where}: collection.zip holds both archives' entries, a folder each", got == want, sorted(got))
    with tarfile.open(os.path.join(world, "a.tar")) as t:
        got = {m.name: t.extractfile(m).read() for m in t.getmembers()}
    check(f"{where}: a.tar holds a.zub's entries", got == A_ZUB, sorted(got))
    back = subprocess.run(programs.command(ZUBTOOL) + ["test", "--json", "A2.ZUB"], cwd=world, env=ENV,
                          stdout=subprocess.PIPE)
    names = [r["name"] for r in map(schema.parse_line, back.stdout.decode().split("\n")[:-1]) if r["type"] == "entry"]
    check(f"{where}: A2.ZUB holds them again, sound", back.returncode == 0 and names == list(A_ZUB), names)
    for name, data in A_ZUB.items():
        cat = subprocess.run(programs.command(ZUBTOOL) + ["cat", "A2.ZUB", name], cwd=world, env=ENV,
                             stdout=subprocess.PIPE)
        check(f"{where}: A2.ZUB's {name}", cat.stdout == data)


def check_repair(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    check(f"{where}: the mended archive tests sound", b"3 entries, 0 not sound\tsound" in proc.stdout, proc.stdout)
    for name in ("README.TXT", "BIG.DAT"):
        cat = subprocess.run(programs.command(ZUBTOOL) + ["cat", "GAMES2.ZUB", name], cwd=world, env=ENV,
                             stdout=subprocess.PIPE)
        check(f"{where}: GAMES2.ZUB's {name} as it was", cat.stdout == GAMES[name])


def check_create(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    check(f"{where}: one line per entry", len(proc.stdout.splitlines()) >= 2, proc.stdout[:400])
    got = {n: read(world, "out", n) for n in os.listdir(os.path.join(world, "out"))}
    check(f"{where}: unzub -d writes the files back", got == {"HELLO.TXT": b"hello, world\r\n", "DATA.BIN": b"\0\1\2"},
          got)


def check_masks(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    text = proc.stdout.decode("utf-8", "replace")
    check(f"{where}: -l '*.txt' lists the .TXT entries", "README.TXT" in text and "NOTES.TXT" in text)
    got = {n: read(world, "out", n) for n in os.listdir(os.path.join(world, "out"))}
    check(f"{where}: -d '*.*' out/ writes every entry", got == OLD_ZUB, sorted(got))


def check_unzub_examples(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    here = {n: read(world, n) for n in OLD_ZUB if os.path.exists(os.path.join(world, n))}
    check(f"{where}: -d writes every entry here", here == OLD_ZUB, sorted(here))
    got = {n: read(world, "out", n) for n in os.listdir(os.path.join(world, "out"))}
    check(f"{where}: '*.txt' out/ writes the .TXT entries", got == {n: d for n, d in OLD_ZUB.items()
                                                                   if n.endswith(".TXT")}, sorted(got))
    check(f"{where}: yes n keeps every existing file", proc.stdout.decode("utf-8", "replace").count("skipped")
          == len(OLD_ZUB))


def check_readme_damaged(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    want = sorted(shown(p) for p, _, bad in COLLECTION if bad)
    got = proc.stdout.decode().split("\n")[:-1]
    check(f"{where}: names every damaged archive, in every folder and case", got == want, got)


def check_readme_unzub(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-400:])
    text = proc.stdout.decode("utf-8", "replace")
    check(f"{where}: -l lists every entry", all(n in text for n in GAMES), text[-2000:])
    got = {n: read(world, "out", n) for n in os.listdir(os.path.join(world, "out"))}
    check(f"{where}: -d '*.txt' out/ writes the .TXT entry alone", got == {"README.TXT": GAMES["README.TXT"]},
          sorted(got))


def check_readme_python(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-800:])
    printed = proc.stdout.decode().split("\n")[:-1]
    check(f"{where}: one line per entry: name, size, date",
          [l.split(" ")[:2] for l in printed] == [[n, str(len(d))] for n, d in OLD_ZUB.items()]
          and all(l.split(" ", 2)[2] == "None" or l.split(" ", 2)[2].startswith("(") for l in printed), printed)
    got = {n: read(world, "out", n) for n in os.listdir(os.path.join(world, "out"))}
    check(f"{where}: extractall wrote every entry", got == OLD_ZUB, sorted(got))


def check_cpp_fragment(world, proc, where):
    check(f"{where}: compiles as the body of a function given a Source", proc.returncode == 0,
          proc.stderr[-2000:])


def check_cpp_program(world, proc, where):
    check(f"{where}: compiles and links against libzub", proc.returncode == 0, proc.stderr[-2000:])
    if proc.returncode != 0:
        return
    program = os.path.join(world, "example")
    run = lambda *a: subprocess.run([program, *a], cwd=world, stdout=subprocess.PIPE,  # noqa: E731
                                    stderr=subprocess.PIPE, timeout=120)
    sound = run("GAMES.ZUB", "readme.txt")
    check(f"{where}: a sound entry: its bytes, status 0", sound.returncode == 0
          and sound.stdout == GAMES["README.TXT"], (sound.returncode, sound.stdout[:200]))
    rows = sound.stderr.decode().split("\n")[:-1]
    check(f"{where}: one row per entry with its verdict",
          [r.split()[0] for r in rows] == list(GAMES) and rows[0].endswith(" done")
          and rows[1].endswith(" done") and not rows[2].endswith(" done"), rows)
    damaged = run("GAMES.ZUB", "BROKEN.DAT")
    check(f"{where}: a damaged entry: what decoded, status 1", damaged.returncode == 1
          and len(damaged.stdout) > 0, damaged.returncode)
    none = run("GAMES.ZUB", "*.EXE")
    check(f"{where}: no entry selected: status 4", none.returncode == 4, none.returncode)


def check_python_block(world, proc, where):
    check(f"{where}: ends 0", proc.returncode == 0, proc.stderr[-800:])
    printed = proc.stdout.decode().split("\n")[:-1]
    check(f"{where}: one line per entry, name and size first",
          [l.split(" ")[:2] for l in printed] == [[n, str(len(d))] for n, d in GAMES.items()], printed)
    got = {n: read(world, "out", n) for n in os.listdir(os.path.join(world, "out"))}
    check(f"{where}: extractall wrote the sound entries and what of the damaged one decoded",
          got.get("README.TXT") == GAMES["README.TXT"] and got.get("BIG.DAT") == GAMES["BIG.DAT"]
          and "BROKEN.DAT" in got, sorted(got))


NOT_A_COMMAND = "not a command"
NOT_RUN = "not run"

# The first line of each block, and what is done with it: ("run", shell or
# python, check, tools it needs), or (NOT_A_COMMAND / NOT_RUN, reason).
BLOCKS = {
    "apt-get install cmake g++ libgtest-dev libgmock-dev python3 pybind11-dev python3-pybind11":
        (NOT_RUN, "installs packages: .ci/run installs them and more"),
    'cmake -S . -B build && cmake --build build -j"$(nproc)" && ctest --test-dir build --output-on-failure -j"$(nproc)"':
        (NOT_RUN, "the build and suite this test is part of, and an install into /usr/local"),
    'cmake -S . -B build && cmake --build build -j"$(nproc)" --target unzub && ./build/unzub -l samples/sample.zub':
        (NOT_RUN, "builds the program this test runs; .ci/run's package stage lists the sample with the installed one"),
    "sudo cmake --install build": (NOT_RUN, "installs into /usr/local: install_check.py installs into a folder of its own"),
    "unzub -l GAMES.ZUB": ("run", "shell", check_readme_unzub, ()),
    "find archives -iname '*.zub' -exec zubtool test --quiet {} + | cut -f1 | sort -u":
        ("run", "shell", check_readme_damaged, ()),
    ("README.md", "import zub"): ("run", "python", check_readme_python, ()),
    "zub::Archive archive;": ("run", "cpp-fragment", check_cpp_fragment, ()),
    "// Lists an archive with each entry's verdict, then writes the first entry":
        ("run", "cpp-program", check_cpp_program, ()),
    "c++ -std=c++20 example.cpp $(pkg-config --cflags --libs zub) -o example":
        (NOT_RUN, "needs the installed library: .ci/example builds examples/list.cpp with pkg-config so; "
                  "the program itself is compiled and run here"),
    "unzub-seal /usr/local/bin/unzub":
        (NOT_RUN, "seals the program installed in /usr/local/bin; install_check.py installs and checks the seal"),
    "strip build/unzub                    # optional": (NOT_RUN, "macOS: codesign"),
    "0001:0041  open": (NOT_A_COMMAND, "a table of failure locations"),
    "cmake -S . -B build-package -DUNZUB_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr":
        (NOT_RUN, "the package build: .ci/run package runs it"),
    'CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \\':
        (NOT_RUN, "\"...\" stands for the other options: .ci/run package configures so"),
    "cmake -S examples -B build-examples -DCMAKE_PREFIX_PATH=DIR && cmake --build build-examples":
        (NOT_RUN, "DIR is an install prefix: .ci/example builds examples/list.cpp both ways"),
    "cmake -S . -B build -DUNZUB_PYTHON=ON && cmake --build build -j6":
        (NOT_RUN, "the build of the module this test imports"),
    "/usr/bin/python3 -m venv --system-site-packages ~/zubenv      # or use":
        (NOT_RUN, "installs into the home folder: .ci/python installs with pip into a virtual environment"),
    ("python/README.md", "import zub"): ("run", "python", check_python_block, ()),
    '# hosts: one ssh login a line, e.g. "8/archivist@box1"; ":" is this machine':
        ("run", "shell", check_readme_recipe, ("parallel", "jq")),
    "== measure (11 rounds, interleaved) ==": (NOT_A_COMMAND, "bench/run's report"),
    "apt-get install g++-s390x-linux-gnu qemu-user-static googletest":
        (NOT_RUN, "installs packages: .ci/run's s390x stage builds so"),
    "apt-get install g++-mingw-w64-x86-64-posix wine": (NOT_RUN, "installs packages: .ci/run's wine stage builds so"),
    "unzub -l old.zub '*.txt'": ("run", "shell", check_masks, ()),
    "unzub -l old.zub": ("run", "shell", check_unzub_examples, ("yes",)),
    "find archives -iname '*.zub' -exec zubtool test --quiet {} + | cut -f1 | sort -u > damaged.txt":
        ("run", "shell", check_man_damaged, ()),
    "zubtool list --json a.zub | jq -r 'select(.type==\"entry\") | \"\\(.name) \\(.original_size)\"'":
        ("run", "shell", check_jq_names, ("jq",)),
    "mkdir -p damaged": ("run", "shell", check_damaged_loop, ()),
    "zubtool cat a.zub readme.txt | less": ("run", "shell", check_cat_less, ("less",)),
    "find archives -iname '*.zub' -print0 | zubtool extract --null --files-from - \\":
        ("run", "shell", check_man_folders, ()),
    "zubmount old.zub /mnt/old && ls -l /mnt/old && fusermount3 -u /mnt/old":
        (NOT_RUN, "mounts through FUSE: zubmount_e2e.py mounts, lists, reads, asks the attributes and unmounts so"),
    "zubtool convert a.zub old.zub --to zip -o collection.zip": ("run", "shell", check_convert, ()),
    "zubtool repair --recovered GAMES.ZUB -o GAMES2.ZUB || test $? -eq 1": ("run", "shell", check_repair, ()),
    "printf 'hello, world\\r\\n' > hello.txt && printf '\\0\\1\\2' > data.bin": ("run", "shell", check_create, ()),
}


# A fragment of C++ is the body of a function that is given a Source.
FRAGMENT = """#include <cstdio>
#include <zub/zub.h>
int Fragment(zub::Source& source) {
%s  return 0;
}
"""


def run_block(kind, text, world):
    env = dict(ENV, PATH=os.path.abspath(os.path.join(world, "..", "bin")) + os.pathsep + ENV.get("PATH", ""))
    if kind.startswith("cpp"):
        name = os.path.join(world, "example.cpp")
        with open(name, "w", encoding="utf-8") as f:
            f.write(FRAGMENT % text if kind == "cpp-fragment" else text)
        include = ["-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                   "-I" + os.path.join(SOURCE, "src", "zub", "include")]
        if kind == "cpp-fragment":
            command = CXX + include + ["-fsyntax-only", name]
        else:
            command = CXX + include + [name, LIBZUB, "-o", os.path.join(world, "example")]
        return subprocess.run(command, cwd=world, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=300)
    if kind == "python":
        env["PYTHONPATH"] = MODULE
        return subprocess.run([PYTHON, "-c", text], cwd=world, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
    return subprocess.run(["bash", "-e", "-c", text], cwd=world, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=300)


def test_blocks(tmp):
    template = os.path.join(tmp, "template", "world")
    os.makedirs(os.path.dirname(template))
    os.mkdir(template)
    make_world(template)
    seen = set()
    for document, line, text in documents():
        first = text.split("\n")[0].rstrip()
        where = f"{document}:{line}"
        key = (document, first) if (document, first) in BLOCKS else first
        if key not in BLOCKS:
            check(f"{where}: a block the test knows", False, f"add it to BLOCKS: {first!r}")
            continue
        seen.add(key)
        how = BLOCKS[key]
        if how[0] != "run":
            print(f"doc_examples: {where}: {how[0]}: {how[1]}")
            continue
        _, kind, verify, tools = how
        missing = needs(*tools)
        if kind == "python" and not MODULE:
            missing = "the Python module was not built"
        if kind.startswith("cpp") and not CXX:
            missing = "no compiler and library were named"
        if missing:
            print(f"doc_examples: {where}: skipped: {missing}")
            continue
        world = fresh(os.path.join(tmp, "template"), template)
        verify(world, run_block(kind, text, world), where)
    for first in sorted(set(BLOCKS) - seen, key=str):
        check("a block of the table is in a document", False, first)


# --------------------------------------------------------- Python examples


def example(name, *args, cwd, **kw):
    return subprocess.run([PYTHON, os.path.join(SOURCE, "python", "examples", name), *args], cwd=cwd,
                          env=dict(ENV, PYTHONPATH=MODULE), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300, **kw)


def test_catalogue_examples(tmp):
    if not MODULE:
        print("doc_examples: Python examples skipped: the module was not built")
        return
    template = os.path.join(tmp, "world")
    os.mkdir(template)
    make_world(template)
    world = template
    one = example("catalogue.py", "archives", "one.jsonl", "--workers", "1", cwd=world)
    many = example("catalogue.py", "archives", "many.jsonl", "--workers", "3", cwd=world)
    check("catalogue.py: ends 0, one worker and three", one.returncode == 0 and many.returncode == 0,
          (one.stderr[-600:], many.stderr[-600:]))
    lines = read(world, "one.jsonl")
    check("catalogue.py: one worker and three give the same lines", lines == read(world, "many.jsonl"))
    records = [schema.parse_line(l) for l in lines.decode("utf-8").split("\n")[:-1]]
    found = archives_found(world)
    named = [bytes.fromhex(r["path_hex"]) if "path_hex" in r else r["archive"].encode() for r in records
             if r["type"] in ("archive", "error")]
    check("catalogue.py: an archive line for every archive, .zub and .ZUB, any bytes", sorted(named) == found, named)
    tested = [schema.parse_line(l) for l in sorted_lines(sequential_test(world, found))]
    key = lambda r: (r["archive"], r.get("path_hex"), r["offset"], r["name"], r["status"])  # noqa: E731
    check("catalogue.py: its entries are zubtool test --json's (path, path_hex, offset, name, status)",
          sorted(key(r) for r in records if r["type"] == "entry")
          == sorted(key(r) for r in tested if r["type"] == "entry"))
    mode = os.stat(os.path.join(world, "one.jsonl")).st_mode & 0o777
    umask = os.umask(0)
    os.umask(umask)
    check("catalogue.py: the output gets a new file's mode", mode == 0o666 & ~umask, oct(mode))

    # A write that fails half way (a file size limit): the old output stays,
    # no temporary file is left.
    with open(os.path.join(world, "old.jsonl"), "wb") as f:
        f.write(b"the old catalogue\n")
    before = sorted(os.listdir(world))

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (len(lines) // 2, len(lines) // 2))
    cut = example("catalogue.py", "archives", "old.jsonl", "--workers", "2", cwd=world, preexec_fn=limit)
    check("catalogue.py, a failed write: fails", cut.returncode != 0, cut.returncode)
    check("catalogue.py, a failed write: the old output as it was",
          read(world, "old.jsonl") == b"the old catalogue\n")
    check("catalogue.py, a failed write: no file left behind", sorted(os.listdir(world)) == before,
          sorted(set(os.listdir(world)) ^ set(before)))

    threads = example("threads.py", "a.zub", "GAMES.ZUB", cwd=world)
    check("threads.py: ends 0, one line", threads.returncode == 0 and re.fullmatch(
        rb"2 archives: one after the other [0-9.]+ s, in 2 threads [0-9.]+ s \([0-9.]+x\)\n", threads.stdout),
        (threads.stdout, threads.stderr[-400:]))

    probe = subprocess.run([PYTHON, "-c", "import dask.distributed"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        print("doc_examples: catalogue_dask.py skipped: dask is not installed")
        return
    dask = example("catalogue_dask.py", "archives", "dask.jsonl", "--workers", "2", cwd=world)
    check("catalogue_dask.py: ends 0", dask.returncode == 0, dask.stderr[-600:])
    check("catalogue_dask.py: the lines of catalogue.py", read(world, "dask.jsonl") == lines)


def main(argv):
    global ZUBTOOL, UNZUB, MKZUB, SOURCE, MODULE
    if os.name == "nt" or programs.windows(argv[1]):
        runner.skip("the examples are POSIX shell")
    ZUBTOOL, UNZUB, MKZUB, SOURCE = (os.path.abspath(a) for a in argv[1:5])
    MODULE = os.path.abspath(argv[5]) if len(argv) > 5 and argv[5] else ""
    global CXX, LIBZUB
    if len(argv) > 7 and argv[6] and argv[7]:
        CXX, LIBZUB = shlex.split(argv[6]), os.path.abspath(argv[7])
    tmp = tempfile.mkdtemp(prefix="doc-examples-")

    def call(fn):
        fn(tempfile.mkdtemp(dir=tmp))
    try:
        return runner.run("doc_examples", runner.tests_of(globals()), call)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
