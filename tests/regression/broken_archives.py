#!/usr/bin/env python3
"""Broken and hostile archives through the built program, for both commands.

Every invariant of the archive layout is broken in turn, every unusual code
stream the decoder can meet is put into an entry, a small archive is cut at
every byte offset, and a valid archive gets a few hundred seeded bit flips.
For each run it checks that the program

- ends by itself within a few seconds and is not killed by a signal;
- exits with a status that the README documents (0, 1, 255 or a failure
  number), and with 1 exactly when it met damage;
- writes nothing outside the destination folder (nothing at all for -l);
- shows no byte below 0x20 other than the line end "\\n" (and the CR of the
  failure report's "\\r\\n");
- never reports "done" for an entry whose data is damaged, judged by a model
  of the archive walk and of the LZW13 stream written here independently;
- gives the status word a case names to the entry it names.
- leaves a link or file planted at an entry's name as it was when the disk
  fills up while that entry replaces it.

  broken_archives.py UNZUB MKZUB [-k WORD]

Prints one line per failed check and "broken_archives: N passed, M failed".
"""
import hashlib
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs
from zubtest.archives import crc16, header, lzw, mkzub, stored
from zubtest.files import tree

UNZUB = MKZUB = None
# A run that has not ended by then hangs. Generous: under wine on a loaded
# two-core machine one start of the program has taken more than 10 s.
TIMEOUT = 60
DOCUMENTED_STATUS = {0, 1, 2, 3, 4, 5, 100, 101, 203, 255}
DAMAGE_STATUS = {"CRC error", "damaged data", "data incomplete", "unknown method"}

# ---------------------------------------------------------------- archives


class Codes:
    """Packs codes LSB first with the width the decoder reads them at."""

    def __init__(self):
        self.bits = 0
        self.count = 0
        self.next = 258
        self.width = 9

    def put(self, code, width=None):
        w = self.width if width is None else width
        self.bits |= (code & ((1 << w) - 1)) << self.count
        self.count += w

    def clear(self):
        self.put(256)
        self.next, self.width = 258, 9

    def data(self, code):
        """A code that adds a table entry (as every code after the first
        literal of a table does)."""
        self.put(code)
        self.next += 1
        if self.next >= (1 << self.width) and self.width < 13:
            self.width += 1

    def end(self):
        self.put(257)
        return self.bytes()

    def bytes(self, key=0):
        raw = self.bits.to_bytes((self.count + 7) // 8, "little") if self.count else b""
        return bytes(b ^ key for b in raw)


def encoded(data, key=0):
    """The LZW13 stream of `data` from the test encoder (through mkzub)."""
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "data"), os.path.join(tmp, "a.zub")
        with open(src, "wb") as f:
            f.write(data)
        mkzub(MKZUB, out, "--lzw", "X", src, key)
        with open(out, "rb") as f:
            return f.read()[34:]


# ------------------------------------------------------------------- model


def walk_model(archive):
    """(entries, damaged): the headers the walk visits, and whether it ended
    at one that cannot be right."""
    entries, offset = [], 0
    while offset + 34 <= len(archive):
        method, original, compressed, key, _attr, date_time, crc, length = struct.unpack_from(
            "<BiiBHIHB", archive, offset + 3)
        # The data must start at a signed 32-bit offset (even without data).
        if length > 12 or compressed < 0 or offset + 34 > 0x7FFFFFFF:
            return entries, True
        entries.append(dict(offset=offset, method=method, original=original, compressed=compressed, key=key,
                            crc=crc, date_time=date_time, name=archive[offset + 22:offset + 22 + length]))
        # Data that would end past the largest offset: the entry is visited,
        # then the walk ends.
        if offset + 34 + compressed - 1 > 0x7FFFFFFF:
            return entries, True
        offset += 34 + compressed
    return entries, False


