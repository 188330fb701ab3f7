#!/usr/bin/env python3
"""Times unzub and the tools it is compared with, for bench/run.

    compare.py WORK ROUNDS UNZUB UNCOMPRESS [ZUBTOOL]

WORK holds the inputs that bench/run made. Every command runs once as a
warm-up and then ROUNDS times, the commands of one comparison taking turns,
so that a machine that gets busier or quieter meanwhile affects both alike.
Each figure is the minimum and the median wall time; ratios are taken from
the medians. Peak resident memory is measured in one more run of each
command under /usr/bin/time, a small parent whose own size does not show in
its child's high-water mark (as that of this interpreter would).
"""

import os
import pty
import shutil
import statistics
import subprocess
import sys
import time

work, rounds, unzub, uncompress = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split()
zubtool = sys.argv[5] if len(sys.argv) > 5 else None
# The folder the zub module is imported from (BENCH_PYTHON_MODULE; empty:
# no Python lines).
python_module = os.environ.get("BENCH_PYTHON_MODULE", "")
# The Python it was built for (BENCH_PYTHON; this one by default).
module_python = os.environ.get("BENCH_PYTHON") or sys.executable
# BENCH_ONLY=create: the writing section alone (its lines and targets).
only = os.environ.get("BENCH_ONLY", "")


def path(name):
    return os.path.join(work, name)


def fresh_dir(name):
    shutil.rmtree(path(name), ignore_errors=True)
    os.mkdir(path(name))


def remove(name):
    try:
        os.remove(path(name))
    except FileNotFoundError:
        pass


TIME = shutil.which("time", path="/usr/bin:/bin")
rss_report = os.path.join(work, "peak-rss.txt")
measuring_rss = False


def spawn_wait(argv, stdin, stdout, reader=None):
    """Runs argv to its end; returns (seconds, peak RSS in KiB or 0, status)."""
    if measuring_rss:
        argv = [TIME, "-f", "%M", "-o", rss_report] + argv
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, cwd=work)
    if reader is not None:
        reader(proc)
    _, status, _ = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    rss = 0
    if measuring_rss:
        with open(rss_report) as f:
            rss = int(f.read().split()[-1])
    return elapsed, rss, proc.returncode


def to_file(argv, out_name):
    def run():
        with open(path(out_name), "wb") as out:
            return spawn_wait(argv, subprocess.DEVNULL, out)
    return run


def to_null(argv):
    def run():
        return spawn_wait(argv, subprocess.DEVNULL, subprocess.DEVNULL)
    return run


def from_list(argv, list_name):
    """Standard input is the file `list_name` (xargs' list of archives)."""
    def run():
        with open(path(list_name), "rb") as names:
            return spawn_wait(argv, names, subprocess.DEVNULL)
    return run


# What a Python module line times: one pass over the entry, in a process of
# its own, the interpreter's start and the import left out; it prints the
# seconds the pass took.
PYTHON_PASS = """
import sys, time
sys.path.insert(0, sys.argv[1])
import zub
archive = zub.ZubFile(sys.argv[2])
start = time.perf_counter()
if sys.argv[4] == "stream":
    with archive.open(sys.argv[3]) as stream:
        while stream.read(65536):
            pass
else:
    data = archive.read(sys.argv[3])
print(time.perf_counter() - start)
"""


def python_pass(archive, member, how):
    """The module's stream or read() of `member`, timed inside the process."""
    def run():
        argv = [module_python, "-c", PYTHON_PASS, python_module, path(archive), member, how]
        if measuring_rss:
            argv = [TIME, "-f", "%M", "-o", rss_report] + argv
        proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              cwd=work)
        rss = 0
        if measuring_rss:
            with open(rss_report) as f:
                rss = int(f.read().split()[-1])
        elapsed = float(proc.stdout.split()[-1]) if proc.returncode == 0 else 0.0
        return elapsed, rss, proc.returncode
    return run


def answered(argv, answer):
    """Standard input is a file that holds `answer`."""
    def run():
        with open(path("answer.txt"), "wb") as f:
            f.write(answer)
        with open(path("answer.txt"), "rb") as keys:
            return spawn_wait(argv, keys, subprocess.DEVNULL)
    return run


