#!/usr/bin/env python3
"""zubtool through the built program, the way a script uses it.

  zubtool_e2e.py ZUBTOOL UNZUB MKZUB FIXTURES [TEST...]

- list --json: every line parsed by json and compared with what the fixtures
  hold; the totals object; names of every byte 0x00 to 0xFF.
- list and test, plain: whole output against the golden files in zubtool/
  (standard output, standard error, exit status). ZUBTOOL_REGEN=1 writes
  them anew instead; read the diff before committing.
- cat: byte for byte against the original data, for stored and LZW13 entries,
  to a pipe and to a file; the same bytes as unzub -d for a damaged entry;
  not to a terminal unless --force.
- exit statuses for every case, several archives with a missing one in the
  middle, and no file written anywhere.
- the command line: the spellings of an option that must give one run
  (SPELLINGS), each command's help however asked for, and a usage error of
  each kind as one line naming the command's help (USAGE_ERRORS).

Prints one line per failed check and "zubtool_e2e: N passed, M failed".
"""
import json
import os
import pty
import random
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs, records as schema
from zubtest.archives import crc16, header, writer
from zubtest.cases import check

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zubtool_broken  # noqa: E402

ZUBTOOL = UNZUB = MKZUB = FIXTURES = None
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zubtool")
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")
TEST_HEADING = "archive\toffset\tname\tstatus"  # test's plain form, its first line


def run(args, cwd=None, stdin=b"", stdout=subprocess.PIPE):
    return subprocess.run(programs.command(ZUBTOOL) + args, input=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                          env=ENV, timeout=60)


mkzub = None  # writes an archive with MKZUB: mkzub(path, *items); bound in main()


def json_lines(out):
    """Every line of the output as a JSON object; raises when one is not."""
    text = out.decode("utf-8")  # strict: the output must be valid UTF-8
    assert text.endswith("\n") or text == ""
    return [schema.parse_line(line) for line in text.split("\n")[:-1]]


def dos(y, mo, d, h=0, mi=0, s=0):
    return ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s // 2)


# The glyphs of the code page 437 control bytes, as a screen shows them;
# 0x00 shows as a blank.
CONTROL_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def cp437_glyph(b):
    return CONTROL_GLYPHS[b] if b < 0x20 else "\u2302" if b == 0x7F else bytes([b]).decode("cp437")


D95, D96 = dos(1995, 12, 1, 8, 30), dos(1996, 6, 30, 12)

# ----------------------------------------------------------------- list --json

# The fixtures as tests/tools/mkfixtures.cpp writes them: per entry, the
# fields the JSON object must carry.
KNOWN = {
    "example.zub": [
        dict(offset=0, name="README.TXT", method=1, method_name="LZW13", original_size=12345, compressed_size=6789,
             crc=0x1A2B, dos_datetime=D96, datetime="1996-06-30T12:00:00", attributes=0x20,
             ratio=45.0, problems=[]),
        dict(offset=6823, name="SETUP.EXE", method=0, method_name="NONE", original_size=40960, compressed_size=40960,
             crc=0x00FF, dos_datetime=D95, datetime="1995-12-01T08:30:00", ratio=0.0, problems=[]),
    ],
    "stored.zub": [
        dict(name="A.TXT", original_size=7, compressed_size=7, crc=crc16(b"alpha\r\n"), problems=[]),
        dict(name="B.TXT", original_size=13, crc=crc16(b"bravo bravo\r\n"), dos_datetime=D96, problems=[]),
        dict(name="EMPTY.DAT", original_size=0, compressed_size=0, ratio=None, crc=0, problems=[]),
    ],
    "names.zub": [
        dict(name="A\u2190[2J.TXT", name_hex="411b5b324a2e545854", problems=["name not valid for extraction"]),
        dict(name="CAF\u00c9.TXT", name_hex="434146902e545854", problems=[]),
        dict(name="BELL\u2022.TXT", name_hex="42454c4c072e545854", problems=["name not valid for extraction"]),
        dict(name="", name_hex="", problems=["name not valid for extraction"]),
        dict(name="TWELVECHARS.", name_hex="5457454c56454348415253 2e".replace(" ", ""), problems=[]),
    ],
    "method2.zub": [
        dict(name="ODD.BIN", method=2, method_name="2", original_size=500, compressed_size=400, crc=0xBEEF,
             problems=["unknown method 2"]),
        dict(name="NEXT.TXT", method=0, problems=[]),
    ],
    "past_end.zub": [
        dict(offset=0, name="FIRST.TXT", problems=[]),
        dict(offset=41, name="PASTEND.BIN", original_size=5000, compressed_size=5000,
             problems=["data past the end of the archive"]),
    ],
    "sizes.zub": [
        dict(name="NEG.BIN", original_size=-5, compressed_size=0, ratio=None, problems=["negative original size"]),
        dict(name="ZERO.BIN", original_size=0, compressed_size=7, ratio=None, problems=[]),
        dict(name="BIG.BIN", original_size=123456789, compressed_size=23456789, ratio=81.0, crc=0xFFFF,
             problems=["data past the end of the archive"]),
    ],
    "dates.zub": [
        dict(name="ZERO.DAT", dos_datetime=0, datetime=None, datetime_valid=False),
        dict(name="Y2000.DAT", datetime="2000-01-01T00:00:00", datetime_valid=True),
        dict(name="Y2026.DAT", datetime="2026-12-20T20:15:00", datetime_valid=True),
        dict(name="Y2107.DAT", datetime="2107-12-31T23:59:58", datetime_valid=True),
        dict(name="MONTH13.DAT", dos_datetime=dos(1999, 13, 31), datetime=None, datetime_valid=False),
    ],
    "extract.zub": [
        dict(name="TEXT.TXT", method=1, key=0x5A, original_size=10690, problems=[]),
        dict(name="RO.TXT", method=0, attributes=0x21, problems=[]),
        dict(name="HIDDEN.SYS", method=1, key=0x11, attributes=0x06, problems=[]),
        dict(name="EMPTY.LZW", method=1, key=0x99, original_size=0, problems=[]),
        dict(name="EMPTY.DAT", method=0, original_size=0, problems=[]),
    ],
    "duplicate.zub": [dict(offset=0, name="SAME.TXT"), dict(offset=41, name="SAME.TXT")],
    "trailing.zub": [dict(name="ONLY.TXT", problems=[])],
    "bytes3.zub": [],
    "bytes33.zub": [],
}

