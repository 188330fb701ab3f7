#!/usr/bin/env python3
"""How many of the entries that header damage hides `zubtool --scan` finds.

  PYTHONPATH=tests bench/scan_recovery.py ZUBTOOL [ARCHIVES_PER_KIND] [SEED]

Writes archives of 6 to 20 stored entries (text and binary data, 0 to 3000
bytes each), damages each one in one way (a table of kinds below), and
compares `zubtool list --json` with and without --scan against the entries
that are still intact in the damaged file (header and data unchanged, at
their new offsets). An intact entry is hidden when the plain walk does not
list it; it is found when the scan lists it at its offset. Entries listed by
the scan that are neither intact ones nor the damaged entry itself (whose
header may be whole while its data is not) are counted as false.

Prints one table row per kind: archives, hidden, found, false.
"""
import json
import os
import random
import subprocess
import sys
import tempfile

from zubtest.archives import stored


def make_archive(rng):
    entries, data = [], b""
    for i in range(rng.randint(6, 20)):
        size = rng.choice([0, 1, 17, 300, 1000, 3000])
        if rng.random() < 0.5:
            body = bytes(rng.getrandbits(8) for _ in range(size))
        else:
            body = (b"line %d of a text file\r\n" % i * (size // 20 + 1))[:size]
        name = "F%05d.%s" % (rng.randint(0, 99999), rng.choice(["TXT", "DAT", "EXE"]))
        entries.append((len(data), name, len(body)))
        data += stored(name, body)
    return data, entries


def damage(kind, data, entries, rng):
    """(damaged bytes, intact entries as (offset, name))."""
    k = rng.randrange(1, len(entries))  # never the first: something to hide after it
    at, name, size = entries[k]
    intact = [(o, n) for o, n, _ in entries]
    if kind == "name length byte":
        d = bytearray(data)
        d[at + 21] = rng.randint(13, 255)
        return bytes(d), intact[:k] + intact[k + 1:]
    if kind == "size bytes":
        d = bytearray(data)
        pos = at + rng.choice([4, 8]) + rng.randrange(4)
        d[pos] ^= 1 << rng.randrange(8)
        return bytes(d), intact[:k] + intact[k + 1:]
    if kind in ("bytes inserted", "bytes cut out"):
        # Inside entry k (its header or its data): it is no longer intact.
        end = entries[k + 1][0] if k + 1 < len(entries) else len(data)
        pos = rng.randrange(at, end)
        n = rng.randint(1, 100)
        if kind == "bytes inserted":
            d = data[:pos] + bytes(rng.getrandbits(8) for _ in range(n)) + data[pos:]
            shift = n
        else:
            n = min(n, end - pos)
            d = data[:pos] + data[pos + n:]
            shift = -n
        after = [(o + shift, nm) for o, nm in intact[k + 1:]]
        return d, intact[:k] + after
    if kind == "truncated in a header":
        # The archive ends inside a header: nothing after it to find.
        cut = at + rng.randint(1, 33)
        return data[:cut], intact[:k]
    raise ValueError(kind)


KINDS = ["name length byte", "size bytes", "bytes inserted", "bytes cut out", "truncated in a header"]


def listed(zubtool, path, scan):
    args = [zubtool, "list", "--json"] + (["--scan"] if scan else []) + [path]
    out = subprocess.run(args, stdout=subprocess.PIPE, timeout=60).stdout.decode()
    return {(o["offset"], o["name"]) for o in map(json.loads, out.splitlines()) if o["type"] == "entry"}


def main(argv):
    zubtool = argv[1]
    count = int(argv[2]) if len(argv) > 2 else 200
    rng = random.Random(int(argv[3]) if len(argv) > 3 else 1)
    tmp = tempfile.mkdtemp(prefix="scan-recovery-")
    path = os.path.join(tmp, "a.zub")
    totals = [0, 0, 0, 0]
    print("| damage | archives | entries hidden | found by --scan | false entries |")
    print("|---|---:|---:|---:|---:|")
    for kind in KINDS:
        hidden = found = false = 0
        for _ in range(count):
            data, entries = make_archive(rng)
            damaged, intact = damage(kind, data, entries, rng)
            with open(path, "wb") as f:
                f.write(damaged)
            plain, scanned = listed(zubtool, path, False), listed(zubtool, path, True)
            truth = set(intact)
            hide = truth - plain
            hidden += len(hide)
            found += len(hide & scanned)
            # The damaged entry itself, its header intact, is listed too: a
            # real entry (test finds its data damaged), not a false one.
            k_entry = {(o, n) for o, n, _ in entries}
            false += len(scanned - truth - k_entry)
        totals = [totals[0] + count, totals[1] + hidden, totals[2] + found, totals[3] + false]
        share = f" ({100 * found / hidden:.1f} %)" if hidden else ""
        print(f"| {kind} | {count} | {hidden} | {found}{share} | {false} |")
    share = f" ({100 * totals[2] / totals[1]:.1f} %)" if totals[1] else ""
    print(f"| all | {totals[0]} | {totals[1]} | {totals[2]}{share} | {totals[3]} |")
    os.remove(path)
    os.rmdir(tmp)


if __name__ == "__main__":
    main(sys.argv)