def through_pipe(argv):
    """Standard output is a pipe that this process reads to its end."""
    def run():
        def drain(proc):
            while proc.stdout.read(65536):
                pass
            proc.stdout.close()
        return spawn_wait(argv, subprocess.DEVNULL, subprocess.PIPE, drain)
    return run


def on_terminal(argv):
    """Standard input and output are a pseudo-terminal of 80 x 25 whose
    output this process reads to its end."""
    def run():
        master, slave = pty.openpty()
        import fcntl, struct, termios
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

        def drain(proc):
            os.close(slave)
            while True:
                try:
                    if not os.read(master, 65536):
                        break
                except OSError:  # EIO: the terminal's other side is closed
                    break
        try:
            return spawn_wait(argv, slave, slave, drain)
        finally:
            os.close(master)
    return run


class Command:
    def __init__(self, label, run, prepare=lambda: None, check=None):
        self.label, self.run, self.prepare, self.check = label, run, prepare, check
        self.times, self.rss = [], []

    def once(self, keep=False, rss=False):
        global measuring_rss
        self.prepare()
        measuring_rss = rss
        try:
            elapsed, peak, status = self.run()
        finally:
            measuring_rss = False
        if status != 0:
            sys.exit(f"bench: {self.label} ended with status {status}")
        if keep:
            self.times.append(elapsed)
        if rss:
            self.rss.append(peak)

    def median(self):
        return statistics.median(self.times)

    def peak(self):
        return max(self.rss) if self.rss else 0

    def show(self):
        print(f"  {self.label:<44} min {min(self.times) * 1000:9.1f} ms   median {self.median() * 1000:9.1f} ms"
              f"   peak RSS {self.peak():7d} KiB")


def measure(title, commands, repeats=None):
    print(title)
    for c in commands:
        c.once()
        if c.check:
            c.check()
        if TIME:
            c.once(rss=True)
    for _ in range(rounds if repeats is None else repeats):
        for c in commands:
            c.once(keep=True)
    for c in commands:
        c.show()
    return commands


def same_file(a, b):
    def check():
        if subprocess.run(["cmp", "-s", path(a), path(b)]).returncode != 0:
            sys.exit(f"bench: {a} differs from {b}")
    return check


def unzub_gives(archive, name, original):
    """The check of a written archive: unzub -d writes `original` back."""
    def check():
        fresh_dir("out-create")
        subprocess.run([unzub, "-d", archive, "*.*", "out-create"], cwd=work, stdout=subprocess.DEVNULL, check=True)
        same_file(os.path.join("out-create", name), original)()
        shutil.rmtree(path("out-create"))
    return check


def entry_size(archive):
    """The compressed size of an archive's only entry (bytes 8 to 11 of its
    header)."""
    with open(path(archive), "rb") as f:
        return int.from_bytes(f.read(34)[8:12], "little")


# Writing: zubtool create's LZW13 coding of the mix against compress -b13
# on the same bytes, time and size.
create_runs = None
if zubtool is not None:
    create_runs = measure("LZW13 coding (zubtool create) against compress -b13", [
        Command("zubtool create --method lzw13 (100 MB)",
                to_null([zubtool, "create", "--method", "lzw13", "--key", "0x5A", "created.zub", "data.bin"]),
                lambda: remove("created.zub"), unzub_gives("created.zub", "DATA.BIN", "data.bin")),
        Command("compress -b13 -c > file (same data)", to_file(["compress", "-b13", "-c", "data.bin"], "out-b13.Z"),
                lambda: remove("out-b13.Z")),
    ])
    create_size, compress_size = entry_size("created.zub"), os.path.getsize(path("out-b13.Z"))
    print(f"  coded sizes: zubtool create {create_size} bytes, compress -b13 {compress_size} bytes")
