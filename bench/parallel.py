#!/usr/bin/env python3
"""The parallel lines of bench/run: zubtool test -j N and extract -j N on 1,
2, 3 and all of the cores this process may use (taskset -c gives the run
the first N of them), over one archive of 1,000 LZW13 entries of 100 KB and
over the 5,000 small archives of bench/run. Prints the host's core count,
then one line per command and core count: the median wall time of the
rounds (interleaved), the speed-up over one core and the target (0.8 N).

  bench/parallel.py WORK ROUNDS ZUBTOOL MKZUB

WORK is bench/run's input folder (data.bin, small/zub.list); the archive of
1,000 entries is made there once (k100.zub). The machine may be shared:
the figures are as noisy as its other load makes them (BENCH_CORES names
the cores to take, in order).
"""
import os
import shutil
import statistics
import subprocess
import sys
import time


def cores():
    """The cores the runs take, in order: BENCH_CORES (such as "7,8,10,11"),
    which on a shared machine names those others leave idle, or those the
    process may use."""
    if os.environ.get("BENCH_CORES"):
        return [int(c) for c in os.environ["BENCH_CORES"].split(",")]
    return sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else list(range(os.cpu_count()))


def make_k100(work, mkzub):
    path = os.path.join(work, "k100.zub")
    if os.path.exists(path):
        return path
    parts = os.path.join(work, "k100.parts")
    os.makedirs(parts, exist_ok=True)
    with open(os.path.join(work, "data.bin"), "rb") as f:
        data = f.read(100_000_000)
    items = []
    for i in range(1000):
        start = (i * 99_991) % max(1, len(data) - 100_000)
        part = os.path.join(parts, f"E{i:04}.BIN")
        with open(part, "wb") as f:
            f.write(data[start:start + 100_000])
        items += ["--lzw", f"E{i:04}.BIN", part, "0"]
    subprocess.run([mkzub, path] + items, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(parts)
    return path


def main(argv):
    work, rounds, zubtool, mkzub = argv[1], int(argv[2]), argv[3], argv[4]
    have = cores()
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"parallel: this host lets the process use {usable} cores (of {os.cpu_count()}); "
          f"the runs take {','.join(map(str, have))}")
    if shutil.which("taskset") is None:
        print("parallel: taskset is missing (apt-get install util-linux): lines left out")
        return 0
    k100 = make_k100(work, mkzub)
    with open(os.path.join(work, "small", "zub.list"), "rb") as f:
        small = [os.fsdecode(p) for p in f.read().split(b"\0") if p]
    out = os.path.join(work, "parallel.out")
    counts = [n for n in (1, 2, 3) if n <= len(have)] + ([len(have)] if len(have) > 3 else [])
    jobs = [
        ("test, 1,000 x 100 KB", ["test", k100]),
        ("extract, 1,000 x 100 KB", ["extract", "-C", out, k100]),
        ("test, 5,000 small archives", ["test"] + small),
        ("extract, 5,000 small archives", ["extract", "--into-folders", "--root", os.path.join(work, "small"),
                                           "-C", out] + small),
    ]
    times = {(label, n): [] for label, _ in jobs for n in counts}
    for _ in range(rounds):
        for label, args in jobs:
            for n in counts:
                shutil.rmtree(out, ignore_errors=True)
                cpu_list = ",".join(str(c) for c in have[:n])
                command = ["taskset", "-c", cpu_list, zubtool, args[0], "-j", str(n)] + args[1:]
                start = time.perf_counter()
                done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times[(label, n)].append(time.perf_counter() - start)
                if done.returncode != 0:
                    print(f"parallel: {label} -j {n} ended with {done.returncode}")
    shutil.rmtree(out, ignore_errors=True)
    for label, _ in jobs:
        one = statistics.median(times[(label, 1)])
        for n in counts:
            t = statistics.median(times[(label, n)])
            target = "" if n == 1 else f"  target >= {0.8 * n:.1f}x: {'met' if one / t >= 0.8 * n else 'missed'}"
            print(f"parallel: {label:32} {n:2} cores  {t * 1000:8.1f} ms  {one / t:5.2f}x{target}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
