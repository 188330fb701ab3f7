#!/usr/bin/env python3
"""What zubtool loads at start-up and how it writes: libcrypto is opened
only when a digest is asked for, a missing libcrypto is a clear message,
and cat hands its bytes on in large writes.

  zubtool_startup.py ZUBTOOL MKZUB [SONAME]

SONAME is the libcrypto the build opens for --hash (empty: a build without
SHA-256; those cases are skipped). The loaded libraries are read from the
dynamic loader's own report (glibc's LD_DEBUG=files), the writes from
strace; each set of cases is skipped, with a notice, where its tool is
missing. Prints one line per failed check and "zubtool_startup: N passed,
M failed".
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs
from zubtest.archives import writer
from zubtest.cases import check

ZUBTOOL = MKZUB = None
SONAME = ""
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")
# The size of cat's writes, as extraction writes its files.
PIECE = 65536


def run(args, program=None, env=ENV, **kw):
    return subprocess.run(programs.command(program or ZUBTOOL) + args, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, timeout=120, **kw)


def make_archive(tmp):
    rng = random.Random(28)
    data = bytes(rng.randrange(256) for _ in range(700_000)) + b"words, words and words\r\n" * 40_000
    body = os.path.join(tmp, "body")
    with open(body, "wb") as f:
        f.write(data)
    path = os.path.join(tmp, "big.zub")
    writer(MKZUB)(path, "--stored", "BIG.BIN", body, "--lzw", "BIG.LZW", body, 0x5A)
    return path, data


def loaded(args, tmp):
    """The libraries the dynamic loader maps for this run, from its report;
    None where the loader gives none."""
    log = os.path.join(tmp, "ld")
    proc = run(args, env=dict(ENV, LD_DEBUG="files", LD_DEBUG_OUTPUT=log))
    names = []
    found = False
    for entry in os.listdir(tmp):
        if entry.startswith("ld."):
            found = True
            with open(os.path.join(tmp, entry), errors="replace") as f:
                names += [line.split("file=")[1].split()[0] for line in f if "file=" in line]
            os.remove(os.path.join(tmp, entry))
    return proc, (names if found else None)


def test_loads_libcrypto_only_for_a_digest(tmp):
    if not SONAME:
        print("zubtool_startup: libcrypto cases skipped: a build without SHA-256")
        return
    path, _ = make_archive(tmp)
    cases = [  # (what, arguments, libcrypto loaded)
        ("identify", ["identify", path], False),
        ("list", ["list", "--json", path], False),
        ("test", ["test", path], False),
        ("cat", ["cat", "--force", path, "BIG.BIN"], False),
        ("list --hash sha256", ["list", "--hash", "sha256", path], True),
        ("test --hash sha256", ["test", "--hash", "sha256", path], True),
        ("list --hash md5,sha1", ["list", "--hash", "md5,sha1", path], True),
        # CRC-32 is zubtool's own.
        ("list --hash crc32", ["list", "--hash", "crc32", path], False),
        ("test --json --hash crc32", ["test", "--json", "--hash", "crc32", path], False),
    ]
    for what, args, wanted in cases:
        proc, names = loaded(args, tmp)
        if names is None:
            print("zubtool_startup: the loader gives no report (LD_DEBUG): load cases skipped")
            return
        check(f"{what}: runs (status 0)", proc.returncode == 0, proc.stderr[-300:])
        opened = any(os.path.basename(n).startswith("libcrypto") for n in names)
        check(f"{what}: libcrypto {'loaded' if wanted else 'not loaded'}", opened == wanted, names)
    proc = run(["list", "--hash", "sha256", path])
    lines = proc.stdout.decode().split("\n")[1:3]
    want = [hashlib.sha256(make_archive(tmp)[1]).hexdigest()] * 2
    check("the digests loaded on demand are the bytes' SHA-256", [l.split("\t")[-1] for l in lines] == want, lines)


def test_missing_libcrypto(tmp):
    """A copy of zubtool that asks the loader for a libcrypto no system has
    (its soname changed in the program file): --hash says which library is
    missing, status 2, nothing on standard output; without --hash the copy
    works."""
    if not SONAME or "/" in SONAME:
        print("zubtool_startup: missing-library cases skipped: no soname to change")
        return
    with open(ZUBTOOL, "rb") as f:
        program = f.read()
    name = SONAME.encode() + b"\0"
    gone = SONAME[:-1].encode() + (b"x" if SONAME[-1] != "x" else b"y") + b"\0"
    copy = os.path.join(tmp, "zubtool")
    with open(copy, "wb") as f:
        f.write(program.replace(name, gone))
    os.chmod(copy, 0o755)
    check("the program names the library once", program.count(name) == 1, program.count(name))
    path, _ = make_archive(tmp)
    for args in (["list", "--hash", "sha256", path], ["test", "--hash", "sha256", path],
                 ["extract", "--hash", "sha256", "-C", os.path.join(tmp, "out"), path]):
        proc = run(args, program=copy)
        check(f"{args[0]} --hash without libcrypto: status 2", proc.returncode == 2, proc.returncode)
        check(f"{args[0]} --hash without libcrypto: one line naming the library",
              proc.stderr.decode().startswith("zubtool: --hash sha256: cannot load " + gone[:-1].decode())
              and proc.stderr.count(b"\n") == 1 and proc.stdout == b"", proc.stderr)
    check("nothing extracted", not os.path.exists(os.path.join(tmp, "out")))
    proc = run(["test", path], program=copy)
    check("without --hash the copy works", proc.returncode == 0 and proc.stderr == b"", proc.stderr)
    proc = run(["test", "--hash", "crc32", path], program=copy)
    check("--hash crc32 needs no libcrypto: the copy works", proc.returncode == 0 and proc.stderr == b"", proc.stderr)
    proc = run(["test", "--hash", "crc32,md5", path], program=copy)
    check("--hash crc32,md5 without libcrypto: status 2, the list named", proc.returncode == 2
          and proc.stderr.decode().startswith("zubtool: --hash crc32,md5: cannot load ") and proc.stdout == b"",
          proc.stderr)


def test_cat_writes_large_pieces(tmp):
    if shutil.which("strace") is None:
        print("zubtool_startup: write cases skipped: strace is not installed")
        return
    path, data = make_archive(tmp)
    most = -(-len(data) // PIECE) + 1
    # LeakSanitizer cannot work under ptrace: a sanitizer build's leak check
    # stays off for the traced runs.
    env = dict(ENV, ASAN_OPTIONS=ENV.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    for name in ("BIG.BIN", "BIG.LZW"):
        out = os.path.join(tmp, "out")
        trace = os.path.join(tmp, "trace")
        with open(out, "wb") as f:
            proc = subprocess.run(["strace", "-qq", "-e", "trace=write,writev", "-o", trace]
                                  + programs.command(ZUBTOOL) + ["cat", path, name], stdout=f,
                                  stderr=subprocess.PIPE, env=env, timeout=120)
        with open(out, "rb") as f:
            got = f.read()
        check(f"cat {name} > file: the entry's bytes, status 0", got == data and proc.returncode == 0,
              (len(got), len(data), proc.stderr[-300:]))
        with open(trace) as f:
            writes = [line for line in f if line.startswith(("write(1,", "writev(1,"))]
        check(f"cat {name} > file: at most {most} writes of {PIECE} bytes", 0 < len(writes) <= most,
              len(writes))


def main(argv):
    global ZUBTOOL, MKZUB, SONAME
    if os.name == "nt" or programs.windows(argv[1]):
        runner.skip("the dynamic loader's report and strace are Linux tools")
    ZUBTOOL, MKZUB = (os.path.abspath(a) for a in argv[1:3])
    SONAME = argv[3] if len(argv) > 3 else ""
    tmp = tempfile.mkdtemp(prefix="zubtool-startup-")

    def call(fn):
        fn(tempfile.mkdtemp(dir=tmp))
    try:
        return runner.run("zubtool_startup", runner.tests_of(globals()), call)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