if only == "create":
    if create_runs is None:
        sys.exit("bench: BENCH_ONLY=create needs zubtool")
    ours, theirs = create_runs
    checks = [("zubtool create LZW13 / compress -b13, time", ours.median() / theirs.median(), 1.0),
              ("zubtool create LZW13 / compress -b13, size", create_size / compress_size, 1.02)]
    print("Targets")
    for name, ratio, limit in checks:
        print(f"  {name}: {ratio:.3f} <= {limit}: {'met' if ratio <= limit else 'missed'}")
    sys.exit(0 if all(r <= l for _, r, l in checks) else 1)

extract = [unzub, "-d"]
lzw = Command("unzub -d (LZW13, 100 MB, output to a file)",
              to_null(extract + ["lzw.zub", "*.*", "out-lzw"]), lambda: fresh_dir("out-lzw"),
              same_file("out-lzw/BIG.BIN", "data.bin"))
unc = Command("uncompress -c (same data, -b13) > file", to_file(uncompress + ["-c", "data.Z"], "out-unc.bin"),
              lambda: remove("out-unc.bin"), same_file("out-unc.bin", "data.bin"))
measure("LZW13 extraction against uncompress", [lzw, unc])

tty = Command("unzub -d (LZW13) on a pseudo-terminal", on_terminal(extract + ["lzw.zub", "*.*", "out-tty"]),
              lambda: fresh_dir("out-tty"), same_file("out-tty/BIG.BIN", "data.bin"))
pipe = Command("unzub -d (LZW13) into a pipe", through_pipe(extract + ["lzw.zub", "*.*", "out-pipe"]),
               lambda: fresh_dir("out-pipe"), same_file("out-pipe/BIG.BIN", "data.bin"))
# Three times the rounds: the two differ by less than the spread between
# rounds (about 25 ms of 150), so that a median of few rounds is mostly
# that spread.
measure("Progress bar on a terminal against a pipe", [tty, pipe], 3 * rounds)

stored = Command("unzub -d (stored, 100 MB)", to_null(extract + ["stored.zub", "*.*", "out-stored"]),
                 lambda: fresh_dir("out-stored"), same_file("out-stored/BIG.BIN", "data.bin"))
cp = Command("cp (same file)", to_null(["cp", "data.bin", "out-cp.bin"]), lambda: remove("out-cp.bin"))
measure("Stored extraction against cp", [stored, cp])

list100k = Command("unzub -l (100,000 entries)", to_null([unzub, "-l", "many100k.zub"]))
list10k = Command("unzub -l (10,000 entries)", to_null([unzub, "-l", "many10k.zub"]))
unzip = Command("unzip -l (100,000 empty files)", to_null(["unzip", "-l", "many100k.zip"]))
measure("Listing against unzip -l", [list100k, unzip, list10k])

zstd = Command("zstd -d -c (same data, level 3) > file", to_file(["zstd", "-q", "-d", "-c", "data.zst"], "out-zstd.bin"),
               lambda: remove("out-zstd.bin"), same_file("out-zstd.bin", "data.bin"))
# Its own uncompress samples, taken beside zstd's: each ratio compares runs
# made at the same time, so a change of load between the sections moves
# neither.
unc_zstd = Command("uncompress -c (again, beside zstd)", unc.run, unc.prepare)
measure("zstd -d of the same data (informative)", [zstd, unc_zstd])

# Tiny entries: 65,537 files of 16 bytes, on tmpfs and on disk, distinct and
# all of one name (unzub answered "A" once).
tmpfs = os.environ.get("BENCH_TMPFS", "/dev/shm")
tiny_rounds = int(os.environ.get("BENCH_TINY_ROUNDS", "5"))


def fresh_abs(folder):
    def prepare():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    return prepare


tiny = {}
for place, top in (("tmpfs", os.path.join(tmpfs, "unzub-bench-tiny-" + str(os.getpid()))), ("disk", path("tiny-out"))):
    for kind, stem in (("distinct", "tiny"), ("one name", "same")):
        out = os.path.join(top, stem)
        runs = [
            Command(f"unzub -d ({kind}, {place})", answered(extract + [stem + ".zub", "*.*", out], b"A"), fresh_abs(out)),
            Command(f"unzip -q -o ({kind}, {place})", to_null(["unzip", "-q", "-o", stem + ".zip", "-d", out]),
                    fresh_abs(out)),
            Command(f"tar -xf ({kind}, {place})", to_null(["tar", "-xf", stem + ".tar", "-C", out]), fresh_abs(out)),
        ]
        measure(f"65,537 tiny entries, {kind}, on {place}", runs, tiny_rounds)
        tiny[(kind, place)] = runs
    shutil.rmtree(top, ignore_errors=True)