def decode_model(stream, key):
    """(output, end): end is "end" for a stream closed by its end code,
    "limit" where the decoder's own bounds decide, else the damage."""
    value = int.from_bytes(bytes(b ^ key for b in stream), "little")
    nbits = len(stream) * 8
    pos, width, nxt, started, prev, first = 0, 9, 258, False, 0, 0
    table, out = {}, bytearray()

    def read():
        nonlocal pos
        if pos + width > nbits:
            return None
        code = (value >> pos) & ((1 << width) - 1)
        pos += width
        return code

    while True:
        code = read()
        if code is None:
            return out, "past end"
        if code == 257:
            return out, "end"
        if code == 256:
            width, nxt = 9, 258
            lit = read()
            if lit is None:
                return out, "past end"
            if lit > 255:
                return out, "after clear"
            out.append(lit)
            prev, first, started = lit, lit, True
            continue
        if not started:
            return out, "start"
        if code > nxt:
            return out, "ahead"
        s, c = bytearray(), code
        if code == nxt:
            s.append(first)
            c = prev
        while c > 255:
            if len(s) >= 4000:
                return out, "limit"
            p, suffix = table[c]
            s.append(suffix)
            c = p
        s.append(c)
        first = c
        if len(s) >= 4000 or nxt >= 8900 or len(out) > (64 << 20):
            return out, "limit"
        out += s[::-1]
        table[nxt] = (prev, first)
        nxt += 1
        prev = code
        if nxt >= (1 << width) and width < 13:
            width += 1


def entry_sound(archive, e):
    """True or False, or None where the decoder's bounds decide."""
    data = e["offset"] + 34
    if e["method"] == 0:
        return e["compressed"] == e["original"] and (e["original"] <= 0 or data + e["original"] <= len(archive))
    if e["method"] != 1:
        return False
    out, end = decode_model(archive[data:], e["key"])
    # A code above the table breaks no rule: only the bytes' CRC-16 can tell,
    # and the model has stopped there.
    if end in ("limit", "ahead"):
        return None
    return end == "end" and len(out) == e["original"] and crc16(out) == e["crc"]


def valid_name(name):
    if (name in (b"", b".", b"..") or any(b < 0x20 for b in name)
            or any(c in name for c in b"\\/:")):
        return False
    return windows_accepts(name) if programs.windows(UNZUB or "") else True


def windows_accepts(name):
    """What Windows can hold as a file name of its own: no device name (with
    any extension and blanks before it, any letter case), no dot or blank at
    the end, none of < > " | ? *."""
    if name.endswith((b".", b" ")) or any(c in name for c in b'<>"|?*'):
        return False
    base = name.split(b".")[0].rstrip(b" ").upper()
    if base in (b"CON", b"PRN", b"AUX", b"NUL"):
        return False
    if len(base) == 4 and base[:3] in (b"COM", b"LPT") and (b"1"[0] <= base[3] <= b"9"[0] or base[3] == 0xFD):
        return False
    return not (b"." not in name and base in (b"CONIN$", b"CONOUT$"))


def name_cell(name):
    text = "".join("\u2302" if b == 0x7F else bytes([b]).decode("cp437") for b in name)
    return text.ljust(12)


# ---------------------------------------------------------------- checking


