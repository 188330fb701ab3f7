"""Writing: the modes against zipfile's behaviour where the format allows
it, write, writestr and open(name, "w"), what unzub and zubtool make of the
archives written, and an append that fails leaving the archive as it was."""
import io
import os
import subprocess
import sys
import time
import zipfile

import pytest

import zub
from conftest import program, text_data, zubtool


def unzub_extract(archive, folder):
    os.makedirs(folder, exist_ok=True)
    return subprocess.run([program("unzub"), "-d", str(archive), "*.*", str(folder)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def make(path, mode, entries):
    with zub.ZubFile(path, mode) as z:
        for name, data in entries:
            z.writestr(name, data)


# (mode, what stood at the path, what zipfile does, what the archive then holds)
MODES = [
    pytest.param("w", None, "writes", ["NEW.TXT"], id="w, nothing there"),
    pytest.param("w", "archive", "writes", ["NEW.TXT"], id="w truncates an archive"),
    pytest.param("w", "other", "writes", ["NEW.TXT"], id="w truncates any file"),
    pytest.param("x", None, "writes", ["NEW.TXT"], id="x, nothing there"),
    pytest.param("x", "archive", FileExistsError, None, id="x over an archive"),
    pytest.param("a", None, "writes", ["NEW.TXT"], id="a makes a missing archive"),
    pytest.param("a", "archive", "writes", ["OLD.TXT", "NEW.TXT"], id="a appends"),
    pytest.param("a", "empty", "writes", ["NEW.TXT"], id="a on an empty file"),
    pytest.param("a", "other", zub.BadZubFile, None, id="a on no archive"),
    pytest.param("q", None, ValueError, None, id="unknown mode"),
]


@pytest.mark.parametrize("mode, before, outcome, names", MODES)
def test_modes(tmp_path, mode, before, outcome, names):
    path = tmp_path / "a.zub"
    zpath = tmp_path / "a.zip"
    if before == "archive":
        make(path, "w", [("OLD.TXT", b"old")])
        with zipfile.ZipFile(zpath, "w") as z:
            z.writestr("OLD.TXT", b"old")
    elif before == "other":
        path.write_bytes(b"this is no archive at all, and long enough for a header")
        zpath.write_bytes(b"this is no archive at all, and long enough for a header")
    elif before == "empty":
        path.write_bytes(b"")
    kept = path.read_bytes() if path.exists() else None
    if outcome != "writes":
        with pytest.raises(outcome):
            zub.ZubFile(path, mode)
        assert (path.read_bytes() if path.exists() else None) == kept
        if outcome is FileExistsError:
            with pytest.raises(FileExistsError):
                zipfile.ZipFile(zpath, mode)
        return
    with zub.ZubFile(path, mode) as z:
        z.writestr("new.txt", b"new")
        assert z.namelist() == names
    with zub.ZubFile(path) as z:
        assert z.namelist() == names
        assert z.testzip() is None
        assert z.read("NEW.TXT") == b"new"
    assert zubtool("test", "-q", path).returncode == 0


def test_write_methods_and_streams(tmp_path):
    text = text_data(300000, 3)
    noise = os.urandom(5000)
    source = tmp_path / "notes.txt"
    source.write_bytes(text)
    stamp = time.mktime((2001, 2, 3, 4, 5, 7, 0, 0, -1))
    os.utime(source, (stamp, stamp))
    os.chmod(source, 0o444)
    path = tmp_path / "w.zub"
    with zub.ZubFile(path, "w", key=0x5A) as z:
        written = z.write(source)
        assert written.filename == "NOTES.TXT" and written.compress_type == zub.ZUB_LZW13
        assert written.key == 0x5A and written.attributes == 0x21
        assert written.date_time == (2001, 2, 3, 4, 5, 6)
        assert z.write(source, arcname="plain.txt", method=zub.ZUB_STORED).compress_type == zub.ZUB_STORED
        assert z.writestr("noise.bin", noise).compress_type == zub.ZUB_STORED  # auto: coding does not help
        assert z.writestr("coded.bin", noise, method=zub.ZUB_LZW13, key=7).compress_type == zub.ZUB_LZW13
        assert z.writestr("empty", b"").file_size == 0
        info = zub.ZubInfo("info.txt", (1999, 12, 31, 23, 59, 58))
        info.attributes = 0x20
        z.writestr(info, "text, as UTF-8: é")
        with z.open("stream.dat", "w") as out:
            for k in range(10):
                out.write(text[k * 1000:(k + 1) * 1000])
            with pytest.raises(ValueError, match="open writing handle"):
                z.writestr("OTHER", b"x")
        assert z.namelist() == ["NOTES.TXT", "PLAIN.TXT", "NOISE.BIN", "CODED.BIN", "EMPTY", "INFO.TXT",
                                "STREAM.DAT"]
        with pytest.raises(ValueError, match="mode 'r'"):
            z.read("NOTES.TXT")
    expected = {"NOTES.TXT": text, "PLAIN.TXT": text, "NOISE.BIN": noise, "CODED.BIN": noise, "EMPTY": b"",
                "INFO.TXT": "text, as UTF-8: é".encode(), "STREAM.DAT": text[:10000]}
    with zub.ZubFile(path) as z:
        assert {n: z.read(n) for n in z.namelist()} == expected
        assert z.getinfo("INFO.TXT").date_time == (1999, 12, 31, 23, 59, 58)
    # unzub reads it back: the same bytes, the time to 2 seconds, read-only.
    out = tmp_path / "out"
    assert unzub_extract(path, out).returncode == 0
    for name, data in expected.items():
        assert (out / name).read_bytes() == data
    assert abs(os.stat(out / "NOTES.TXT").st_mtime - stamp) <= 2
    assert not os.stat(out / "NOTES.TXT").st_mode & 0o222


# Names: (given, stored or the error raised)
NAMES = [
    ("readme.txt", "README.TXT"),
    ("README.TXT", "README.TXT"),
    ("café.txt", "CAFé.TXT"),
    ("12345678.123", "12345678.123"),
    ("toolongname.txt", ValueError),
    ("a.text", ValueError),
    ("dir/a.txt", ValueError),
    ("con.txt", ValueError),
    ("a b.txt", ValueError),
    ("€.txt", ValueError),
    ("", ValueError),
]


@pytest.mark.parametrize("given, stored", NAMES)
def test_names(tmp_path, given, stored):
    with zub.ZubFile(tmp_path / "n.zub", "w") as z:
        if isinstance(stored, str):
            assert z.writestr(given, b"x").filename == stored
        else:
            with pytest.raises(stored):
                z.writestr(given, b"x")
            assert z.namelist() == []
            with pytest.raises(stored):
                z.open(given, "w")


def test_reading_mode_refuses_writes_and_closed_archives(tmp_path):
    path = tmp_path / "r.zub"
    make(path, "w", [("A", b"a")])
    with zub.ZubFile(path) as z:
        with pytest.raises(ValueError, match="requires mode"):
            z.writestr("B", b"b")
        with pytest.raises(ValueError, match="requires mode"):
            z.open("B", "w")
    z = zub.ZubFile(path, "a")
    z.close()
    with pytest.raises(ValueError, match="closed"):
        z.writestr("B", b"b")
    # zipfile says the same of its own
    with zipfile.ZipFile(tmp_path / "r.zip", "w") as zz:
        zz.writestr("A", b"a")
    with zipfile.ZipFile(tmp_path / "r.zip") as zz:
        with pytest.raises(ValueError):
            zz.writestr("B", b"b")


def test_close_writes_nothing_more_than_the_entries(tmp_path):
    path = tmp_path / "c.zub"
    with zub.ZubFile(path, "w") as z:
        info = z.writestr("A", b"abc" * 100)
    assert path.stat().st_size == 34 + info.compress_size
    with zub.ZubFile(path, "w"):
        pass
    assert path.read_bytes() == b""


def test_file_objects(tmp_path):
    buffer = io.BytesIO()
    with zub.ZubFile(buffer, "w") as z:
        z.writestr("A.TXT", b"alpha" * 50)
    data = buffer.getvalue()
    with zub.ZubFile(io.BytesIO(data)) as z:
        assert z.read("A.TXT") == b"alpha" * 50
    appended = io.BytesIO(data)
    with zub.ZubFile(appended, "a") as z:
        z.writestr("B.TXT", b"beta")
        assert z.namelist() == ["A.TXT", "B.TXT"]
    assert appended.getvalue().startswith(data)
    with zub.ZubFile(io.BytesIO(appended.getvalue())) as z:
        assert z.read("B.TXT") == b"beta"


class FailingFile(io.BytesIO):
    """A file whose writes fail once `room` more bytes would be too many."""

    def __init__(self, data, room):
        super().__init__(data)
        self.room = room

    def write(self, data):
        data = bytes(data)
        if len(data) > self.room:
            half = data[:self.room]
            super().write(half)
            self.room = 0
            raise OSError(28, "No space left on device")
        self.room -= len(data)
        return super().write(data)


def test_append_that_fails_leaves_the_archive_as_it_was(tmp_path):
    path = tmp_path / "base.zub"
    make(path, "w", [("A.TXT", text_data(5000, 1)), ("B.TXT", b"b" * 300)])
    before = path.read_bytes()
    target = FailingFile(before, 1000)
    with zub.ZubFile(target, "a") as z:
        z.writestr("SMALL", b"s")  # fits
        kept = target.getvalue()
        with pytest.raises(OSError):
            z.writestr("BIG", os.urandom(5000))
        assert target.getvalue() == kept
        assert z.namelist() == ["A.TXT", "B.TXT", "SMALL"]
    assert target.getvalue().startswith(before)
    with zub.ZubFile(io.BytesIO(target.getvalue())) as z:
        assert z.testzip() is None and z.namelist() == ["A.TXT", "B.TXT", "SMALL"]

    # On disk, a file size limit in a child process stops the append.
    script = ("import resource, zub, os\n"
              f"resource.setrlimit(resource.RLIMIT_FSIZE, ({len(before) + 2000}, resource.RLIM_INFINITY))\n"
              "import signal; signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
              f"z = zub.ZubFile({str(path)!r}, 'a')\n"
              "try:\n    z.writestr('HUGE.BIN', os.urandom(100000))\nexcept OSError:\n    print('refused')\n"
              "z.close()\n")
    done = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE,
                          env=dict(os.environ))
    assert done.stdout.strip() == b"refused"
    assert path.read_bytes() == before


def test_append_refuses_a_damaged_archive(tmp_path):
    path = tmp_path / "d.zub"
    make(path, "w", [("A.TXT", b"a" * 100)])
    damaged = path.read_bytes() + b"\x00" * 40  # a header that cannot be right
    path.write_bytes(damaged)
    with pytest.raises(zub.BadZubFile, match="not a sound archive"):
        zub.ZubFile(path, "a")
    assert path.read_bytes() == damaged
