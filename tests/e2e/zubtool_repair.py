#!/usr/bin/env python3
"""zubtool repair on the broken-archive suite and on made archives.

  zubtool_repair.py ZUBTOOL UNZUB MKZUB [-k WORD]

For each archive of the broken-archive suite (tests/regression: broken
headers, unusual code streams, a sample cut at every byte, seeded bit
flips), with and without --recovered:

- every entry that `zubtool test --scan` finds sound is in the output, its
  header and data byte for byte, in the same order;
- with --recovered every other entry with data is there too, and nothing
  else; the output's entries are exactly those the records call kept or
  recovered, at the offsets they give;
- `zubtool test` on the output is clean (status 0) and `unzub -l` lists it
  with status 0; where nothing can be kept no output is written;
- the records are valid, one per entry, and the status is 0 only for an
  archive that needed nothing.

Then on made archives: `unzub -d` writes from the output the bytes the
sound entries hold; the report of what changed; the output never written
over an input (the same path, a hard link, a symbolic link); a failed write
leaves the old file; usage errors.

Prints one line per failed case and "zubtool_repair: N passed, M failed".
"""
import os
import shutil
import signal
import resource
import subprocess
import sys
import tempfile

from zubtest import cases as runner, files, programs, records as schema
from zubtest.archives import HEADER_SIZE, crc16, writer
from zubtest.cases import check

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "regression"))
import broken_archives as suite  # noqa: E402

ZUBTOOL = UNZUB = None
TIMEOUT = 30
ENV = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
mkzub = None


def zubtool(args, **kw):
    kw.setdefault("timeout", TIMEOUT)
    return programs.run(ZUBTOOL, args, env=ENV, **kw)


def records(out):
    return [schema.parse_line(line) for line in out.decode("utf-8").split("\n")[:-1]]


def entries_of(path):
    """(offset, header and data bytes) of each entry the plain walk of
    `path` visits, by zubtool list --json."""
    data = files.read(path)
    listed = records(zubtool(["list", "--json", path]).stdout)
    return [(r["offset"], data[r["offset"]:r["offset"] + HEADER_SIZE + max(r["compressed_size"], 0)])
            for r in listed if r["type"] == "entry"]


def repair_faults(root, archive, recovered):
    faults = []
    path = os.path.join(root, "archive.zub")
    out = os.path.join(root, "fixed.zub")
    if os.path.exists(out):
        os.remove(out)
    args = ["repair", "--json", path, "-o", out] + (["--recovered"] if recovered else [])
    done = zubtool(args)
    tested = records(zubtool(["test", "--scan", "--json", path]).stdout)
    sound = [archive[r["offset"]:r["offset"] + HEADER_SIZE + r["compressed_size"]]
             for r in tested if r["type"] == "entry" and r["sound"]]
    got = records(done.stdout)
    report = [r for r in got if r["type"] == "entry"]
    if [r["offset"] for r in report] != [r["offset"] for r in tested if r["type"] == "entry"]:
        faults.append("not one record per entry the scan finds")
    if any(r["repair"] == "kept" and not r["sound"] for r in report):
        faults.append("an entry that is not sound kept as it was")
    if any(r["sound"] and r["repair"] == "dropped" for r in report):
        faults.append("a sound entry dropped")
    # A sound entry is copied byte for byte unless its data is not its own
    # alone (its stream runs on past its compressed size, or its size past
    # the end): then it is coded again.
    if any(r["sound"] and r["repair"] == "recovered" and "runs past" not in r["repair_note"] for r in report):
        faults.append("a sound entry coded again without saying why")
    if recovered and any(r["repair"] == "dropped" and not r["sound"] and r["status"] != "unknown method"
                         and "output" not in r.get("repair_note", "") and "holds" not in r.get("repair_note", "")
                         for r in report):
        faults.append(f"--recovered: an entry with data dropped: {[r for r in report if r['repair'] == 'dropped']}")
    saved = [r for r in report if r["repair"] in ("kept", "recovered")]
    if done.returncode == 0 and (len(saved) != len(report) or any(r["repair"] != "kept" for r in report)
                                 or not got[-1]["walk_clean"]):
        faults.append("status 0 for an archive that needed repair")
    if done.returncode not in (0, 1):
        faults.append(f"status {done.returncode}: {done.stderr[-200:]!r}")
    if not saved:
        if os.path.exists(out):
            faults.append("an output without entries")
        return faults
    if not os.path.exists(out):
        return faults + [f"no output: {done.stderr[-200:]!r}"]
    written = entries_of(out)
    if [o for o, _ in written] != [r["new_offset"] for r in saved]:
        faults.append(f"the output's entries at {[o for o, _ in written]}, the records say "
                      f"{[r['new_offset'] for r in saved]}")
    own = [r["offset"] for r in report if r["sound"] and r["repair"] == "kept"]
    kept = [b for (_, b), r in zip(written, saved) if r["repair"] == "kept" and r["sound"]]
    if kept != [archive[o:o + len(b)] for o, b in zip(own, kept)] or len(kept) != len(own):
        faults.append("a kept entry is not in the output byte for byte")
    if len(sound) != sum(1 for r in report if r["sound"]):
        faults.append("the report's sound entries are not those zubtool test --scan finds")
    for r in report:
        if r["sound"] and r["repair"] == "recovered":
            theirs = zubtool(["cat", "--offset", str(r["offset"]), path], stdout=subprocess.PIPE).stdout
            ours = zubtool(["cat", "--offset", str(r["new_offset"]), out], stdout=subprocess.PIPE).stdout
            if theirs != ours:
                faults.append(f"a sound entry coded again holds other bytes (offset {r['offset']})")
    test = zubtool(["test", "-q", out])
    if test.returncode != 0 or test.stdout:
        faults.append(f"zubtool test on the output: status {test.returncode} {test.stdout[:200]!r}")
    listed = programs.run(UNZUB, ["-l", out], env=ENV, timeout=TIMEOUT)
    if listed.returncode != 0:
        faults.append(f"unzub -l on the output: status {listed.returncode}")
    return faults