def run_case(case):
    """Runs one case; returns a list of faults."""
    name, command, archive, keys = case["name"], case["command"], case["archive"], case.get("keys", b"")
    faults = []
    root = tempfile.mkdtemp(prefix="unzub-broken-")
    try:
        cwd, out = os.path.join(root, "cwd"), os.path.join(root, "out")
        os.mkdir(cwd)
        os.mkdir(out)
        path = os.path.join(root, "archive.zub")
        with open(path, "wb") as f:
            f.write(archive)
        with open(os.path.join(cwd, "victim.txt"), "wb") as f:
            f.write(b"not to be written")
        # Things an attacker may have put into the destination beforehand:
        # other names of the archive, links to files and folders outside,
        # files of the user's own (whose bytes are the target).
        planted_kinds = {}
        for kind, planted, target in case.get("plant", []):
            if kind == "symlink" and programs.windows(UNZUB):
                # wine shows a Linux symbolic link as what it points to, not
                # as the reparse point a Windows link is: none is planted.
                continue
            at = os.path.join(out, planted)
            planted_kinds[planted] = (kind, target)
            if kind == "hardlink":
                os.link(os.path.join(root, target), at)
            elif kind == "file":
                with open(at, "wb") as f:
                    f.write(target)
            else:
                os.symlink(target, at)
        before = tree(root, skip="out")
        archive_before = hashlib.md5(archive).hexdigest()
        args = ["-l", path] if command == "l" else ["-d", path, "*.*", out + "/"]
        limit = case.get("file_limit")

        def full_disk():
            # The disk is full once a file reaches the limit.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        # Code run in the child between fork and exec can deadlock while
        # other threads of the pool hold locks, so only the few cases with a
        # file size limit run any.
        def run():
            return programs.run(UNZUB, args, input=keys, cwd=cwd, env=dict(os.environ, TZ="UTC"), timeout=TIMEOUT,
                                preexec_fn=full_disk if limit is not None else None)
        try:
            proc = run()
            # Under wine on a busy machine a run has now and then ended with
            # status 1 and not one byte on either stream, which unzub never
            # does (the banner comes first, before any file is touched): wine
            # did not run it. That run says nothing of the program, so it is
            # run once more, and said so. Having written nothing, it left
            # nothing, so the second run starts from the same place.
            if programs.windows(UNZUB) and not proc.stdout and not proc.stderr:
                print(f"NOTE {name} -{command}: ended with status {proc.returncode} and no output under wine; run again")
                proc = run()
        except subprocess.TimeoutExpired:
            return [f"{name} -{command}: did not end within {TIMEOUT}s"]
        status, output = proc.returncode, programs.lines_of(proc.stdout, UNZUB)
        if status < 0:
            return [f"{name} -{command}: killed by signal {-status}: {proc.stderr[-300:]!r}"]
        if status not in DOCUMENTED_STATUS:
            faults.append(f"exit status {status} is not documented")
        if proc.stderr:
            faults.append(f"wrote to standard error: {proc.stderr[:200]!r}")
        if tree(root, skip="out") != before:
            faults.append("changed something outside the destination")
        with open(path, "rb") as f:
            if hashlib.md5(f.read()).hexdigest() != archive_before:
                faults.append("the archive changed")
        if command == "l" and os.listdir(out):
            faults.append("the listing wrote files")
        # What a replacement that could not be completed found at its name
        # stays as it was: a link stays the same link, a file keeps its bytes.
        for planted in case.get("kept", []):
            if planted not in planted_kinds:
                continue
            kind, target = planted_kinds[planted]
            p = os.path.join(out, planted)
            if kind == "symlink" and not (os.path.islink(p) and os.readlink(p) == target):
                faults.append(f"the link {planted!r} did not stay as it was")
            if kind == "file" and (os.path.islink(p) or not os.path.isfile(p) or open(p, "rb").read() != target):
                faults.append(f"the planted file {planted!r} did not keep its bytes")
        for f in os.listdir(out):
            p = os.path.join(out, f)
            if f in case.get("kept", []):
                continue
            if command == "d" and (os.path.islink(p) or not os.path.isfile(p)):
                faults.append(f"the destination holds {f!r}, which is no plain file")
            if f.startswith(".unzub-"):
                faults.append(f"a temporary file {f!r} was left behind")
        for i, line in enumerate(output.split(b"\n")):
            body = line[:-1] if line.startswith(b"Runtime error ") and line.endswith(b"\r") else line
            bad = [b for b in body if b < 0x20]
            if bad:
                faults.append(f"output line {i} holds control byte(s) {bad[:4]}")
        faults += check_meaning(case, status, output.decode("utf-8", "replace"), out)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return [f"{name} -{command}: {f}" for f in faults]


