"""read and open byte for byte against zubtool cat, damaged entries with and
without errors="keep", and a 100 MB entry streamed in small pieces with the
process's memory bounded."""
import hashlib
import io
import os
import subprocess

import pytest

import zub
from conftest import BIG_SIZE, fixture_archives, mkzub, program, zubtool

CATTABLE = [p for p in fixture_archives() if p.endswith(".zub")]


def cat_cases():
    for path in CATTABLE:
        try:
            archive = zub.ZubFile(path)
        except zub.BadZubFile:
            continue
        for info in archive.infolist():
            name = info.orig_filename
            # zubtool cat takes the name as a mask, in either case: only
            # plain names that select their own entry first.
            first = next(i for i in archive.infolist() if i.orig_filename.upper() == name.upper())
            if (first is info and name and not any(c in name for c in b"*?")
                    and min(name) >= 0x20):
                yield pytest.param(path, info.header_offset, id=f"{os.path.basename(path)}:{info.filename}")


def stream_bytes(stream, piece):
    out = bytearray()
    while True:
        chunk = stream.read(piece)
        if not chunk:
            return bytes(out)
        assert len(chunk) <= piece
        out += chunk


@pytest.mark.parametrize("path, offset", list(cat_cases()))
def test_read_and_open_match_zubtool_cat(path, offset):
    archive = zub.ZubFile(path)
    info = next(i for i in archive.infolist() if i.header_offset == offset)
    cat = zubtool("cat", path, os.fsdecode(info.orig_filename)).stdout
    verdict = dict((i.header_offset, w) for i, w in archive.test())[offset]
    assert archive.read(info, errors="keep") == cat
    with archive.open(info, errors="keep") as stream:
        assert stream_bytes(stream, 7) == cat
    with open(path, "rb") as f:
        assert zub.ZubFile(f).read(info.filename, errors="keep") == cat
    if verdict == "done":
        assert archive.read(info) == cat
        assert archive.open(info).read() == cat
    else:
        with pytest.raises(zub.BadZubFile, match=verdict):
            archive.read(info)
        stream = archive.open(info)
        with pytest.raises(zub.BadZubFile, match=verdict):
            stream_bytes(stream, 4096)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_100_mb_entry_streams_in_bounded_memory(big_archive):
    cat = subprocess.Popen([program("zubtool"), "cat", big_archive, "BIG.TXT"], stdout=subprocess.PIPE)
    want = hashlib.sha256()
    for chunk in iter(lambda: cat.stdout.read(1 << 20), b""):
        want.update(chunk)
    assert cat.wait() == 0

    archive = zub.ZubFile(big_archive)
    before = resident_bytes()
    most = before
    got = hashlib.sha256()
    count = 0
    with archive.open("BIG.TXT") as stream:
        for chunk in iter(lambda: stream.read(4096), b""):
            got.update(chunk)
            count += len(chunk)
            if count % (4 << 20) < 4096:
                most = max(most, resident_bytes())
        assert stream.tell() == BIG_SIZE
    assert count == BIG_SIZE
    assert got.hexdigest() == want.hexdigest()
    # A decoder and its hand-over buffer, not the entry.
    assert most - before < 16 * 1024 * 1024
    assert hashlib.sha256(archive.read("BIG.TXT")).hexdigest() == want.hexdigest()


def test_stream_is_a_binary_file():
    path = next(p for p in CATTABLE if p.endswith("stored.zub"))
    archive = zub.ZubFile(path)
    name = archive.namelist()[0]
    data = archive.read(name)
    with archive.open(name) as stream:
        assert stream.readable() and not stream.writable()
        buf = bytearray(3)
        assert stream.readinto(buf) == min(3, len(data)) and bytes(buf[:len(data)]) == data[:3]
        assert stream.read() == data[3:]
    assert stream.closed
    with pytest.raises(ValueError):
        stream.read()
    assert io.BufferedReader(archive.open(name)).read() == data
    # A stream dropped half read stops its decode.
    half = archive.open(name)
    half.read(1)
    del half


@pytest.mark.parametrize("method", ["--lzw", "--stored"])
@pytest.mark.parametrize("stated", [0, 1, 9999, 10000, 10001, 30000, 1 << 22, 0x7FFFFFFF, -1])
def test_read_of_an_entry_whose_data_is_not_its_stated_size(tmp_path, method, stated):
    """read() decodes into a block of the entry's stated size: data that
    comes out shorter or longer (a damaged size, up to the largest) is
    returned whole all the same, as zubtool cat and the stream give it."""
    data = os.urandom(5000) + bytes(5000)
    (tmp_path / "data").write_bytes(data)
    item = [method, "E.BIN", tmp_path / "data"] + (["0x33"] if method == "--lzw" else [])
    path = mkzub(tmp_path / "a.zub", *item, "--original", stated)
    archive = zub.ZubFile(path)
    got = archive.read("E.BIN", errors="keep")
    assert got == zubtool("cat", path, "E.BIN").stdout
    with archive.open("E.BIN", errors="keep") as stream:
        assert stream.read() == got
    if method == "--lzw" or 0 <= stated <= len(data):
        assert got == data[:stated] if method == "--stored" else got == data
