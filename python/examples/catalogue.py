#!/usr/bin/env python3
"""Writes a JSON Lines catalogue of every archive under a folder: one line
per entry (its fields and the status a test gives it) and one per archive,
the archives spread over processes with concurrent.futures.

    catalogue.py FOLDER [OUT.jsonl] [--workers N] [--no-test]

An archive that cannot be read, or is no archive, gets a line saying so; the
catalogue goes on. Archives are found by the .zub ending, in any case.
"""
import argparse
import concurrent.futures
import json
import os
import sys

import zub


def find_archives(folder):
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            if name.lower().endswith(".zub"):
                yield os.path.join(root, name)


def catalogue_one(path, test=True):
    """The catalogue lines of one archive, as JSON text."""
    lines = []
    try:
        with zub.ZubFile(path) as archive:
            verdicts = dict((i.header_offset, w) for i, w in archive.test()) if test else {}
            for info in archive.infolist():
                lines.append({"type": "entry", "archive": path, "offset": info.header_offset,
                              "name": info.filename, "name_hex": info.orig_filename.hex(),
                              "method": info.compress_type, "original_size": info.file_size,
                              "compressed_size": info.compress_size, "crc": info.CRC, "key": info.key,
                              "attributes": info.attributes, "dos_datetime": info.dos_datetime,
                              "date_time": info.date_time, "status": verdicts.get(info.header_offset)})
            lines.append({"type": "archive", "archive": path, "entries": len(archive),
                          "damaged_headers": [list(d) for d in archive.damaged_headers],
                          "sound": None if not test else all(v == "done" for v in verdicts.values())
                          and not archive.damaged_headers})
    except zub.BadZubFile as e:
        lines.append({"type": "archive", "archive": path, "error": "no archive", "detail": str(e)})
    except OSError as e:
        lines.append({"type": "archive", "archive": path, "error": "unreadable", "errno": e.errno,
                      "detail": e.strerror})
    return "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines)


def catalogue_many(paths, test=True):
    """A batch of archives per task: many small archives cost one round trip
    between processes per batch, not one each."""
    return "".join(catalogue_one(p, test) for p in paths)


def batches(paths, size):
    for i in range(0, len(paths), size):
        yield paths[i:i + size]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("out", nargs="?", default="-")
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--no-test", action="store_true", help="list only, without decoding the entries")
    args = parser.parse_args(argv)
    paths = list(find_archives(args.folder))
    out = sys.stdout if args.out == "-" else open(args.out, "w", encoding="utf-8")
    with out, concurrent.futures.ProcessPoolExecutor(args.workers) as pool:
        jobs = [pool.submit(catalogue_many, batch, not args.no_test) for batch in batches(paths, 50)]
        for job in jobs:  # in the order of the folder walk
            out.write(job.result())
    print(f"catalogue: {len(paths)} archives", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
