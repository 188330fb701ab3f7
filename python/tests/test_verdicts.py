"""test and testzip against zubtool test on the broken-archive suite: the
fixtures, an archive cut at every offset and a few hundred seeded bit
flips."""
import random

import pytest

import zub
from conftest import fixture_archives, mkzub, text_data, zubtool


@pytest.fixture(scope="module")
def broken_suite(tmp_path_factory):
    folder = tmp_path_factory.mktemp("broken")
    (folder / "a.txt").write_bytes(text_data(3000, 5))
    (folder / "b.txt").write_bytes(b"stored bytes\n" * 20)
    whole = mkzub(folder / "whole.zub", "--lzw", "A.TXT", folder / "a.txt", 0x5A, "--stored", "B.TXT",
                  folder / "b.txt", "--lzw", "C.TXT", folder / "b.txt", 3)
    data = open(whole, "rb").read()
    paths = list(fixture_archives()) + [whole]
    for cut in range(0, len(data), 7):
        p = folder / f"cut{cut}.zub"
        p.write_bytes(data[:cut])
        paths.append(str(p))
    r = random.Random(20)
    for n in range(300):
        flipped = bytearray(data)
        for _ in range(r.randint(1, 3)):
            flipped[r.randrange(len(flipped))] ^= 1 << r.randrange(8)
        p = folder / f"flip{n}.zub"
        p.write_bytes(bytes(flipped))
        paths.append(str(p))
    return paths


def zubtool_verdicts(paths):
    """{path: ([(offset, name, word)], damage reason or None)}"""
    out = {p: ([], None) for p in paths}
    for line in zubtool("test", *paths).stdout.decode("utf-8").splitlines()[1:]:  # after the heading
        path, offset, name, word = line.split("\t")
        if offset == "-":
            continue
        if name == "-":
            out[path] = (out[path][0], word[len("damaged header: "):])
        else:
            out[path][0].append((int(offset), name, word))
    return out


def test_verdicts_match_zubtool_test(broken_suite):
    want = zubtool_verdicts(broken_suite)
    seen_words = set()
    for path in broken_suite:
        entries, reason = want[path]
        try:
            archive = zub.ZubFile(path)
        except zub.BadZubFile:
            assert not entries and reason is not None, path
            continue
        got = [(i.header_offset, i.filename, w) for i, w in archive.test()]
        assert got == entries, path
        assert [d.reason for d in archive.damaged_headers] == ([] if reason is None else [reason]), path
        first_bad = next((name for _, name, w in entries if w != "done"), None)
        if first_bad is None and reason is not None:
            # Sound entries, then a damaged header: never None.
            first_bad = f"damaged header at offset {archive.damaged_headers[0].offset}"
        assert archive.testzip() == first_bad, path
        assert (archive.testzip() is None) == (first_bad is None), path
        seen_words.update(w for _, _, w in entries)
    # The suite meets every status word.
    assert seen_words == {"done", "CRC error", "damaged data", "data incomplete", "unknown method"}
