#!/usr/bin/env python3
"""What the native programs say of every test archive, for the package's tests.

  reference.py ZUBTOOL UNZUB MKZUB OUTDIR

Writes into OUTDIR each archive of the fixtures, the sample and the
broken-archive suite (broken headers, unusual code streams, the suite's
sample cut at every byte, seeded bit flips) as NNNN.zub, and manifest.json:
for each, `zubtool list --json` and `zubtool test --json`, both with and
without --scan, and the SHA-256 of every file `unzub -d` wrote (every
question answered "A"), by the bytes of its name. The Node tests compare the
package's records and bytes with these.
"""
import concurrent.futures
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "regression"))
import broken_archives as suite  # noqa: E402

ENV = dict(os.environ, TZ="UTC")
TIMEOUT = 60


def archives():
    """(label, bytes) of every archive the tests take."""
    out = []
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "e2e", "fixtures", "*.zub"))
                       + glob.glob(os.path.join(ROOT, "samples", "*.zub"))):
        with open(path, "rb") as f:
            out.append((os.path.relpath(path, ROOT), f.read()))
    for label, archive, *_ in suite.header_cases() + suite.stream_cases():
        out.append((label, archive))
    # The suite's own sample, cut and flipped as the suite does.
    cases = {c["name"]: c["archive"] for c in suite.all_cases([]) if c["command"] == "d"}
    for label, archive in cases.items():
        if label == "sample" or label.startswith("cut at ") or label.startswith("bit flip "):
            out.append((label, archive))
    return out


def extracted(unzub, path):
    """name bytes (hex) -> SHA-256 of every file unzub -d wrote."""
    out = tempfile.mkdtemp(prefix="zub-web-ref-")
    try:
        subprocess.run([unzub, "-d", path, "*.*", out + "/"], input=b"A" * 64, capture_output=True, env=ENV,
                       timeout=TIMEOUT, check=False)
        files = {}
        for name in os.listdir(os.fsencode(out)):
            full = os.path.join(os.fsencode(out), name)
            if os.path.isfile(full) and not os.path.islink(full):
                with open(full, "rb") as f:
                    files[name.hex()] = hashlib.sha256(f.read()).hexdigest()
        return files
    finally:
        shutil.rmtree(out)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    zubtool, unzub, mkzub, outdir = (os.path.abspath(a) for a in argv[1:])
    # The suite makes its coded entries with the test tools' encoder.
    suite.UNZUB, suite.MKZUB = unzub, mkzub
    os.makedirs(outdir, exist_ok=True)

    def one(item):
        index, (label, archive) = item
        name = f"{index:04d}.zub"
        path = os.path.join(outdir, name)
        with open(path, "wb") as f:
            f.write(archive)
        # The records name the archive as it was given: its bare file name,
        # zubtool run in OUTDIR.
        return {"file": name, "label": label,
                "list": records_in(outdir, zubtool, ["list", "--json", name]),
                "list_scan": records_in(outdir, zubtool, ["list", "--json", "--scan", name]),
                "test": records_in(outdir, zubtool, ["test", "--json", name]),
                "test_scan": records_in(outdir, zubtool, ["test", "--json", "--scan", name]),
                "extracted": extracted(unzub, path)}

    items = list(enumerate(archives()))
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        manifest = list(pool.map(one, items))
    with open(os.path.join(outdir, "manifest.json"), "w") as f:
        json.dump(manifest, f)
    print(f"reference: {len(manifest)} archives in {outdir}")
    return 0


def records_in(cwd, zubtool, args):
    proc = subprocess.run([zubtool, *args], capture_output=True, env=ENV, timeout=TIMEOUT, check=False, cwd=cwd)
    if proc.returncode not in (0, 1):
        raise RuntimeError(f"zubtool {' '.join(args)}: status {proc.returncode}: {proc.stderr!r}")
    return [json.loads(line) for line in proc.stdout.decode().splitlines()]


if __name__ == "__main__":
    sys.exit(main(sys.argv))