def run_case(case):
    name, archive = case
    root = tempfile.mkdtemp(prefix="zubtool-repair-")
    try:
        files.write(os.path.join(root, "archive.zub"), archive)
        faults = []
        for recovered in (False, True):
            try:
                faults += [("--recovered: " if recovered else "") + f for f in repair_faults(root, archive,
                                                                                            recovered)]
            except subprocess.TimeoutExpired:
                faults.append(f"did not end within {TIMEOUT}s")
        return [f"{name}: {f}" for f in faults]
    finally:
        shutil.rmtree(root, ignore_errors=True)


def made_archive(folder):
    text = b"The quick brown fox jumps over the lazy dog.\r\n" * 300
    files.write(os.path.join(folder, "text"), text)
    path = os.path.join(folder, "BROKEN.ZUB")
    mkzub(path,
          "--lzw", "GOOD.TXT", os.path.join(folder, "text"), "90", "--date", "1996", "6", "30", "12", "0", "0",
          "--attr", "0x21",
          "--lzw", "BAD.TXT", os.path.join(folder, "text"), "7", "--flip", "300",
          "--text", "CRC.TXT", "stored", "--crc", "0x1234",
          "--text", "LOST.TXT", "x" * 40, "--name-length", "200",
          "--text", "AFTER.TXT", "after")
    return path, text


def made_tests(folder):
    path, text = made_archive(folder)
    before = files.read(path)
    out = os.path.join(folder, "fixed.zub")
    done = zubtool(["repair", path, "-o", out, "--recovered", "--json"])
    check("made: status 1", done.returncode == 1, done.stderr)
    got = {r["name"]: r for r in records(done.stdout) if r["type"] == "entry"}
    check("made: kept, recovered", [got[n]["repair"] for n in ("GOOD.TXT", "BAD.TXT", "CRC.TXT", "AFTER.TXT")] ==
          ["kept", "recovered", "recovered", "kept"], got)
    check("made: AFTER.TXT found by the scan", got["AFTER.TXT"].get("found_by_scan") is True)
    check("made: the CRC-16 change reported", got["CRC.TXT"]["repair_note"] == f"CRC-16 1234 to {crc16(b'stored'):04X}",
          got["CRC.TXT"])
    check("made: standard error names what changed", b"BAD.TXT at offset" in done.stderr
          and b"recovered" in done.stderr, done.stderr)
    check("made: the input as it was", files.read(path) == before)
    dest = os.path.join(folder, "unzub")
    os.mkdir(dest)
    shown = programs.run(UNZUB, ["-d", out, "*.*", dest + "/"], input=b"A", env=ENV, timeout=TIMEOUT)
    check("made: unzub -d on the output: status 0", shown.returncode == 0, shown.stdout[-300:])
    check("made: unzub -d writes the sound entries' bytes",
          files.read(os.path.join(dest, "GOOD.TXT")) == text and files.read(os.path.join(dest, "AFTER.TXT")) ==
          b"after" and files.read(os.path.join(dest, "CRC.TXT")) == b"stored")
    check("made: the read-only attribute kept", not os.stat(os.path.join(dest, "GOOD.TXT")).st_mode & 0o222)
    plain = zubtool(["repair", path, "-o", os.path.join(folder, "plain.zub")])
    lines = plain.stdout.decode().split("\n")
    check("made: plain records", lines[0] == "archive\toffset\tname\tstatus\trepair\tnew_offset\tnote"
          and sum("\tdropped\t" in l for l in lines) == 2, lines)
    check("made: without --recovered the sound entries only",
          [b for _, b in entries_of(os.path.join(folder, "plain.zub"))] ==
          [b for _, b in entries_of(out) if b[22:30].startswith((b"GOOD", b"AFTER"))])


