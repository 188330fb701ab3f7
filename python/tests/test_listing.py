"""Every ZubInfo field against zubtool list --json, for every way of naming
the archive; the damaged header that ended the walk; files that are no
archive at all."""
import io
import os
import pathlib

import pytest

import zub
from conftest import fixture_archives, zubtool, zubtool_json

ARCHIVES = fixture_archives()


def no_archive(entries, damaged):
    return not entries and damaged and damaged[0]["offset"] == 0


def fields(info):
    return (info.filename, info.orig_filename, info.file_size, info.compress_size, info.compress_type, info.CRC,
            info.date_time, info.dos_datetime, info.attributes, info.key, info.header_offset)


def expected_fields(e):
    date_time = None
    if e["datetime_valid"]:
        day, time = e["datetime"].split("T")
        date_time = tuple(int(x) for x in day.split("-")) + tuple(int(x) for x in time.split(":"))
    return (e["name"], bytes.fromhex(e["name_hex"]), e["original_size"], e["compressed_size"], e["method"],
            int(e["crc"], 16), date_time, e["dos_datetime"], e["attributes"], e["key"], e["offset"])


@pytest.mark.parametrize("path", ARCHIVES, ids=os.path.basename)
def test_fields_and_damage_match_zubtool(path):
    entries, damaged = zubtool_json(path)
    if no_archive(entries, damaged):
        with pytest.raises(zub.BadZubFile):
            zub.ZubFile(path)
        assert_identified_as_zubtool_does(path)
        return
    with zub.ZubFile(path) as archive:
        assert [fields(i) for i in archive.infolist()] == [expected_fields(e) for e in entries]
        assert [fields(i) for i in archive] == [fields(i) for i in archive.infolist()]
        assert archive.namelist() == [e["name"] for e in entries]
        assert archive.damaged_headers == [(d["offset"], d["reason"]) for d in damaged]
        for info in archive.infolist():
            assert archive.getinfo(info.filename).header_offset == next(
                e["offset"] for e in entries if e["name"] == info.filename)
            assert archive.getinfo(info.orig_filename).orig_filename == info.orig_filename
            assert info.filename in archive and info.orig_filename in archive and info in archive
    assert "NO SUCH.TXT" not in archive and 42 not in archive
    assert_identified_as_zubtool_does(path)


def assert_identified_as_zubtool_does(path):
    """zub.identify says what zubtool identify says; is_zubfile is True for
    an archive, sound or possibly damaged, by path and by file object."""
    kind = zubtool("identify", path).stdout.decode("utf-8").rstrip("\n").split("\t")[1]
    assert zub.identify(path) == kind
    with open(path, "rb") as f:
        f.seek(5)
        assert zub.identify(f) == kind
        assert f.tell() == 5
        assert zub.is_zubfile(f) is (kind != "not-archive")
    assert zub.is_zubfile(path) is (kind != "not-archive")


def test_every_way_of_naming_the_archive_gives_the_same_entries():
    path = os.path.join(os.path.dirname(ARCHIVES[0]), "names.zub")
    want = [fields(i) for i in zub.ZubFile(path).infolist()]
    data = pathlib.Path(path).read_bytes()
    with open(path, "rb") as f:
        for file in (path, os.fsencode(path), pathlib.Path(path), f, io.BytesIO(data)):
            assert [fields(i) for i in zub.ZubFile(file).infolist()] == want, repr(file)


def test_first_entry_of_a_name_and_unknown_names():
    path = os.path.join(os.path.dirname(ARCHIVES[0]), "duplicate.zub")
    archive = zub.ZubFile(path)
    names = archive.namelist()
    duplicated = next(n for n in names if names.count(n) > 1)
    first = next(i for i in archive.infolist() if i.filename == duplicated)
    assert archive.getinfo(duplicated) is first
    with pytest.raises(KeyError):
        archive.getinfo("NO SUCH.TXT")


@pytest.mark.parametrize("data, opens", [
    (b"", False), (b"ZU", False), (b"hello, world, this is plain text and no archive at all\n", False),
    # Opens as an archive without entries, but nothing in it says that it is
    # one (zubtool identify: not-archive).
    (b"ZUB", True),
])
def test_no_archive_at_all(data, opens):
    assert zub.is_zubfile(io.BytesIO(data)) is False
    assert zub.identify(io.BytesIO(data)) == "not-archive"
    if opens:
        assert zub.ZubFile(io.BytesIO(data)).infolist() == []
    else:
        with pytest.raises(zub.BadZubFile):
            zub.ZubFile(io.BytesIO(data))


def test_os_errors_carry_errno(tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        zub.ZubFile(tmp_path / "missing.zub")
    assert missing.value.filename == str(tmp_path / "missing.zub")
    with pytest.raises(IsADirectoryError):
        zub.ZubFile(tmp_path)
    assert not zub.is_zubfile(tmp_path / "missing.zub")

    class Failing(io.BytesIO):
        def read(self, *a):
            raise OSError(5, "device fault")

    with pytest.raises(OSError) as failed:
        zub.ZubFile(Failing(b"ZUB" * 20))
    assert failed.value.errno == 5


def test_closed_archive_and_modes(tmp_path):
    path = os.path.join(os.path.dirname(ARCHIVES[0]), "stored.zub")
    archive = zub.ZubFile(path)
    name = archive.namelist()[0]
    archive.close()
    with pytest.raises(ValueError):
        archive.read(name)
    # "w" writes now (test_write.py); a mode that is none of r, w, x, a is
    # refused before the file is touched.
    with pytest.raises(ValueError):
        zub.ZubFile(path, "rw")
    with pytest.raises(TypeError):
        zub.ZubFile(42)
