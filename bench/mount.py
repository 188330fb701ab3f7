#!/usr/bin/env python3
"""Times reads of a mounted LZW13 entry against unzub -d of it, for
bench/run.

    mount.py WORK ROUNDS UNZUB ZUBMOUNT

For each archive of WORK that bench/run made with one big LZW13 entry
(lzw.zub, 100 MB; big.zub, 1 GB with BENCH_BIG=1):

- unzub -d of it into a fresh folder, against reading the entry through a
  fresh mount of it to /dev/null (cat): the first read of an entry decodes
  it whole before any byte is given (its verdict comes first), so this is
  the cold case; target: at most 1.2 times unzub -d;
- tail -c 100 after that first read, the kernel's copy of the file's pages
  dropped first, so that zubmount serves it: from its cache;
- 100 bytes in the middle of the entry after a first read, with a cache
  smaller than the entry (16 MiB) and the kernel's pages dropped: served by
  a decode from the nearest checkpoint (every 4 MiB), at most one checkpoint
  interval of decoding.

Each figure is the median (and the minimum) of ROUNDS rounds, the commands
of one comparison taking turns. Every mount is taken down again.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

work, rounds = sys.argv[1], int(sys.argv[2])
unzub, zubmount = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from zubtest import mounts  # noqa: E402

reason = mounts.unusable()
if reason:
    print(f"zubmount: not measured ({reason})")
    sys.exit(0)
point = os.path.join(work, "mnt")


def drop_pages(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def unzub_d(archive):
    out = os.path.join(work, "mount-unzub")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    seconds = timed(lambda: subprocess.run([unzub, "-d", archive], cwd=out, stdout=subprocess.DEVNULL, check=True))
    shutil.rmtree(out)
    return seconds


def mounted_read(archive, name, *options):
    """(cold read through, tail -c 100 after it, 100 bytes in the middle)."""
    with mounts.mounted(zubmount, archive, point, *options):
        path = os.path.join(point, name)
        size = os.stat(path).st_size
        cold = timed(lambda: subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True))
        drop_pages(path)
        tail = timed(lambda: subprocess.run(["tail", "-c", "100", path], stdout=subprocess.DEVNULL, check=True))
        drop_pages(path)

        def middle():
            with open(path, "rb", buffering=0) as f:
                f.seek(size // 2)
                f.read(100)
        mid = timed(middle)
    return cold, tail, mid


def figure(values):
    return f"{statistics.median(values) * 1000:9.1f} ms (min {min(values) * 1000:.1f})"


for archive_name, size_text in (("lzw.zub", "100 MB"), ("big.zub", "1 GB")):
    archive = os.path.join(work, archive_name)
    if not os.path.exists(archive):
        continue
    name = "BIG.BIN"
    d, cold, tail, cold_small, mid_small = [], [], [], [], []
    for r in range(rounds + 1):  # the first round warms up
        a = unzub_d(archive)
        b, c, _ = mounted_read(archive, name)
        e, _, f = mounted_read(archive, name, "-o", "cache_size=16")
        if r:
            d.append(a)
            cold.append(b)
            tail.append(c)
            cold_small.append(e)
            mid_small.append(f)
    print(f"== zubmount, one LZW13 entry of {size_text} ==")
    print(f"unzub -d                                   {figure(d)}")
    print(f"cat of the mounted entry (first read)      {figure(cold)}  "
          f"{statistics.median(cold) / statistics.median(d):.2f}x unzub -d (target <= 1.2x)")
    print(f"tail -c 100 after a first read             {figure(tail)}")
    print(f"  the same, cache_size=16: first read      {figure(cold_small)}")
    print(f"  100 bytes in the middle, from a checkpoint {figure(mid_small)}")