def never_over_an_input(folder):
    path, _ = made_archive(folder)
    before = files.read(path)
    os.link(path, os.path.join(folder, "hard.zub"))
    os.symlink(path, os.path.join(folder, "soft.zub"))
    for output in (path, os.path.join(folder, "hard.zub"), os.path.join(folder, "soft.zub"),
                   os.path.join(folder, ".", "BROKEN.ZUB")):
        done = zubtool(["repair", path, "-o", output])
        check(f"-o {os.path.basename(output)}: refused", done.returncode == 2 and b"never written over" in done.stderr,
              done.stderr)
    check("the input as it was", files.read(path) == before and os.path.islink(os.path.join(folder, "soft.zub")))


def whole_or_not_at_all(folder):
    path, _ = made_archive(folder)
    out = os.path.join(folder, "fixed.zub")
    files.write(out, b"the old file")

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
    done = subprocess.run(programs.command(ZUBTOOL) + ["repair", path, "-o", out], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=ENV, preexec_fn=limited, timeout=TIMEOUT)
    check("a failed write: status 3", done.returncode == 3, done.stderr)
    check("a failed write: the old file stays, no temporary name", files.read(out) == b"the old file"
          and files.temporary_names(folder) == [], os.listdir(folder))
    nothing = os.path.join(folder, "NOTHING.ZUB")
    mkzub(nothing, "--text", "BAD.TXT", "x", "--crc", "1")
    done = zubtool(["repair", nothing, "-o", os.path.join(folder, "none.zub")])
    check("nothing to keep: status 1, no output", done.returncode == 1
          and not os.path.exists(os.path.join(folder, "none.zub")) and b"no entry to keep" in done.stderr,
          done.stderr)


USAGE = [
    (["repair", "A.ZUB"], "needs -o OUT"),
    (["repair", "-o", "x.zub"], "needs one archive"),
    (["repair", "A.ZUB", "B.ZUB", "-o", "x.zub"], "needs one archive"),
    (["repair", "A.ZUB", "-o", "-"], "-o - is not taken"),
    (["repair", "A.ZUB", "-o", ""], "not empty"),
]


def usage(folder):
    for args, words in USAGE:
        done = zubtool(args, cwd=folder)
        line = done.stderr.decode()
        check(f"{args}: status 2, one line naming the help", done.returncode == 2 and line.count("\n") == 1
              and words in line and "zubtool repair --help" in line, line)
    helped = zubtool(["repair", "--help"])
    check("repair --help", helped.returncode == 0 and helped.stdout.startswith(b"usage: zubtool repair")
          and b"--recovered" in helped.stdout)
    check("nothing written", os.listdir(folder) == [])


def main(argv):
    global ZUBTOOL, UNZUB, mkzub
    if programs.windows(argv[1]):
        runner.skip("a Windows program (this script is not adapted to one yet)")
    args = list(argv[1:])
    words = runner.word_option(args)
    ZUBTOOL, UNZUB, suite.MKZUB = (os.path.abspath(a) for a in args[:3])
    suite.UNZUB = UNZUB
    mkzub = writer(suite.MKZUB)
    tmp = tempfile.mkdtemp(prefix="zubtool-repair-")
    try:
        for name, fn in (("made", made_tests), ("never over an input", never_over_an_input),
                         ("whole or not at all", whole_or_not_at_all), ("usage", usage)):
            if words and not any(w in name for w in words):
                continue
            runner.current = name
            fn(tempfile.mkdtemp(dir=tmp))
    finally:
        files.remove_tree(tmp)
    seen = set()
    cases = []
    for c in suite.all_cases(words):
        if c["archive"] not in seen:
            seen.add(c["archive"])
            cases.append((c["name"], c["archive"]))
    pooled = runner.run_pool("zubtool_repair", cases, run_case, most=6)
    return max(pooled, runner.summary("zubtool_repair (made archives)"))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
