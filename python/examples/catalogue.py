#!/usr/bin/env python3
"""Writes a JSON Lines catalogue of every archive under a folder: one line
per entry (its fields and the status a test gives it) and one per archive,
the archives spread over processes with concurrent.futures.

    catalogue.py FOLDER [OUT.jsonl] [--workers N] [--no-test]

An archive that cannot be read, or is no archive, gets a line saying so; the
catalogue goes on. Archives are found by the .zub ending, in any case
(.ZUB, .Zub). Paths are taken as the bytes they are: "archive" is the path
as text (a byte that is no UTF-8 shown as U+FFFD, as zubtool shows it), and
a path that is not UTF-8 adds "path_hex", its exact bytes, as zubtool's
records do. OUT.jsonl is written under a temporary name in its folder and
put at its name once complete: a run that fails leaves OUT.jsonl as it was.
"""
import argparse
import concurrent.futures
import contextlib
import json
import os
import sys
import tempfile

import zub


def find_archives(folder):
    """The archives under `folder` as bytes paths, in the order of the walk:
    the bytes of a name are kept whatever they are."""
    for root, dirs, names in os.walk(os.fsencode(folder)):
        dirs.sort()
        for name in sorted(names):
            if name.lower().endswith(b".zub"):
                yield os.path.join(root, name)


def path_fields(path):
    """The record fields naming an archive: its path as text, and its exact
    bytes where they are no UTF-8."""
    raw = os.fsencode(path)
    try:
        return {"archive": raw.decode("utf-8")}
    except UnicodeDecodeError:
        return {"archive": raw.decode("utf-8", "replace"), "path_hex": raw.hex()}


def text(value):
    """A message as text that JSON in UTF-8 can carry (a path's undecodable
    bytes in it, as surrogates, become U+FFFD)."""
    return os.fsencode(value).decode("utf-8", "replace") if isinstance(value, str) else value


def catalogue_one(path, test=True):
    """The catalogue lines of one archive, as JSON text."""
    lines = []
    where = path_fields(path)
    try:
        with zub.ZubFile(path) as archive:
            verdicts = dict((i.header_offset, w) for i, w in archive.test()) if test else {}
            for info in archive.infolist():
                lines.append({"type": "entry", **where, "offset": info.header_offset,
                              "name": info.filename, "name_hex": info.orig_filename.hex(),
                              "method": info.compress_type, "original_size": info.file_size,
                              "compressed_size": info.compress_size, "crc": info.CRC, "key": info.key,
                              "attributes": info.attributes, "dos_datetime": info.dos_datetime,
                              "date_time": info.date_time, "status": verdicts.get(info.header_offset)})
            lines.append({"type": "archive", **where, "entries": len(archive),
                          "damaged_headers": [list(d) for d in archive.damaged_headers],
                          "sound": None if not test else all(v == "done" for v in verdicts.values())
                          and not archive.damaged_headers})
    except zub.BadZubFile as e:
        lines.append({"type": "archive", **where, "error": "no archive", "detail": text(str(e))})
    except OSError as e:
        lines.append({"type": "archive", **where, "error": "unreadable", "errno": e.errno,
                      "detail": text(e.strerror)})
    return "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines)


def catalogue_many(paths, test=True):
    """A batch of archives per task: many small archives cost one round trip
    between processes per batch, not one each."""
    return "".join(catalogue_one(p, test) for p in paths)


def batches(paths, size):
    for i in range(0, len(paths), size):
        yield paths[i:i + size]


@contextlib.contextmanager
def atomic_output(path):
    """A text file to write the catalogue to: standard output for "-", else
    a temporary file in the folder of `path`, put at `path` (os.replace)
    once everything is written. On any failure, also Ctrl-C, the temporary
    file is removed and whatever stood at `path` stays as it was."""
    if path == "-":
        yield sys.stdout
        return
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".", suffix=".tmp")
    try:
        # The mode a new file gets (mkstemp's is the owner's alone).
        umask = os.umask(0)
        os.umask(umask)
        os.fchmod(fd, 0o666 & ~umask)
        with open(fd, "w", encoding="utf-8") as out:
            yield out
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("out", nargs="?", default="-")
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--no-test", action="store_true", help="list only, without decoding the entries")
    args = parser.parse_args(argv)
    paths = list(find_archives(args.folder))
    with atomic_output(args.out) as out, concurrent.futures.ProcessPoolExecutor(args.workers) as pool:
        jobs = [pool.submit(catalogue_many, batch, not args.no_test) for batch in batches(paths, 50)]
        for job in jobs:  # in the order of the folder walk
            out.write(job.result())
    print(f"catalogue: {len(paths)} archives", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