# JSON gives the stored CRC-16 as every output shows it: four upper-case
# hexadecimal digits.
for _rows in KNOWN.values():
    for _row in _rows:
        if "crc" in _row:
            _row["crc"] = f"{_row['crc']:04X}"

# Archives whose walk ends at a damaged header: its offset and reason.
DAMAGED = {
    "damaged_namelen.zub": (["FIRST.TXT"], 41, "name length 200 (at most 12)."),
    "damaged_negative.zub": (["FIRST.TXT"], 41, "negative compressed size -40."),
    # An entry whose data would end past offset 2147483647 is listed, then the walk ends.
    "damaged_huge.zub": (["FIRST.TXT", "HUGE.BIN"], 41, "data would end past offset 2147483647."),
    "past_offset.zub": (["FIRST.TXT", "FAREND.TXT"], 41, "data would end past offset 2147483647."),
    "bytes0.zub": ([], 0, "fewer than 3 bytes, no archive."),
    "bytes1.zub": ([], 0, "fewer than 3 bytes, no archive."),
    "bytes2.zub": ([], 0, "fewer than 3 bytes, no archive."),
}

ENTRY_KEYS = {"type", "format", "archive", "offset", "name", "name_hex", "method", "method_name", "original_size",
              "compressed_size", "ratio", "crc", "key", "attributes", "dos_datetime", "datetime",
              "datetime_valid", "problems"}


def test_list_json_known_fields():
    for fixture in sorted(set(KNOWN) | set(DAMAGED)):
        path = os.path.join(FIXTURES, fixture)
        proc = run(["list", "--json", path])
        objects = json_lines(proc.stdout)
        entries = [o for o in objects if o["type"] == "entry"]
        summary = objects[-1]
        check(f"{fixture}: last object is the archive's", summary["type"] == "archive", summary)
        check(f"{fixture}: every object names the archive", all(o["archive"] == path for o in objects))
        for e in entries:
            check(f"{fixture}: entry keys", set(e) == ENTRY_KEYS, sorted(set(e) ^ ENTRY_KEYS))
            raw = bytes.fromhex(e["name_hex"])
            shown = "".join(cp437_glyph(b) for b in raw)
            check(f"{fixture}: name is the hex's code page 437 form", e["name"] == shown, (e["name"], raw))
        if fixture in DAMAGED:
            names, offset, reason = DAMAGED[fixture]
            check(f"{fixture}: entries before the damage", [e["name"] for e in entries] == names)
            damaged = [o for o in objects if o["type"] == "damaged_header"]
            check(f"{fixture}: one damaged header object", len(damaged) == 1 and damaged[0]["offset"] == offset
                  and (damaged[0]["reason"] == reason if reason else damaged[0]["reason"] != ""), damaged)
            check(f"{fixture}: walk not clean", summary["walk_clean"] is False
                  and summary["damaged_offset"] == offset, summary)
            check(f"{fixture}: status 1", proc.returncode == 1, proc.returncode)
        else:
            want = KNOWN[fixture]
            check(f"{fixture}: entry count", len(entries) == len(want), (len(entries), len(want)))
            for e, w in zip(entries, want):
                for k, v in w.items():
                    check(f"{fixture}: {w.get('name')} {k}", e[k] == v, (e[k], v))
            check(f"{fixture}: walk clean", summary["walk_clean"] is True and "damaged_offset" not in summary)
            problems = sum(1 for e in entries if e["problems"])
            check(f"{fixture}: status follows the problems", proc.returncode == (1 if problems else 0),
                  (proc.returncode, problems))
        check(f"{fixture}: totals", summary["entries"] == len(entries)
              and summary["original_size"] == sum(e["original_size"] for e in entries)
              and summary["compressed_size"] == sum(e["compressed_size"] for e in entries)
              and summary["entries_with_problems"] == sum(1 for e in entries if e["problems"]), summary)
        check(f"{fixture}: nothing on standard error", proc.stderr == b"", proc.stderr)


def test_too_short_archive_with_scan(tmp):
    """An archive of fewer than 3 bytes is no archive, also with --scan:
    each command that walks one says so in a damaged-header record, as
    without --scan, and ends with status 1."""
    for fixture in ("bytes0.zub", "bytes1.zub", "bytes2.zub"):
        path = os.path.join(FIXTURES, fixture)
        for command in (["list"], ["test"], ["extract", "-C", tmp]):
            for scan in ([], ["--scan"]):
                label = f"{fixture}: {command[0]} {' '.join(scan)}"
                proc = run(command + scan + ["--json", path])
                damaged = [o for o in json_lines(proc.stdout) if o["type"] == "damaged_header"]
                check(f"{label}: one damaged header record", len(damaged) == 1 and damaged[0]["offset"] == 0
                      and damaged[0]["reason"] == "fewer than 3 bytes, no archive.", damaged)
                check(f"{label}: status 1", proc.returncode == 1, proc.returncode)
    check("nothing extracted", os.listdir(tmp) == [], os.listdir(tmp))


