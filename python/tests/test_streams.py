"""Streams: a damaged entry's status raised by the read that reaches its
end, whatever the sizes it is read in; a stream used in a child after
os.fork(); and the module's version and destination folders."""
import os
import re
import subprocess

import pytest

import zub
from conftest import mkzub, program, text_data


@pytest.fixture(scope="module")
def damaged(tmp_path_factory):
    """One archive of a sound and four damaged entries, each about 20 KB (one
    of them states 1,000 bytes):
    {name: (data as decoded, status)}."""
    folder = tmp_path_factory.mktemp("streams")
    data = text_data(20000, 9)
    (folder / "data").write_bytes(data)
    flipped = bytearray(data)
    flipped[100] ^= 0xFF
    path = mkzub(folder / "d.zub",
                 "--lzw", "SOUND.TXT", folder / "data", 0x21,
                 "--stored", "STORED.TXT", folder / "data", "--flip", 100,
                 "--lzw", "CODED.TXT", folder / "data", 0x21, "--crc", 0x1234,
                 "--lzw", "LONGER.TXT", folder / "data", 0x21, "--original", 1000,
                 "--stored", "CUT.TXT", folder / "data", "--keep", 15000)
    return path, {"SOUND.TXT": (data, "done"), "STORED.TXT": (bytes(flipped), "CRC error"),
                  "CODED.TXT": (data, "CRC error"), "CUT.TXT": (data[:15000], "data incomplete"),
                  "LONGER.TXT": (data, "damaged data")}


READS = [
    pytest.param([-1], id="read()"),
    pytest.param([100, -1], id="read(100), read()"),
    pytest.param([4096], id="read(4096) ..."),
    pytest.param([1, 7, 999], id="small pieces"),
    pytest.param([20000], id="read(20000) ..."),
    pytest.param([1 << 40], id="read(1 TiB) ..."),
]


def read_all(stream, sizes):
    """The stream read in pieces of `sizes` (the last one repeated) until it
    returns nothing: the bytes, and the exception a read raised."""
    out = bytearray()
    for n in range(1000000):
        size = sizes[min(n, len(sizes) - 1)]
        try:
            chunk = stream.read(size)
        except zub.BadZubFile as e:
            return bytes(out), e
        if not chunk:
            return bytes(out), None
        out += chunk
    raise AssertionError("the stream never ended")


@pytest.mark.parametrize("sizes", READS)
@pytest.mark.parametrize("name", ["SOUND.TXT", "STORED.TXT", "CODED.TXT", "CUT.TXT", "LONGER.TXT"])
def test_the_read_that_reaches_a_damaged_end_raises(damaged, name, sizes):
    path, entries = damaged
    want, status = entries[name]
    archive = zub.ZubFile(path)
    assert dict((i.filename, w) for i, w in archive.test())[name] == status
    with archive.open(name) as stream:
        got, error = read_all(stream, sizes)
    if status == "done":
        assert error is None and got == want
        return
    # Raised as ZubFile.read raises it, in place of the entry's last bytes:
    # every read before it returned bytes of the entry.
    assert error is not None and str(error) == f"{name}: {status}"
    with pytest.raises(zub.BadZubFile, match=re.escape(f"{name}: {status}")):
        archive.read(name)
    assert want.startswith(got) and len(got) < len(want)
    if sizes == [-1]:
        assert got == b""
    if sizes == [100, -1]:
        assert got == want[:100]
    # errors="keep": every byte, then empty reads.
    with archive.open(name, errors="keep") as stream:
        kept, error = read_all(stream, sizes)
        assert error is None and kept == want
        assert stream.read() == b"" and stream.read(10) == b""


def test_a_stream_reads_on_in_a_forked_child(damaged):
    path, entries = damaged
    want = entries["SOUND.TXT"][0]
    archive = zub.ZubFile(path)
    with archive.open("SOUND.TXT") as stream:
        assert stream.read(5000) == want[:5000]
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            # The child: the rest of the stream, and then a new one.
            try:
                os.close(r)
                rest = stream.read()
                again = archive.open("SOUND.TXT").read()
                os.write(w, b"ok" if rest == want[5000:] and again == want else b"wrong bytes")
            finally:
                os._exit(0)
        os.close(w)
        with os.fdopen(r, "rb") as pipe:
            told = pipe.read()
        _, status = os.waitpid(pid, 0)
        assert told == b"ok" and os.WIFEXITED(status)
        # The parent's stream goes on where it stood.
        assert stream.read() == want[5000:]


def test_version_is_the_projects():
    version = subprocess.run([program("zubtool"), "--version"], stdout=subprocess.PIPE, check=True).stdout.decode()
    assert re.fullmatch(r"\d+\.\d+\.\d+", zub.__version__)
    assert zub.__version__ in version


@pytest.mark.parametrize("how", ["extractall", "extract"])
def test_a_missing_destination_is_made(tmp_path, how):
    archive = zub.ZubFile(mkzub(tmp_path / "a.zub", "--text", "A.TXT", "a"))
    where = tmp_path / "new" / "deeper"
    if how == "extractall":
        assert archive.extractall(where) == [str(where / "A.TXT")]
    else:
        assert archive.extract("A.TXT", where) == str(where / "A.TXT")
    assert (where / "A.TXT").read_bytes() == b"a"
    assert sorted(os.listdir(tmp_path)) == ["a.zub", "new"]