def check_meaning(case, status, text, out):
    archive, command = case["archive"], case["command"]
    faults = []
    if len(archive) < 3:
        if status != 100 or "Runtime error 100 at " not in text:
            faults.append(f"an archive under 3 bytes gave status {status}, not runtime error 100")
        return faults
    if "expect_status" in case and status != case["expect_status"]:
        faults.append(f"exit status {status}, expected {case['expect_status']}")
    if status not in (0, 1) and "expect_status" not in case:
        faults.append(f"exit status {status} where 0 or 1 was expected")
        return faults
    entries, damaged = walk_model(archive)
    lines = text.split("\n")
    if damaged and not any(l.startswith("Damaged archive at offset ") for l in lines):
        faults.append("the damaged header is not reported")
    if command == "l":
        if status != (1 if damaged else 0):
            # The output's end says what the program saw (or what kept it
            # from running).
            faults.append(f"the listing's status is {status} for a{' damaged' if damaged else ' sound'} walk; "
                          f"its output ends {text[-300:]!r}")
        return faults
    selected = [e for e in entries if valid_name(e["name"])]
    passed_over = len(entries) - len(selected)
    passed_line = f"{passed_over} File(s) passed over: their names cannot be written."
    if passed_over and passed_line not in lines:
        faults.append(f"no line says that {passed_over} entries were passed over")
    if not passed_over and any("passed over" in l for l in lines):
        faults.append("a passed-over line where every name can be written")
    archive_rows = sum(1 for l in lines if l.rstrip(" ").endswith(" │ is the archive"))
    if archive_rows != case.get("archive_rows", 0):
        faults.append(f"{archive_rows} row(s) say \"is the archive\", expected {case.get('archive_rows', 0)}")
    rows = [l for l in lines if " │ " in l and not l.rstrip(" ").endswith("Overwrite [Y/N/A] :")
            and not l.startswith("Filename ")]
    # A progress bar longer than the status column (an entry that gave more
    # than its size) is clipped at the row's end and may stand behind the
    # status word: damage words are counted before the bar's cells.
    damage_rows = sum(1 for l in lines if any(l.rstrip(" ▒").endswith(w) for w in DAMAGE_STATUS))
    at = 0
    seen = set()
    for row in rows:
        status_word = row.split(" │ ")[-1].rstrip(" ▒")
        key = row[:19]  # the name cell, the separator and the CRC cell
        match = next((j for j in range(at, len(selected))
                      if name_cell(selected[j]["name"]) + " │ " + f"{selected[j]['crc']:04X}" == key), None)
        if match is None:
            continue
        at = match + 1
        e = selected[match]
        if status_word == "done" and entry_sound(archive, e) is False:
            faults.append(f"the damaged entry at offset {e['offset']} is reported done")
        if status_word in DAMAGE_STATUS - {"unknown method"} and entry_sound(archive, e) is True:
            faults.append(f"the sound entry at offset {e['offset']} is reported {status_word!r}")
        if e["name"] in case.get("expect_words", {}):
            seen.add(e["name"])
            if status_word != case["expect_words"][e["name"]]:
                faults.append(f"the entry at offset {e['offset']} is reported {status_word!r}, "
                              f"expected {case['expect_words'][e['name']]!r}")
        if e["method"] == 0 and status_word in ("done", "data incomplete"):
            want = max(0, min(e["original"], len(archive) - e["offset"] - 34))
            got = os.path.getsize(os.path.join(out, name_cell(e["name"]).rstrip(" ")))
            if got > want and case.get("unique_names"):
                faults.append(f"the stored entry at offset {e['offset']} wrote {got} bytes of {want} there")
    for missing in sorted(set(case.get("expect_words", {})) - seen):
        faults.append(f"no row for {missing!r}")
    if "expect_status" not in case and status != (1 if damaged or damage_rows or passed_over or archive_rows else 0):
        faults.append(f"status {status} with {damage_rows} damaged row(s), walk damaged: {damaged}; "
                      f"its output ends {text[-300:]!r}")
    for f in os.listdir(out):
        if os.lstat(os.path.join(out, f)).st_size > case.get("max_file", 1 << 30):
            faults.append(f"{f} is larger than the limit of the case")
    return faults


# ------------------------------------------------------------------- cases


def sample_archive():
    text = b"The quick brown fox jumps over the lazy dog. " * 3
    return (stored("A.TXT", b"alpha\r\n") + lzw("B.TXT", encoded(text, 0x5A), len(text), crc16(text), 0x5A)
            + stored("C.TXT", b"charlie charlie\r\n"))