def test_every_name_byte(tmp):
    """Names holding each byte 0x00 to 0xFF, alone, inside and at the end,
    stay valid JSON Lines, keep their bytes in hex, and never break a
    tab-separated line."""
    names = []
    for b in range(256):
        names += [bytes([b]), b"A" + bytes([b]) + b".TXT", b"NAME.T" + bytes([b]) + b"\xff\x00\x22\x5c\x0a"]
    archive = b"".join(header(n, 0, 1, crc=crc16(b"x")) + b"x" for n in names)
    path = os.path.join(tmp, "bytes.zub")
    with open(path, "wb") as f:
        f.write(archive)
    proc = run(["list", "--json", path])
    objects = json_lines(proc.stdout)
    entries = [o for o in objects if o["type"] == "entry"]
    check("one object per name", [bytes.fromhex(e["name_hex"]) for e in entries] == names)
    check("totals", objects[-1]["entries"] == len(names) and objects[-1]["walk_clean"] is True)
    for line in proc.stdout.split(b"\n")[:-1]:
        if any(c < 0x20 or c == 0x7F for c in line):
            check("no control byte in a JSON line", False, line)
            break
    plain = run(["list", path])
    lines = plain.stdout.decode("utf-8").split("\n")
    check("plain: heading, one line per name, final line end", len(lines) == len(names) + 2 and lines[-1] == "")
    check("plain: eleven fields on every line", all(len(l.split("\t")) == 11 for l in lines[:-1]))
    tested = run(["test", path])
    lines = tested.stdout.decode("utf-8").split("\n")
    check("test: the heading first", lines[0] == TEST_HEADING, lines[0])
    lines = lines[1:]
    check("test: one line per name and the summary", len(lines) == len(names) + 2
          and all(len(l.split("\t")) == 4 for l in lines[:-1]))
    check("test: every entry done", all(l.endswith("\tdone") for l in lines[:-2]) and tested.returncode == 0,
          tested.returncode)


