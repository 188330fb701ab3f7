"""What the module's tests share: the built programs (zubtool, unzub and the
fixture tool mkzub, named by ZUB_ZUBTOOL, ZUB_UNZUB and ZUB_MKZUB), the
fixture archives, and archives made at test time."""
import os
import random
import subprocess

import pytest
from zubtest import records as schema

FIXTURES = os.environ.get("ZUB_FIXTURES") or os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e",
                                                          "fixtures")
REGRESSION = os.environ.get("ZUB_REGRESSION") or os.path.join(os.path.dirname(__file__), "..", "..", "tests",
                                                              "regression")
BIG_SIZE = 100 * 1024 * 1024


def program(name):
    path = os.environ.get("ZUB_" + name.upper())
    if not path:
        pytest.fail(f"ZUB_{name.upper()} must name the built {name} (ctest sets it)")
    return path


def fixture_archives():
    """Every archive of the end-to-end fixtures and every listing input of
    the regression suite: sound, damaged and no archive at all."""
    found = [os.path.join(FIXTURES, n) for n in sorted(os.listdir(FIXTURES)) if n.endswith(".zub")]
    listing = os.path.join(REGRESSION, "listing")
    found += [os.path.join(listing, n) for n in sorted(os.listdir(listing))]
    return found


def zubtool(*args, check=False):
    return subprocess.run([program("zubtool"), *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=check)


def zubtool_json(path):
    """zubtool list --json: the entry records and the damaged header, if any."""
    records = schema.parse(zubtool("list", "--json", path).stdout)
    entries = [r for r in records if r["type"] == "entry"]
    damaged = [r for r in records if r["type"] == "damaged_header"]
    return entries, damaged


def mkzub(path, *items):
    subprocess.run([program("mkzub"), str(path), *map(str, items)], check=True, stdout=subprocess.DEVNULL)
    return str(path)


def text_data(size, seed):
    """`size` bytes of words, which LZW13 codes well, the same for a seed."""
    r = random.Random(seed)
    words = [bytes(r.choice(b"abcdefghijklmnop") for _ in range(r.randint(2, 9))) for _ in range(3000)]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(r.choices(words, k=2000)) + b"\n"
    return bytes(out[:size])


@pytest.fixture(scope="session")
def big_archive(tmp_path_factory):
    """An archive of one LZW13 entry of 100 MB, BIG.TXT."""
    folder = tmp_path_factory.mktemp("big")
    data = folder / "big.bin"
    data.write_bytes(text_data(BIG_SIZE, 1))
    path = mkzub(folder / "big.zub", "--lzw", "BIG.TXT", data, 7)
    data.unlink()
    return path


@pytest.fixture(scope="session")
def two_archives(tmp_path_factory):
    """Two archives of one LZW13 entry of 8 MB each, different bytes."""
    folder = tmp_path_factory.mktemp("two")
    paths = []
    for seed in (2, 3):
        data = folder / f"{seed}.bin"
        data.write_bytes(text_data(8 * 1024 * 1024, seed))
        paths.append(mkzub(folder / f"{seed}.zub", "--lzw", f"T{seed}.TXT", data, seed))
    return paths
