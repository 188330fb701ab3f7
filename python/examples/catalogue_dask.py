#!/usr/bin/env python3
"""The catalogue of catalogue.py with Dask's distributed scheduler: on a
local cluster by default, or on the cluster whose scheduler --scheduler
names (every worker must see the archives under the same path and have the
zub module installed). Archives, paths and the output as in catalogue.py:
found in any letter case, any path bytes, OUT.jsonl put in place once
complete.

    catalogue_dask.py FOLDER [OUT.jsonl] [--workers N] [--scheduler ADDRESS] [--no-test] [--hash LIST]
"""
import argparse
import os
import sys
from typing import Any, List

import dask.distributed

from catalogue import atomic_output, batches, catalogue_many, find_archives

# Dask brings no type information: its calls are taken as they come.
distributed: Any = dask.distributed


def main(argv: List[str]) -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("out", nargs="?", default="-")
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--scheduler", help="address of a running scheduler (default: a local cluster)")
    parser.add_argument("--no-test", action="store_true")
    parser.add_argument("--hash", default="")
    args = parser.parse_args(argv)
    paths = list(find_archives(args.folder))
    if args.scheduler:
        client = distributed.Client(args.scheduler)
        cluster = None
    else:
        # One process per worker, one thread each: decoding releases the
        # GIL, but processes keep the workers' Python parts apart as well.
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
        client = distributed.Client(cluster)
    try:
        futures = client.map(catalogue_many, list(batches(paths, 50)), test=not args.no_test,
                             digests=args.hash)
        with atomic_output(args.out) as out:
            for future in futures:  # in the order of the folder walk
                out.write(future.result())
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print(f"catalogue_dask: {len(paths)} archives", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