big = None
if os.environ.get("BENCH_BIG") == "1" and os.path.exists(path("big.zub")):
    big = Command("unzub -d (LZW13, 1 GB, output to a file)", to_null(extract + ["big.zub", "*.*", "out-big"]),
                  lambda: fresh_dir("out-big"), same_file("out-big/BIG.BIN", "big.bin"))
    measure("One entry of 1 GB", [big], 3)
    shutil.rmtree(path("out-big"), ignore_errors=True)

# zubtool as scripts start it: once per archive (xargs -n1) over 5,000
# small archives, against unzip -Z and unzip -tq on the same entries as zip
# files; and cat into a file against unzub -d, beside each other.
per_archive = None
if zubtool is not None and os.path.exists(path("small/zub.list")):
    per_archive = measure("5,000 small archives, one process each (xargs -n1)", [
        Command("zubtool list", from_list(["xargs", "-0", "-n1", zubtool, "list"], "small/zub.list")),
        Command("unzip -Z (same entries as zip)", from_list(["xargs", "-0", "-n1", "unzip", "-Z"], "small/zip.list")),
        Command("zubtool test", from_list(["xargs", "-0", "-n1", zubtool, "test"], "small/zub.list")),
        Command("unzip -tq (same entries as zip)", from_list(["xargs", "-0", "-n1", "unzip", "-tq"], "small/zip.list")),
        Command("zubtool identify", from_list(["xargs", "-0", "-n1", zubtool, "identify"], "small/zub.list")),
    ], max(3, rounds // 3))
cat_runs = None
if zubtool is not None:
    cat_runs = measure("zubtool cat into a file against unzub -d", [
        Command("zubtool cat > file (LZW13, 100 MB)", to_file([zubtool, "cat", "lzw.zub", "BIG.BIN"], "out-cat.bin"),
                lambda: remove("out-cat.bin"), same_file("out-cat.bin", "data.bin")),
        Command("unzub -d (again, beside zubtool cat)", lzw.run, lzw.prepare),
        Command("zubtool cat > file (stored, 100 MB)", to_file([zubtool, "cat", "stored.zub", "BIG.BIN"], "out-cat.bin"),
                lambda: remove("out-cat.bin"), same_file("out-cat.bin", "data.bin")),
        Command("unzub -d (stored, again)", stored.run, stored.prepare),
    ])

# The Python module against zubtool test on the same 100 MB entry: its
# stream read 64 KiB at a time, and read(), which makes the whole entry a
# bytes object.
python_runs = None
if zubtool is not None and python_module:
    python_runs = measure("The Python module against zubtool test (LZW13, 100 MB)", [
        Command("zubtool test (LZW13, 100 MB)", to_null([zubtool, "test", "lzw.zub"])),
        Command("Python: open() read 64 KiB at a time", python_pass("lzw.zub", "BIG.BIN", "stream")),
        Command("Python: read()", python_pass("lzw.zub", "BIG.BIN", "read")),
    ])

if not TIME:
    sys.exit("bench: /usr/bin/time is missing (apt-get install time)")
unzub_runs = [lzw, tty, pipe, stored, list100k, list10k]
peak = max(c.peak() for c in unzub_runs)
unc_peak = unc.peak()

targets = [
    ("LZW13 extraction / uncompress -c", lzw.median() / unc.median(), 0.33, 0.28),
    ("extraction on a terminal / in a pipe", tty.median() / pipe.median(), 1.05, None),
    ("stored extraction / cp", stored.median() / cp.median(), 1.5, None),
    ("listing 100,000 entries / unzip -l", list100k.median() / unzip.median(), 1.0, None),
    ("listing 100,000 entries / 10,000 entries", list100k.median() / list10k.median(), 11.0, None),
    ("peak RSS of unzub / of uncompress", peak / unc_peak, 1.5, None),
]
# One name on disk replaces the run's own earlier file 65,536 times: each
# new file is swapped with it in one step (the name holds a whole file at
# every moment) and the old one removed, so every entry costs a file's
# creation and removal on ext4, where unzip -o removes the old file and
# writes the new one at its name (no whole file there meanwhile). A file is
# never written again once it stands at its name, so that a reader holding
# it keeps its bytes; that costs about a fifth more than unzip on disk.
for (kind, place), (ours, unzip_run, _) in tiny.items():
    limit = 1.3 if (kind, place) == ("one name", "disk") else 1.0
    targets.append((f"tiny entries, {kind}, {place} / unzip -q -o", ours.median() / unzip_run.median(), limit, None))
if big is not None:
    targets.append(("1 GB entry, seconds", big.median(), 3.0, None))
informative = [("zstd -d / uncompress -c", zstd.median() / unc_zstd.median())]
# Distinct names against GNU tar, which makes each file with one exclusive
# creation as unzub does; one name costs unzub a swap and a removal per
# file, which tar's overwrite does not make whole at every moment.
for (kind, place), (ours, _, tar_run) in tiny.items():
    if kind == "distinct":
        targets.append((f"tiny entries, {kind}, {place} / tar -xf", ours.median() / tar_run.median(), 1.0, None))
    else:
        informative.append((f"tiny entries, {kind}, {place} / tar -xf", ours.median() / tar_run.median()))
if python_runs is not None:
    z_test, py_stream, py_read = python_runs
    # Throughput of the stream at least 0.9 of zubtool test's: its time at
    # most 1 / 0.9 of zubtool test's.
    targets.append(("Python stream / zubtool test (time)", py_stream.median() / z_test.median(), round(1 / 0.9, 3),
                    None))
    targets.append(("Python read() / Python stream", py_read.median() / py_stream.median(), 1.1, None))
if per_archive is not None:
    z_list, unzip_z, z_test, unzip_t, _ = per_archive
    targets.append(("zubtool list per archive / unzip -Z", z_list.median() / unzip_z.median(), 0.7, None))
    informative.append(("zubtool test per archive / unzip -tq", z_test.median() / unzip_t.median()))
if create_runs is not None:
    create_ours, create_theirs = create_runs
    targets.append(("zubtool create LZW13 / compress -b13, time", create_ours.median() / create_theirs.median(), 1.0,
                    None))
    targets.append(("zubtool create LZW13 / compress -b13, size", create_size / compress_size, 1.02, None))
if cat_runs is not None:
    cat_lzw, unzub_lzw, cat_stored, unzub_stored = cat_runs
    targets.append(("zubtool cat > file / unzub -d (LZW13)", cat_lzw.median() / unzub_lzw.median(), 1.05, None))
    informative.append(("zubtool cat > file / unzub -d (stored)", cat_stored.median() / unzub_stored.median()))
print("Ratios (medians)")
print(f"  host: {len(os.sched_getaffinity(0))} cores this process may use, {os.cpu_count()} in all")
print(f"  peak RSS: unzub {peak} KiB (largest of its runs), uncompress {unc_peak} KiB")
for name, ratio, limit, stretch in targets:
    print(f"  {name:<44} {ratio:6.3f}   target <= {limit}" + (f" (stretch {stretch})" if stretch else ""))
for name, ratio in informative:
    print(f"  {name:<44} {ratio:6.3f}   (informative)")
print("Targets")
missed = 0
for name, ratio, limit, stretch in targets:
    verdict = "met" if ratio <= limit else "missed"
    if verdict == "missed":
        missed += 1
    extra = ""
    if stretch is not None:
        extra = f", stretch {stretch} {'met' if ratio <= stretch else 'missed'}"
    print(f"  {name}: {ratio:.3f} <= {limit}: {verdict}{extra}")
sys.exit(1 if missed else 0)