def test_json_archive_path_escaped(tmp):
    odd = os.path.join(tmp, "tab\there\"quote\\back\nline\x01\xe9.zub".encode("utf-8", "surrogateescape")
                       .decode("utf-8", "surrogateescape"))
    shutil.copy(os.path.join(FIXTURES, "stored.zub"), odd)
    proc = run(["list", "--json", odd])
    objects = json_lines(proc.stdout)
    check("odd archive path parsed back", all(o["archive"] == odd for o in objects), objects[:1])
    plain = run(["list", odd]).stdout.decode("utf-8").split("\n")
    check("plain: odd path keeps eleven fields", all(len(l.split("\t")) == 11 for l in plain[:-1]), plain[:2])
    check("plain: control bytes shown as \\xHH", plain[1].startswith(
        odd.replace("\t", "\\x09").replace("\n", "\\x0a").replace("\x01", "\\x01")), plain[1])
    # A path that is no valid UTF-8 still gives valid JSON.
    raw = os.path.join(os.fsencode(tmp), b"bad\xff\xfe.zub")
    shutil.copy(os.path.join(FIXTURES, "stored.zub"), raw)
    proc = subprocess.run(programs.command(ZUBTOOL) + ["list", "--json", raw], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    objects = json_lines(proc.stdout)
    check("invalid UTF-8 path gives U+FFFD", objects[0]["archive"].endswith("bad\ufffd\ufffd.zub"), objects[0])


# -------------------------------------------------------------------- golden

GOLDEN_CASES = [
    ("list_fixtures", ["list", "example.zub", "stored.zub", "names.zub", "method2.zub", "dates.zub"]),
    ("list_damaged", ["list", "damaged_namelen.zub", "damaged_negative.zub", "bytes0.zub",
                      "bytes3.zub", "past_end.zub", "sizes.zub", "sizes_max.zub"]),
    ("list_missing_middle", ["list", "stored.zub", "missing.zub", "extract.zub"]),
    ("list_json_fixtures", ["list", "--json", "example.zub", "names.zub", "damaged_namelen.zub"]),
    # The catalogue in one pass: every field, the verdict and a digest (CRC-32,
    # which needs no library: the other digests are zubtool_collections').
    ("list_json_hash", ["list", "--json", "--hash", "crc32", "stored.zub", "method2.zub", "extract_damaged.zub"]),
    ("test_json_hash", ["test", "--json", "--hash", "crc32", "stored.zub", "method2.zub", "past_end.zub"]),
    ("list_hash", ["list", "--hash", "crc32", "stored.zub", "method2.zub", "extract_damaged.zub"]),
    ("test_extract", ["test", "extract.zub", "extract_damaged.zub", "method2.zub", "over150.zub"]),
    ("test_damaged", ["test", "damaged_namelen.zub", "bytes2.zub", "bytes33.zub",
                      "past_end.zub", "sizes.zub", "trailing.zub", "duplicate.zub"]),
    ("test_quiet", ["test", "--quiet", "stored.zub", "extract_damaged.zub", "missing.zub", "damaged_negative.zub",
                    "extract.zub"]),
    ("test_quiet_sound", ["test", "--quiet", "stored.zub", "extract.zub", "trailing.zub"]),
    ("list_past_offset", ["list", "past_offset.zub", "damaged_huge.zub"]),
    ("test_past_offset", ["test", "past_offset.zub", "damaged_huge.zub", "code_ahead.zub"]),
    ("usage_none", []),
    ("usage_unknown_command", ["unpack", "stored.zub"]),
    ("usage_unknown_option", ["list", "--jsn", "stored.zub"]),
    ("usage_list_no_archive", ["list", "--json"]),
    ("usage_cat_one_operand", ["cat", "stored.zub"]),
    ("usage_cat_empty_name", ["cat", "stored.zub", ""]),
    ("usage_missing_value", ["extract", "stored.zub", "--overwrite"]),
    ("usage_flag_with_value", ["list", "--json=yes", "stored.zub"]),
    ("usage_unknown_letter", ["extract", "-x", "stored.zub"]),
    ("usage_option_before_command", ["-q", "test", "stored.zub"]),
    ("usage_bad_overwrite", ["extract", "--overwrite", "sometimes", "stored.zub"]),
    ("help", ["--help"]),
    ("help_short", ["-h"]),
    ("help_after_command", ["cat", "--help"]),
    ("help_list", ["list", "-h"]),
    ("help_test", ["test", "--help", "stored.zub"]),
    ("help_extract", ["extract", "-h"]),
    ("help_identify", ["identify", "--help"]),
    ("test_quiet_letter", ["test", "-q", "stored.zub", "extract_damaged.zub"]),
    ("list_after_double_dash", ["list", "--", "stored.zub"]),
]


def golden_text(proc):
    return (proc.stdout.decode("utf-8", "replace") + f"--- exit status {proc.returncode} ---\n"
            + "--- standard error ---\n" + proc.stderr.decode("utf-8", "replace"))


def test_golden():
    regen = os.environ.get("ZUBTOOL_REGEN") == "1"
    for name, args in GOLDEN_CASES:
        proc = run(args, cwd=FIXTURES)
        got = golden_text(proc)
        path = os.path.join(GOLDEN, name + ".out")
        if regen:
            with open(path, "w", encoding="utf-8") as f:
                f.write(got)
            continue
        with open(path, encoding="utf-8") as f:
            want = f.read()
        if not check(f"golden {name}", got == want):
            import difflib
            print("".join(difflib.unified_diff(want.splitlines(True), got.splitlines(True), "want", "got")))


def test_schema_refuses_wrong_records():
    """The records' checker is no rubber stamp: each record zubtool gives
    passes, and each change to one that the schema rules out is refused."""
    listed = json_lines(run(["list", "--json", "--hash", "crc32", os.path.join(FIXTURES, "stored.zub")]).stdout)
    entry, summary = listed[0], listed[-1]
    tested = json_lines(run(["test", "--json", os.path.join(FIXTURES, "stored.zub")]).stdout)[0]
    changes = [
        ("format 1", entry, {"format": 1}),
        ("crc as a number", entry, {"crc": 0xD843}),
        ("crc in lower case", entry, {"crc": "d843"}),
        ("crc_hex, gone", entry, {"crc_hex": "D843"}),
        ("a field of no record", entry, {"date_time": [1995, 12, 1, 8, 30, 0]}),
        ("no name", entry, {"name": None}),
        ("a name_hex of odd length", entry, {"name_hex": "412"}),
        ("crc32 in upper case", entry, {"crc32": "D4B55E69"}),
        ("crc32 of seven digits", entry, {"crc32": "d4b55e6"}),
        ("status without sound", tested, {"sound": None}),
        ("sound as text", tested, {"sound": "true"}),
        ("a datetime with a zone", entry, {"datetime": "1995-12-01T08:30:00Z"}),
        ("a negative offset", entry, {"offset": -1}),
        ("an unknown type", entry, {"type": "member"}),
        ("not_sound without sound", summary, {"sound": None}),
        ("entries_with_problems as not_sound's name", summary, {"entries_with_problems": None, "x": 0}),
        ("an error's reason of no word", {"type": "error", "format": 2, "archive": "a", "offset": None,
                                           "reason": "gone", "failure": 2}, {}),
    ]
    for what, record, change in changes:
        changed = {k: v for k, v in {**record, **change}.items() if v is not None}
        try:
            schema.check(changed)
        except schema.RecordError:
            check(f"schema: {what}: refused", True)
        else:
            check(f"schema: {what}: refused", False, changed)
    check("schema: the records as given pass", all(schema.errors(r) == [] for r in (entry, summary, tested)))


def test_version():
    proc = run(["--version"])
    text = proc.stdout.decode()
    check("--version: name, version and build date", text.startswith("zubtool 3.0.0 (built ")
          and text.endswith(")\n") and text.count("\n") == 1, text)
    check("--version: status 0, nothing on standard error", proc.returncode == 0 and proc.stderr == b"")


# --------------------------------------------------------- the command line

# Spellings of one command line: each row's runs must give the same standard
# output, standard error and status. Each run has a fresh working folder;
# {f} is the fixtures' folder.
SPELLINGS = [
    ("-C DIR, -CDIR, after the archive, --overwrite=never",
     [["extract", "-C", "out", "{f}/stored.zub"], ["extract", "-Cout", "{f}/stored.zub"],
      ["extract", "{f}/stored.zub", "-C", "out"], ["extract", "--overwrite=never", "-Cout", "{f}/stored.zub"]]),
    ("--overwrite VALUE and --overwrite=VALUE",
     [["extract", "--overwrite", "always", "-C", "o", "{f}/stored.zub"],
      ["extract", "--overwrite=always", "-C", "o", "{f}/stored.zub"],
      ["extract", "--over=always", "-C", "o", "{f}/stored.zub"]]),
    ("-q, --quiet, a prefix of it, before and after --",
     [["test", "-q", "{f}/extract_damaged.zub", "{f}/stored.zub"],
      ["test", "--quiet", "{f}/extract_damaged.zub", "{f}/stored.zub"],
      ["test", "--qu", "{f}/extract_damaged.zub", "{f}/stored.zub"],
      ["test", "{f}/extract_damaged.zub", "-q", "--", "{f}/stored.zub"]]),
    ("--hash VALUE and --hash=VALUE",
     [["list", "--hash", "crc32", "{f}/stored.zub"], ["list", "--hash=crc32", "{f}/stored.zub"]]),
    ("--offset N and --offset=N",
     [["cat", "--offset", "41", "{f}/stored.zub"], ["cat", "--offset=41", "{f}/stored.zub"]]),
    ("--json and a prefix of it, identify",
     [["identify", "--json", "{f}/stored.zub"], ["identify", "--js", "{f}/stored.zub"]]),
]


def test_option_spellings(tmp):
    for what, lines in SPELLINGS:
        got = []
        for args in lines:
            cwd = os.path.join(tmp, f"{len(os.listdir(tmp))}")
            os.mkdir(cwd)
            proc = run([a.replace("{f}", FIXTURES) for a in args], cwd=cwd)
            got.append((proc.stdout, proc.stderr, proc.returncode, sorted(os.listdir(cwd))))
        check(f"{what}: the same output, messages, status and files", all(g == got[0] for g in got), got)
        check(f"{what}: no usage error", got[0][2] != 2, got[0])
    # Options after the archives are read so whatever POSIXLY_CORRECT says.
    args = ["test", os.path.join(FIXTURES, "stored.zub"), "-q", os.path.join(FIXTURES, "extract_damaged.zub")]
    plain = run(args)
    strict = subprocess.run(programs.command(ZUBTOOL) + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=dict(ENV, POSIXLY_CORRECT="1"), timeout=60)
    check("POSIXLY_CORRECT: options after an archive still options",
          (strict.stdout, strict.stderr, strict.returncode) == (plain.stdout, plain.stderr, plain.returncode)
          and plain.returncode == 1 and b"done" not in plain.stdout, (strict, plain))


COMMAND_NAMES = ["list", "test", "extract", "cat", "identify"]


def test_command_help():
    """Each command's help, however asked for: its own usage first, on
    standard output, status 0, the same for -h, --help and --help among
    operands and other options."""
    archive = os.path.join(FIXTURES, "stored.zub")
    for command in COMMAND_NAMES:
        runs = [run([command, "-h"]), run([command, "--help"]), run([command, archive, "--help"]),
                run([command, "--json" if command != "cat" else "--force", "-h", archive])]
        first = runs[0]
        check(f"{command} -h: its own usage first", first.stdout.startswith(f"usage: zubtool {command} ".encode()),
              first.stdout[:80])
        check(f"{command} -h: names no other command", all(f"zubtool {other} ".encode() not in first.stdout
                                                            for other in COMMAND_NAMES if other != command))
        check(f"{command}: every way of asking gives the same help, status 0, nothing on standard error",
              all((r.stdout, r.stderr, r.returncode) == (first.stdout, b"", 0) for r in runs),
              [(r.returncode, r.stderr) for r in runs])
    for args in (["-h"], ["--help"]):
        proc = run(args)
        check(f"zubtool {args[0]}: every command's usage", proc.returncode == 0 and all(
            f"zubtool {c} ".encode() in proc.stdout for c in COMMAND_NAMES), proc.stdout[:200])


# A usage error of each kind, for each command: one line on standard error
# that names the command and its help, nothing on standard output, status 2.
USAGE_ERRORS = [
    (["list", "--jsn", "a.zub"], "list"),
    (["list", "-x", "a.zub"], "list"),
    (["list", "--json=1", "a.zub"], "list"),
    (["list", "--hash"], "list"),
    (["list", "--null", "a.zub"], "list"),
    (["list"], "list"),
    (["test", "--force", "a.zub"], "test"),
    (["test", "-C", "d", "a.zub"], "test"),
    (["test", "--files-from"], "test"),
    (["extract", "-C"], "extract"),
    (["extract", "--overwrite=sometimes", "a.zub"], "extract"),
    (["extract", "-q", "a.zub"], "extract"),
    (["cat", "a.zub"], "cat"),
    (["cat", "--offset", "x", "a.zub"], "cat"),
    (["cat", "--offset", "1", "a.zub", "A.TXT"], "cat"),
    (["cat", "--json", "a.zub", "A.TXT"], "cat"),
    (["identify", "--scan", "a.zub"], "identify"),
    (["identify"], "identify"),
    ([], None),
    (["unpack", "a.zub"], None),
    (["--jsn"], None),
]


def test_usage_errors():
    import re
    for args, command in USAGE_ERRORS:
        proc = run(args, cwd=FIXTURES)
        where = f"zubtool {command} --help" if command else "zubtool --help"
        lead = f"zubtool: {command}: " if command else "zubtool: "
        err = proc.stderr.decode("utf-8", "replace")
        check(f"{args}: status 2, nothing on standard output", proc.returncode == 2 and proc.stdout == b"",
              (proc.returncode, proc.stdout))
        check(f"{args}: one line naming the command and its help", err.count("\n") == 1 and err.startswith(lead)
              and re.fullmatch(r".+ \(see '" + re.escape(where) + r"'\)\n", err) is not None, err)


# ----------------------------------------------------------------------- cat


def cat_archive(tmp):
    rng = random.Random(7)
    binary = bytes(rng.randrange(256) for _ in range(100_000))  # three copy blocks
    text = b"".join(b"line %d of the text, with some words repeated\r\n" % (i % 97) for i in range(6000))
    files = {}
    for name, data in (("bin", binary), ("text", text), ("empty", b""), ("tiny", b"x")):
        files[name] = os.path.join(tmp, name)
        with open(files[name], "wb") as f:
            f.write(data)
    path = os.path.join(tmp, "cat.zub")
    mkzub(path, "--stored", "DATA.BIN", files["bin"], "--lzw", "TEXT.TXT", files["text"], 0xA5,
          "--lzw", "BINARY.LZW", files["bin"], 0, "--stored", "EMPTY.DAT", files["empty"],
          "--lzw", "EMPTY.LZW", files["empty"], 7, "--lzw", "TINY.LZW", files["tiny"], 255,
          "--stored", "DATA.BIN", files["tiny"],
          "--lzw", "BAD.TXT", files["text"], 0x11, "--crc", crc16(text) ^ 0x0101,
          "--lzw", "FLIP.TXT", files["text"], 0x11, "--flip", 300,
          "--stored", "SHORT.DAT", files["bin"], "--original", 100_001,
          "--stored", "ODD.BIN", files["tiny"], "--method", 9)
    return path, {"DATA.BIN": binary, "TEXT.TXT": text, "BINARY.LZW": binary, "EMPTY.DAT": b"",
                  "EMPTY.LZW": b"", "TINY.LZW": b"x"}


def test_cat_bytes(tmp):
    path, want = cat_archive(tmp)
    for name, data in want.items():
        proc = run(["cat", path, name])
        check(f"cat {name} to a pipe: bytes", proc.stdout == data, (len(proc.stdout), len(data)))
        check(f"cat {name} to a pipe: status 0, no message", proc.returncode == 0 and proc.stderr == b"",
              (proc.returncode, proc.stderr))
        out = os.path.join(tmp, "out.bin")
        with open(out, "wb") as f:
            proc = run(["cat", path, name], stdout=f)
        with open(out, "rb") as f:
            check(f"cat {name} to a file: bytes", f.read() == data)
        check(f"cat {name} to a file: status 0", proc.returncode == 0 and proc.stderr == b"")
    # Names compared as unzub compares them: letter case, masks, first match.
    for mask, name in (("data.bin", "DATA.BIN"), ("*.TXT", "TEXT.TXT"), ("*.lzw", "BINARY.LZW"),
                       ("T?NY.*", "TINY.LZW"), ("*.*", "DATA.BIN"), ("E*.*", "EMPTY.DAT")):
        proc = run(["cat", path, mask])
        check(f"cat {mask!r} selects {name}", proc.stdout == want[name] and proc.returncode == 0)


def test_cat_damaged(tmp):
    path, _ = cat_archive(tmp)
    out = os.path.join(tmp, "out")
    os.mkdir(out)
    subprocess.run(programs.command(UNZUB) + ["-d", path, "*.*", out + "/"], input=b"A", stdout=subprocess.PIPE, env=ENV, check=False)
    # The bit flipped in FLIP.TXT makes a code above the table: only its
    # CRC-16 tells, and the bytes after it come out wrong.
    for name, word, status in (("BAD.TXT", "CRC error", 1), ("FLIP.TXT", "CRC error", 1),
                               ("SHORT.DAT", "damaged data", 1)):
        proc = run(["cat", path, name])
        with open(os.path.join(out, name), "rb") as f:
            extracted = f.read()
        check(f"cat {name}: the bytes unzub -d writes", proc.stdout == extracted, (len(proc.stdout), len(extracted)))
        check(f"cat {name}: status {status}", proc.returncode == status, proc.returncode)
        check(f"cat {name}: the problem on standard error", proc.stderr.decode().endswith(f": {word}\n")
              and name in proc.stderr.decode(), proc.stderr)
    proc = run(["cat", path, "ODD.BIN"])
    check("cat of an unknown method: nothing written, status 1",
          proc.stdout == b"" and proc.returncode == 1 and proc.stderr.decode().endswith(": unknown method\n"),
          (proc.returncode, proc.stderr))


def test_cat_statuses(tmp):
    path, _ = cat_archive(tmp)
    cases = [
        ("no match", [path, "NOTHERE.TXT"], 4, "no entry matches NOTHERE.TXT"),
        ("missing archive", [os.path.join(tmp, "missing.zub"), "A"], 3, "cannot be opened"),
        ("a directory", [tmp, "A"], 3, "cannot be opened"),
        ("name behind a damaged header", [os.path.join(FIXTURES, "damaged_namelen.zub"), "LAST.TXT"], 1,
         "no entry before it matches LAST.TXT"),
        ("an archive under 3 bytes", [os.path.join(FIXTURES, "bytes1.zub"), "A"], 1, "fewer than 3 bytes"),
        ("found before a damaged header", [os.path.join(FIXTURES, "damaged_namelen.zub"), "FIRST.TXT"], 0, None),
    ]
    for what, args, status, text in cases:
        proc = run(["cat"] + args)
        check(f"cat, {what}: status {status}", proc.returncode == status, (proc.returncode, proc.stderr))
        if text is None:
            check(f"cat, {what}: bytes", proc.stdout == b"first\r\n" and proc.stderr == b"")
        else:
            check(f"cat, {what}: message", text in proc.stderr.decode() and proc.stdout == b"", proc.stderr)
    # The glyph a listing shows for a name byte selects that entry.
    proc = run(["cat", os.path.join(FIXTURES, "names.zub"), "CAF\u00c9.TXT"])
    check("cat by the name as listed (code page 437 glyph)", proc.stdout == b"cafe\r\n" and proc.returncode == 0)


def test_cat_terminal(tmp):
    path, want = cat_archive(tmp)
    for force in (False, True):
        master, slave = pty.openpty()
        try:
            proc = subprocess.run(programs.command(ZUBTOOL) + ["cat"] + (["--force"] if force else []) + [path, "TINY.LZW"],
                                  stdout=slave, stderr=subprocess.PIPE, env=ENV, timeout=30)
            os.close(slave)
            slave = -1
            got = b""
            try:
                while True:
                    chunk = os.read(master, 4096)
                    if not chunk:
                        break
                    got += chunk
            except OSError:
                pass
        finally:
            if slave >= 0:
                os.close(slave)
            os.close(master)
        if force:
            check("cat --force to a terminal: written", got == b"x" and proc.returncode == 0, (got, proc.returncode))
        else:
            check("cat to a terminal: refused with status 2", got == b"" and proc.returncode == 2
                  and b"--force" in proc.stderr, (got, proc.returncode, proc.stderr))


# ------------------------------------------------------------ several archives


def test_many_archives_missing_middle(tmp):
    names = [os.path.join(FIXTURES, "stored.zub"), os.path.join(tmp, "gone.zub"), tmp,
             os.path.join(FIXTURES, "extract.zub")]
    proc = run(["test"] + names)
    lines = proc.stdout.decode().split("\n")[1:-1]  # after the heading
    check("test: the first archive's lines", [l.split("\t")[0] for l in lines[:4]] == [names[0]] * 4, lines)
    check("test: an error record for each archive that cannot be opened",
          lines[4:6] == [names[1] + "\t-\t-\terror: missing (failure 2)",
                         names[2] + "\t-\t-\terror: not-a-file (failure 5)"], lines[4:6])
    check("test: the last archive's lines after the missing ones",
          [l.split("\t")[0] for l in lines[6:]] == [names[3]] * 6, lines)
    err = proc.stderr.decode().split("\n")
    check("test: each unreadable archive on standard error", len(err) == 3 and names[1] in err[0]
          and names[2] in err[1], err)
    check("test: status 3", proc.returncode == 3, proc.returncode)
    proc = run(["list", "--json"] + names)
    objects = json_lines(proc.stdout)
    check("list --json: totals of the two readable archives",
          [o["archive"] for o in objects if o["type"] == "archive"] == [names[0], names[3]])
    check("list --json: status 3", proc.returncode == 3)
    # Damage and a missing archive: the missing one decides.
    proc = run(["test", "--quiet", os.path.join(FIXTURES, "extract_damaged.zub"), names[1]])
    check("damage and a missing archive: status 3", proc.returncode == 3)
    proc = run(["test", "--quiet", os.path.join(FIXTURES, "extract_damaged.zub"), names[0]])
    check("damage in one of two: status 1", proc.returncode == 1)
    # An archive that cannot be positioned (a pipe).
    with open(os.path.join(FIXTURES, "stored.zub"), "rb") as f:
        data = f.read()
    proc = subprocess.run(programs.command(ZUBTOOL) + ["test", "/dev/stdin", names[0]], input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=ENV, timeout=30)
    check("a pipe as archive: reported, the next still done, status 3", proc.returncode == 3
          and b"/dev/stdin: cannot be read" in proc.stderr and proc.stdout.decode().count(names[0]) == 4,
          (proc.returncode, proc.stderr, proc.stdout))


def unreadable_first_archives(tmp):
    """Files whose first bytes cannot be read as an archive's, each with the
    tail of its message: (what, path, message tail)."""
    kinds = []
    if sys.platform.startswith("linux") and os.path.exists("/proc/self/mem"):
        # A regular file whose first read fails (EIO: failure 162).
        kinds.append(("a read failure at offset 0", "/proc/self/mem", b"cannot be read: failure 162 at offset 0"))
    fifo = os.path.join(tmp, "fifo.zub")
    os.mkfifo(fifo)
    not_regular = b"cannot be read: not a regular file, so it cannot be positioned"
    kinds.append(("a FIFO without a writer", fifo, not_regular))
    for device in ("/dev/null", "/dev/zero"):
        if os.path.exists(device):
            kinds.append((device, device, not_regular))
    return kinds


def test_unreadable_first_archive(tmp):
    """A file that cannot be read as an archive from its first byte on is
    that archive's failure: one message with its path on standard error,
    status 3, an error record on standard output in place of its records,
    and the next archive listed or tested in full. A FIFO without a writer
    is never waited on (the runs have a time limit)."""
    good = os.path.join(FIXTURES, "stored.zub")
    for what, path, tail in unreadable_first_archives(tmp):
        for command in (["list"], ["list", "--json"], ["test"], ["test", "--quiet"]):
            alone = subprocess.run(programs.command(ZUBTOOL) + command + [good], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=ENV, timeout=30)
            proc = subprocess.run(programs.command(ZUBTOOL) + command + [path, good], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=ENV, timeout=30)
            check(f"{what}, {command}: status 3", proc.returncode == 3, proc.returncode)
            check(f"{what}, {command}: one message naming it", proc.stderr == b"zubtool: " + os.fsencode(path) + b": "
                  + tail + b"\n", proc.stderr)
            # The plain forms' heading stands before the error record.
            plain = command in (["list"], ["test"])
            first, rest = proc.stdout.split(b"\n", 1) if plain else (b"", proc.stdout)
            record, rest = rest.split(b"\n", 1)
            if plain:
                rest = first + b"\n" + rest
            if "--json" in command:
                o = schema.parse_line(record)
                ok = o["type"] == "error" and o["archive"] == path and o["reason"] in ("unreadable", "not-positionable")
            else:
                ok = record.startswith(os.fsencode(path) + b"\t0\t-\t") and b"\terror: " in record
            check(f"{what}, {command}: an error record first", ok, record)
            check(f"{what}, {command}: the next archive in full", rest == alone.stdout
                  and alone.returncode == 0, (proc.stdout, alone.stdout))
        proc = subprocess.run(programs.command(ZUBTOOL) + ["cat", path, "A.TXT"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=ENV, timeout=30)
        check(f"{what}, cat: status 3, the message, nothing written", proc.returncode == 3 and proc.stdout == b""
              and proc.stderr == b"zubtool: " + os.fsencode(path) + b": " + tail + b"\n",
              (proc.returncode, proc.stdout, proc.stderr))


def test_c1_controls_in_paths(tmp):
    """C1 control characters (U+0080 to U+009F; U+009B is CSI and U+009D OSC
    to a terminal) in an archive's path never reach the output raw: in text
    as \\xHH for each of their bytes, in JSON as \\u00HH. A lone byte 0x9B
    (CSI to an 8-bit terminal) is escaped as \\x9b."""
    stored = os.path.join(FIXTURES, "stored.zub")
    paths = [
        # (path as bytes, as a text field shows it, as JSON writes it, as
        # JSON reads back)
        (b"csi\xc2\x9b2J.zub", b"csi\\xc2\\x9b2J.zub", b"csi\\u009b2J.zub", "csi\u009b2J.zub"),
        (b"c1\xc2\x80\xc2\x85\xc2\x9d\xc2\x9f.zub", b"c1\\xc2\\x80\\xc2\\x85\\xc2\\x9d\\xc2\\x9f.zub",
         b"c1\\u0080\\u0085\\u009d\\u009f.zub", "c1\u0080\u0085\u009d\u009f.zub"),
        (b"lone\x9b2J.zub", b"lone\\x9b2J.zub", b"lone\\ufffd2J.zub", "lone\ufffd2J.zub"),
    ]
    def no_c1(out):
        text = out.decode("utf-8")  # strict: a lone byte 0x9B fails here
        return not any(0x80 <= ord(c) <= 0x9F for c in text)

    for raw, shown, json_form, parsed in paths:
        path = os.path.join(os.fsencode(tmp), raw)
        shutil.copy(stored, path)
        prefix = os.fsencode(tmp) + b"/"
        lst = subprocess.run(programs.command(ZUBTOOL) + ["list", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=ENV, timeout=30)
        lines = lst.stdout.split(b"\n")[1:-1]
        check(f"{raw}: list shows the path escaped", len(lines) == 3
              and all(l.split(b"\t")[0] == prefix + shown for l in lines) and no_c1(lst.stdout), lst.stdout)
        tested = subprocess.run(programs.command(ZUBTOOL) + ["test", path], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=ENV, timeout=30)
        lines = tested.stdout.split(b"\n")[1:-1]  # after the heading
        check(f"{raw}: test shows the path escaped", len(lines) == 4
              and all(l.split(b"\t")[0] == prefix + shown for l in lines) and no_c1(tested.stdout), tested.stdout)
        js = subprocess.run(programs.command(ZUBTOOL) + ["list", "--json", path], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=ENV, timeout=30)
        check(f"{raw}: JSON holds the path escaped", js.stdout.count(b'"archive":"' + prefix + json_form + b'"') == 4
              and no_c1(js.stdout) and all(o["archive"] == os.fsdecode(prefix) + parsed for o in json_lines(js.stdout)),
              js.stdout)
        # Messages: no entry matches (the name escaped too), and a path that
        # names nothing.
        cat = subprocess.run(programs.command(ZUBTOOL) + ["cat", path, b"X\xc2\x9b"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=ENV, timeout=30)
        check(f"{raw}: cat's message escaped", cat.returncode == 4 and cat.stderr == b"zubtool: " + prefix + shown
              + b": no entry matches X\\xc2\\x9b\n", cat.stderr)
        gone = path + b".gone"
        missing = subprocess.run(programs.command(ZUBTOOL) + ["test", gone], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=ENV, timeout=30)
        check(f"{raw}: a missing archive's message escaped", missing.returncode == 3 and missing.stderr
              == b"zubtool: " + prefix + shown + b".gone: cannot be opened: missing (failure 2)\n",
              missing.stderr)
        check(f"{raw}: a missing archive's record escaped the same way", missing.stdout
              == TEST_HEADING.encode() + b"\n" + prefix + shown + b".gone\t-\t-\terror: missing (failure 2)\n",
              missing.stdout)


def test_output_failures():
    """Standard output that refuses the data: status 3 and a message, for
    each command."""
    stored = os.path.join(FIXTURES, "stored.zub")
    coded = os.path.join(FIXTURES, "extract.zub")
    for args in (["list", stored], ["list", "--json", stored], ["test", stored],
                 ["cat", "--force", coded, "TEXT.TXT"], ["cat", "--force", stored, "A.TXT"]):
        closed = subprocess.run(programs.command(ZUBTOOL) + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=ENV,
                                timeout=30, preexec_fn=lambda: os.close(1))
        check(f"{args}: closed standard output gives status 3", closed.returncode == 3
              and b"standard output" in closed.stderr, (closed.returncode, closed.stderr))
        if os.path.exists("/dev/full"):
            with open("/dev/full", "wb") as full:
                proc = subprocess.run(programs.command(ZUBTOOL) + args, stdout=full, stderr=subprocess.PIPE, env=ENV, timeout=30)
            check(f"{args}: a full device gives status 3", proc.returncode == 3
                  and b"standard output" in proc.stderr, (proc.returncode, proc.stderr))


def test_writes_nothing(tmp):
    work = os.path.join(tmp, "work")
    os.mkdir(work)
    shutil.copy(os.path.join(FIXTURES, "extract.zub"), work)
    for args in (["test", "extract.zub"], ["list", "extract.zub"], ["list", "--json", "extract.zub"]):
        run(args, cwd=work)
    check("no file written", os.listdir(work) == ["extract.zub"], os.listdir(work))


def test_sample_verdicts_match_unzub(tmp):
    """The verdicts on the fixtures equal unzub -d's status words."""
    for fixture in ("extract.zub", "extract_damaged.zub", "method2.zub", "over150.zub", "past_end.zub",
                    "sizes.zub", "stored.zub", "code_ahead.zub"):
        path = os.path.join(FIXTURES, fixture)
        out = tempfile.mkdtemp(dir=tmp)
        shown = subprocess.run(programs.command(UNZUB) + ["-d", path, "*.*", out + "/"], input=b"A", stdout=subprocess.PIPE,
                               env=ENV).stdout.decode("utf-8", "replace")
        with open(path, "rb") as f:
            entries, _ = zubtool_broken.suite.walk_model(f.read())
        words = zubtool_broken.unzub_words(shown, [e for e in entries if zubtool_broken.suite.valid_name(e["name"])])
        tested = run(["test", path]).stdout.decode().split("\n")[1:-2]  # after the heading
        check(f"{fixture}: verdicts equal unzub -d's", [l.split("\t")[3] for l in tested] == words,
              (tested, words))



def main(argv):
    global ZUBTOOL, UNZUB, MKZUB, FIXTURES, mkzub
    zubtool_broken.skip_windows_program()
    ZUBTOOL, UNZUB, MKZUB, FIXTURES = (os.path.abspath(a) for a in argv[1:5])
    mkzub = writer(MKZUB)
    only = argv[5:]
    tmp = tempfile.mkdtemp(prefix="zubtool-e2e-")
    tests = [(name, fn) for name, fn in runner.tests_of(globals(), keep_prefix=True)
             if not only or any(o in name for o in only)]

    def call(fn):
        if fn.__code__.co_argcount:
            sub = tempfile.mkdtemp(dir=tmp)
            fn(sub)
        else:
            fn()
    try:
        return runner.run("zubtool_e2e", tests, call)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