def header_cases():
    good = stored("GOOD.TXT", b"good\r\n")
    tail = stored("LAST.TXT", b"last\r\n")
    cases = []
    for n in (13, 14, 100, 200, 255):
        cases.append((f"name length {n}", good + header("BAD.TXT", 0, 4, 4, name_length=n) + b"data" + tail))
    for cs in (-1, -34, -35, -2**31):
        cases.append((f"compressed size {cs}", good + header("NEG.TXT", 0, 4, cs) + b"data" + tail))
    cases.append(("compressed size 0 for stored data", good + header("ZERO.TXT", 0, 6, 0) + b"zero\r\n" + tail))
    cases.append(("compressed size 0 chained", b"".join(header(f"Z{i}.TXT", 0, 0, 0) for i in range(20))))
    cases.append(("compressed size 0 lzw", good + header("ZL.TXT", 1, 10, 0, crc=1) + tail))
    for cs in (0x7FFFFFFF, 0x7FFFFFFF - 34 - len(good), 0x7FFFFFFF - 35 - len(good), 2**30):
        cases.append((f"compressed size {cs}", good + header("HUGE.TXT", 0, 4, cs) + b"data" + tail))
    cases.append(("compressed size past the end", good + header("PAST.TXT", 0, 4, 1000) + b"data"))
    text = b"sound data under a huge compressed size " * 4
    for cs in (0x7FFFFFFF, 0x7FFFFFFF - 34 - len(good) + 2):
        cases.append((f"compressed size {cs}, sound stream",
                      good + lzw("HUGE.TXT", encoded(text, 0x11), len(text), crc16(text), 0x11, compressed=cs) + tail,
                      dict(expect_words={b"HUGE.TXT": "done"})))
        cases.append((f"compressed size {cs}, stored",
                      good + header("HUGE.TXT", 0, 4, cs) + b"data" + tail,
                      dict(expect_words={b"HUGE.TXT": "damaged data"})))
    cases.append(("stored original 2 GB, data missing", good + header("BIG.TXT", 0, 0x7FFFFFFF, 0x7FFFFFFF - 100)
                  + b"only this"))
    cases.append(("stored original 2 GB, compressed 0", header("BIG.TXT", 0, 0x7FFFFFFF, 0) + good))
    cases.append(("stored original negative", header("NEG.TXT", 0, -5, 0) + good))
    cases.append(("stored original larger than compressed", header("OVER.TXT", 0, 50, 4) + b"data" + good))
    cases.append(("lzw original 2 GB", good + lzw("L.TXT", Codes().end(), 0x7FFFFFFF, 0)))
    cases.append(("lzw original negative", good + lzw("L.TXT", encoded(b"abc"), -3, crc16(b"abc"))))
    for m in (2, 7, 255):
        cases.append((f"method {m}", good + header("ODD.TXT", m, 4, 4) + b"data" + tail))
    for nm in (b"", b".", b"..", b"../EVIL.TXT", b"A/B", b"C:X", b"\\X", b"A\x1b[2J.TXT", b"\x00", b"A\x07B",
               b"DIR/", b"/etc/passwd"[:12]):
        cases.append((f"name {nm!r}", good + stored(nm, b"evil\r\n") + tail))
    cases.append(("trailing partial header", good + header("PART.TXT")[:20]))
    cases.append(("33 bytes", bytes(33)))
    for n in (0, 1, 2, 3):
        cases.append((f"{n} bytes", b"ZUB"[:n]))
    return cases


