#!/usr/bin/env python3
"""Measures what releasing the GIL gives: each archive's entries decoded in
one thread after the other, then the archives decoded in one thread each at
once.

    threads.py ARCHIVE ARCHIVE...
"""
import sys
import threading
import time
from typing import List

import zub


def decode_all(path: str) -> None:
    with zub.ZubFile(path) as archive:
        for info in archive.infolist():
            with archive.open(info, errors="keep") as stream:
                while stream.read(1 << 20):
                    pass


def main(paths: List[str]) -> None:
    start = time.perf_counter()
    for p in paths:
        decode_all(p)
    serial = time.perf_counter() - start
    threads = [threading.Thread(target=decode_all, args=(p,)) for p in paths]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    parallel = time.perf_counter() - start
    print(f"{len(paths)} archives: one after the other {serial:.2f} s, in {len(paths)} threads {parallel:.2f} s "
          f"({serial / parallel:.2f}x)")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1:])
