#!/usr/bin/env python3
"""zubtool on every archive of the broken-archive suite, beside unzub -d.

  zubtool_broken.py ZUBTOOL UNZUB MKZUB [-k WORD]

For each archive (broken headers, unusual code streams, a sample cut at
every byte, seeded bit flips) it checks that

- `zubtool test` gives every entry the status word `unzub -d` gives it (both
  are run), except that a stored entry whose bytes do not have the header's
  CRC-16 is a "CRC error" to zubtool (unzub -d checks no stored entry), and ends with 1 exactly when an entry is not "done" or the walk
  met a damaged header;
- `zubtool list --json` writes valid JSON Lines: one object per entry at the
  offsets the walk visits, a damaged-header object where the walk ends at
  one, and the archive's totals last;
- `zubtool extract --overwrite always` writes exactly the files `unzub -d`
  writes (answered "A"): the same names, bytes, modes and times, and a
  record per entry whose status word is test's (or "passed over");
- neither command is killed, hangs, writes a file where it must not, or
  exits with a status other than 0 or 1.

Prints one line per failed case and "zubtool_broken: N passed, M failed".
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from zubtest import cases as runner, programs, records as schema
from zubtest.archives import crc16

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "regression"))
import broken_archives as suite  # noqa: E402

ZUBTOOL = UNZUB = None
TIMEOUT = 20
WORDS = ("done", "CRC error", "damaged data", "data incomplete", "unknown method")
ENV = dict(os.environ, TZ="UTC")


def unzub_words(text, selected):
    """The status word unzub -d wrote for each selected entry, in order."""
    lines = text.split("\n")
    words = []
    at = 0
    for i, line in enumerate(lines):
        if at >= len(selected):
            break
        e = selected[at]
        key = suite.name_cell(e["name"]) + " │ " + f"{e['crc']:04X} │ "
        if not line.startswith(key):
            continue
        word = line.split(" │ ")[-1].rstrip(" ▒")
        # A bar longer than the status column (an entry that gives more bytes
        # than its size) wraps onto the rows below and scrolls the screen:
        # the word then stands alone on one of those rows, over the bar.
        if word not in WORDS:
            for below in lines[i + 1:]:
                if " │ " in below:
                    break
                if below.strip(" ▒") in WORDS:
                    word = below.strip(" ▒")
                    break
        words.append(word)
        at += 1
    return words


def tree_of(root):
    """name -> (bytes, mode, mtime) of every file under root (none: {});
    a time of the last hour, where no valid stored time was given, as 0."""
    out = {}
    recent = time.time() - 3600
    if not os.path.isdir(root):
        return out
    for name in sorted(os.listdir(root)):
        p = os.path.join(root, name)
        st = os.lstat(p)
        with open(p, "rb") as f:
            out[name] = (f.read(), st.st_mode, 0 if st.st_mtime > recent else int(st.st_mtime))
    return out


def stored_word(archive, entry, word):
    """The word zubtool test gives an entry that unzub -d gave `word`: the
    same, except that a stored entry unzub calls done is checked against its
    CRC-16 too (unzub -d computes none for stored entries)."""
    if entry["method"] != 0 or word != "done":
        return word
    start = entry["offset"] + 34
    data = archive[start:start + max(entry["original"], 0)]
    return "done" if crc16(data) == entry["crc"] else "CRC error"


def run_case(case):
    name, archive = case
    faults = []
    root = tempfile.mkdtemp(prefix="zubtool-broken-")
    try:
        path = os.path.join(root, "archive.zub")
        out = os.path.join(root, "out")
        work = os.path.join(root, "work")
        os.mkdir(out)
        os.mkdir(work)
        with open(path, "wb") as f:
            f.write(archive)

        def zubtool(*args):
            return programs.run(ZUBTOOL, args, cwd=work, env=ENV, timeout=TIMEOUT)
        try:
            tested = zubtool("test", path)
            listed = zubtool("list", "--json", path)
            shown = programs.run(UNZUB, ["-d", path, "*.*", out + "/"], input=b"A", cwd=work, env=ENV,
                                 timeout=TIMEOUT)
            extracted = zubtool("extract", "--overwrite", "always", "-C", os.path.join(root, "out2"), path)
        except subprocess.TimeoutExpired:
            return [f"{name}: did not end within {TIMEOUT}s"]
        for what, proc in (("test", tested), ("list --json", listed)):
            if proc.returncode not in (0, 1):
                faults.append(f"{what}: exit status {proc.returncode}: {proc.stderr[-200:]!r}")
        if os.listdir(work):
            faults.append(f"files written: {os.listdir(work)}")

        entries, damaged = suite.walk_model(archive)
        if len(archive) < 3:
            damaged = True
            entries = []

        # list --json
        try:
            objects = [schema.parse_line(l) for l in listed.stdout.decode("utf-8").split("\n")[:-1]]
        except (UnicodeDecodeError, json.JSONDecodeError) as exc:
            return faults + [f"list --json: not valid JSON Lines: {exc}"]
        got = [o["offset"] for o in objects if o["type"] == "entry"]
        if got != [e["offset"] for e in entries]:
            faults.append(f"list --json: entries at {got[:8]}, the walk visits {[e['offset'] for e in entries][:8]}")
        if not objects or objects[-1]["type"] != "archive" or objects[-1]["walk_clean"] is damaged:
            faults.append(f"list --json: totals object wrong: {objects[-1:]}")
        if damaged != any(o["type"] == "damaged_header" for o in objects):
            faults.append("list --json: damaged header object missing or wrong")
        problems = any(o.get("problems") for o in objects if o["type"] == "entry")
        if listed.returncode != (1 if damaged or problems else 0):
            faults.append(f"list --json: status {listed.returncode}, damaged {damaged}, problems {problems}")

        # test
        lines = tested.stdout.decode("utf-8").split("\n")[:-1]
        if any(len(l.split("\t")) != 4 for l in lines):
            faults.append("test: a line without four fields")
        verdicts = {int(l.split("\t")[1]): l.split("\t")[3] for l in lines if l.split("\t")[1].isdigit()
                    and not l.split("\t")[3].startswith("damaged header")}
        if sorted(verdicts) != [e["offset"] for e in entries]:
            faults.append("test: not one line per entry")
        unsound = any(v != "done" for v in verdicts.values())
        if tested.returncode != (1 if damaged or unsound else 0):
            faults.append(f"test: status {tested.returncode}, damaged {damaged}, unsound {unsound}")
        # extract: the files unzub -d writes, byte for byte, with their modes
        # and times; the same verdicts on stored entries' CRC-16 aside.
        if len(archive) >= 3 and shown.returncode in (0, 1):
            theirs, ours = tree_of(out), tree_of(os.path.join(root, "out2"))
            if theirs != ours:
                diff = {n: (theirs.get(n, (b"",))[1:], ours.get(n, (b"",))[1:],
                            len(theirs.get(n, (b"",))[0]), len(ours.get(n, (b"",))[0]))
                        for n in set(theirs) | set(ours) if theirs.get(n) != ours.get(n)}
                faults.append(f"extract: files differ from unzub -d's: {diff}")
            if extracted.returncode not in (0, 1):
                faults.append(f"extract: exit status {extracted.returncode}: {extracted.stderr[-200:]!r}")
            records = [l.split("\t") for l in extracted.stdout.decode("utf-8").split("\n")[1:-1]]
            if any(len(r) != 6 for r in records):
                faults.append("extract: a record without six fields")
            words = {int(r[1]): r[4] for r in records if r[2] != "-"}
            if any(words.get(o) not in (w, "passed over") for o, w in verdicts.items()):
                faults.append(f"extract: status words differ from test's: {words} {verdicts}")
        if len(archive) >= 3 and shown.returncode in (0, 1):
            selected = [e for e in entries if suite.valid_name(e["name"])]
            theirs = [stored_word(archive, e, w)
                      for e, w in zip(selected, unzub_words(shown.stdout.decode("utf-8", "replace"), selected))]
            ours = [verdicts.get(e["offset"]) for e in selected]
            if theirs != ours:
                faults.append(f"verdicts differ: unzub -d {theirs}, zubtool test {ours}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return [f"{name}: {f}" for f in faults]



def skip_windows_program():
    """zubtool.exe under wine: this script's runs are not yet adapted to a
    Windows program (CR LF, Windows paths); zubtool's unit tests and the
    installed zubtool.exe's check run there."""
    if len(sys.argv) > 1 and programs.windows(sys.argv[1]):
        runner.skip("a Windows program (this script is not adapted to one yet)")

def main(argv):
    global ZUBTOOL, UNZUB
    skip_windows_program()
    args = list(argv[1:])
    words = runner.word_option(args)
    ZUBTOOL, UNZUB, suite.MKZUB = (os.path.abspath(a) for a in args[:3])
    suite.UNZUB = UNZUB
    seen = set()
    cases = []
    for c in suite.all_cases(words):
        if c["archive"] not in seen:
            seen.add(c["archive"])
            cases.append((c["name"], c["archive"]))
    return runner.run_pool("zubtool_broken", cases, run_case, most=6)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