def stream_cases():
    cases = []
    def c(*codes):
        k = Codes()
        for code in codes:
            k.put(code)
        return k.bytes()
    cases.append(("first code a literal", c(65, 66, 257)))
    cases.append(("first code a table code", c(300, 257)))
    cases.append(("first code 258", c(258, 257)))
    cases.append(("clear then clear", c(256, 256, 65, 257)))
    cases.append(("clear then end", c(256, 257)))
    cases.append(("clear then table code", c(256, 258, 257)))
    cases.append(("clear then 511", c(256, 511, 257)))
    cases.append(("code ahead of the table", c(256, 65, 260, 257)))
    cases.append(("code far ahead of the table", c(256, 65, 66, 511, 67, 257)))
    cases.append(("no end code", c(256, 65, 66, 258)))
    cases.append(("nothing at all", b""))
    cases.append(("one byte", b"\x00"))
    k = Codes()
    k.clear(); k.put(65)
    for _ in range(9000):
        k.data(65)
    cases.append(("table overflow", k.end()))
    k = Codes()
    k.clear(); k.put(65)
    while k.next < 4400:
        k.data(k.next)  # each code the one not yet in the table: strings of 2, 3, 4 ... bytes
    cases.append(("string longer than the stack", k.end()))
    k = Codes()
    k.clear(); k.put(66)
    while k.next < 4000:
        k.data(k.next)
    top = k.next - 1
    for _ in range(400):
        k.data(top)  # the longest string again and again
    cases.append(("large expansion", k.end()))
    k = Codes()
    for _ in range(50):
        k.clear(); k.put(67)
        for i in range(300):
            k.data(k.next if i % 2 else 67)
    cases.append(("many clear codes", k.end()))
    good = stored("GOOD.TXT", b"good\r\n")
    result = []
    for label, stream in cases:
        result.append((f"stream: {label}", good + lzw("S.TXT", stream, 100, 0) + good.replace(b"GOOD", b"NEXT")))
        result.append((f"stream at the end: {label}", good + lzw("S.TXT", stream, 100, 0, key=0x3C)[:34]
                       + bytes(b ^ 0x3C for b in stream)))
    text = bytes(range(256)) * 4
    s = encoded(text)
    result.append(("stream cut short", good + lzw("S.TXT", s[:len(s) // 2], len(text), crc16(text))))
    result.append(("stream with wrong crc", good + lzw("S.TXT", s, len(text), crc16(text) ^ 1)))
    result.append(("stream with wrong size", good + lzw("S.TXT", s, len(text) + 1, crc16(text))))
    result.append(("stream with zero bytes in front", good + lzw("S.TXT", encoded(b"\0" * 5 + text), len(text),
                                                                 crc16(text))))
    # A code above the next table code stands for the previous string and
    # its first byte: the CRC-16 and the size alone judge the entry.
    ahead, out = c(256, 65, 260, 66, 257), b"AAAB"
    for label, original, crc, word in (("right crc and size", 4, crc16(out), "done"),
                                       ("wrong crc", 4, crc16(out) ^ 0x8000, "CRC error"),
                                       ("right crc, wrong size", 5, crc16(out), "damaged data")):
        result.append((f"stream: code ahead of the table, {label}", good + lzw("S.TXT", ahead, original, crc)
                       + good.replace(b"GOOD", b"NEXT"), dict(expect_words={b"S.TXT": word})))
    return result


def all_cases(selected_words):
    cases = []
    def add(name, archive, **kw):
        for command in ("l", "d"):
            cases.append(dict(name=name, command=command, archive=archive, **kw))
    for name, archive, *extra in header_cases():
        add(name, archive, max_file=len(archive), **(extra[0] if extra else {}))
    for name, archive, *extra in stream_cases():
        add(name, archive, max_file=8736 * len(archive), **(extra[0] if extra else {}))
    sample = sample_archive()
    add("sample", sample, expect_status=0, unique_names=True)
    for cut in range(len(sample)):
        add(f"cut at {cut}", sample[:cut], unique_names=True, max_file=len(sample))
    rng = random.Random(20240613)
    for i in range(300):
        flipped = bytearray(sample)
        for _ in range(rng.choice((1, 1, 2, 3))):
            flipped[rng.randrange(len(flipped))] ^= 1 << rng.randrange(8)
        add(f"bit flip {i}", bytes(flipped), max_file=8736 * len(sample))
    # Hostile destinations: the archive under an entry's name by a hard link
    # and by a symbolic link, links to a file and a folder outside. "A"
    # answers every question: nothing may be written through any of them.
    good = stored("GOOD.TXT", b"good\r\n")
    hostile = good + stored("ARC.ZUB", b"would destroy the archive") + stored("SOFT.ZUB", b"replaces the link") \
        + stored("VICTIM.TXT", b"evil") + stored("UP.TXT", b"evil") + good.replace(b"GOOD", b"NEXT")
    cases.append(dict(name="planted links", command="d", archive=hostile, keys=b"A", archive_rows=1,
                      max_file=len(hostile),
                      plant=[("hardlink", "ARC.ZUB", "archive.zub"), ("symlink", "SOFT.ZUB", "../archive.zub"),
                             ("symlink", "VICTIM.TXT", "../cwd/victim.txt"), ("symlink", "UP.TXT", "../cwd")]))
    # The same plantings with the disk full in the middle of a replacement
    # (a file size limit): the run ends with failure 101, and the link or
    # file at the name of the entry being written stays as it was.
    big = bytes(random.Random(7).randrange(256) for _ in range(30000))
    if not programs.windows(UNZUB):  # a file size limit is a POSIX matter
        for planted, plant in (("VICTIM.TXT", ("symlink", "VICTIM.TXT", "../cwd/victim.txt")),
                               ("SOFT.ZUB", ("symlink", "SOFT.ZUB", "../archive.zub")),
                               ("OLD.TXT", ("file", "OLD.TXT", b"the user's own file\r\n" * 500))):
            archive = good + stored(planted, big) + good.replace(b"GOOD", b"NEXT")
            cases.append(dict(name=f"planted {plant[0]} {planted}, disk full", command="d", archive=archive,
                              keys=b"A", plant=[plant], kept=[planted], file_limit=10000, expect_status=101,
                              max_file=len(big)))
    if selected_words:
        cases = [c for c in cases if any(w in c["name"] for w in selected_words)]
    return cases


def main(argv):
    global UNZUB, MKZUB
    args = list(argv[1:])
    words = runner.word_option(args)
    UNZUB, MKZUB = os.path.abspath(args[0]), os.path.abspath(args[1])
    return runner.run_pool("broken_archives", all_cases(words), run_case, most=8)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
