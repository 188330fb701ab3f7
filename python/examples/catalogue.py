#!/usr/bin/env python3
"""Writes a JSON Lines catalogue of every archive under a folder: one line
per entry (its fields and the status a test gives it) and one per archive,
the archives spread over processes with concurrent.futures.

    catalogue.py FOLDER [OUT.jsonl] [--workers N] [--no-test] [--hash crc32,sha256]

The lines are zubtool's records (those of zubtool test --json --hash, or of
list --json with --no-test), in the one schema that
doc/zubtool-records.schema.json describes, from the module's
ZubFile.records(). An archive that cannot be read gets an "error" line, one
that is no archive a "damaged_header" line; the catalogue goes on. Archives are found by the .zub ending, in any case
(.ZUB, .Zub). Paths are taken as the bytes they are: "archive" is the path
as text (a byte that is no UTF-8 shown as U+FFFD, as zubtool shows it), and
a path that is not UTF-8 adds "path_hex", its exact bytes, as zubtool's
records do. OUT.jsonl is written under a temporary name in its folder and
put at its name once complete: a run that fails leaves OUT.jsonl as it was.
"""
import argparse
import concurrent.futures
import contextlib
import errno
import json
import os
import sys
import tempfile
from typing import IO, Any, Dict, Iterator, List, Sequence, Union

import zub


def find_archives(folder: Union[str, bytes]) -> Iterator[bytes]:
    """The archives under `folder` as bytes paths, in the order of the walk:
    the bytes of a name are kept whatever they are."""
    for root, dirs, names in os.walk(os.fsencode(folder)):
        dirs.sort()
        for name in sorted(names):
            if name.lower().endswith(b".zub"):
                yield os.path.join(root, name)


def path_fields(path: Union[str, bytes]) -> Dict[str, str]:
    """The record fields naming an archive: its path as text, and its exact
    bytes where they are no UTF-8."""
    raw = os.fsencode(path)
    try:
        return {"archive": raw.decode("utf-8")}
    except UnicodeDecodeError:
        return {"archive": raw.decode("utf-8", "replace"), "path_hex": raw.hex()}


# How zubtool names the reasons an archive cannot be opened, and its failure
# numbers for them.
TROUBLE = {errno.ENOENT: ("missing", 2), errno.ENOTDIR: ("missing", 3), errno.EACCES: ("permission", 5),
           errno.EPERM: ("permission", 5), errno.EISDIR: ("not-a-file", 5)}


def catalogue_one(path: Union[str, bytes], test: bool = True, digests: Union[str, Sequence[str]] = ()) -> str:
    """The catalogue lines of one archive, as JSON text: the records of
    zubtool test --json (with --no-test those of zubtool list --json), in
    the one schema doc/zubtool-records.schema.json describes."""
    where = path_fields(path)
    base: Dict[str, Any] = {"format": zub.RECORD_FORMAT, **where}
    try:
        with zub.ZubFile(path) as archive:
            lines = archive.records(test=test, hash=digests)
    except zub.BadZubFile as e:
        # No archive at all: the header at offset 0 cannot be one.
        lines = [{"type": "damaged_header", **base, "offset": 0, "reason": str(e)},
                 {"type": "archive", **base, "entries": 0, "entries_with_problems": 0,
                  **({"not_sound": 0} if test or digests else {}), "walk_clean": False, "damaged_offset": 0,
                  **({"sound": False} if test or digests else {})}]
    except OSError as e:
        reason, failure = TROUBLE.get(e.errno, ("unreadable", e.errno or 0))
        lines = [{"type": "error", **base, "offset": None, "reason": reason, "failure": failure}]
    return "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines)


def catalogue_many(paths: Sequence[Union[str, bytes]], test: bool = True,
                   digests: Union[str, Sequence[str]] = ()) -> str:
    """A batch of archives per task: many small archives cost one round trip
    between processes per batch, not one each."""
    return "".join(catalogue_one(p, test, digests) for p in paths)


def batches(paths: List[bytes], size: int) -> Iterator[List[bytes]]:
    """`paths` in lists of `size`, in their order."""
    for i in range(0, len(paths), size):
        yield paths[i:i + size]


@contextlib.contextmanager
def atomic_output(path: str) -> Iterator[IO[str]]:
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


def main(argv: List[str]) -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("out", nargs="?", default="-")
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--no-test", action="store_true", help="list only, without decoding the entries")
    parser.add_argument("--hash", default="", help="digests of each entry's bytes, as zubtool's --hash: "
                        "a comma-separated list of " + ", ".join(zub.DIGESTS))
    args = parser.parse_args(argv)
    paths = list(find_archives(args.folder))
    with atomic_output(args.out) as out, concurrent.futures.ProcessPoolExecutor(args.workers) as pool:
        jobs = [pool.submit(catalogue_many, batch, not args.no_test, args.hash) for batch in batches(paths, 50)]
        for job in jobs:  # in the order of the folder walk
            out.write(job.result())
    print(f"catalogue: {len(paths)} archives", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
