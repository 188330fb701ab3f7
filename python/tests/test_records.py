"""ZubFile.records() against zubtool: the same records, field for field, as
zubtool test --json --hash (and list --json without the test), every one of
them allowed by the records' schema; ZubInfo's record names beside its
zipfile names."""
import os
import shutil

import pytest

import zub
from conftest import FIXTURES, fixture_archives, zubtool
from zubtest import records as schema

ARCHIVES = fixture_archives()
EVERY = "crc32,md5,sha1,sha256"


def opened(path):
    try:
        return zub.ZubFile(path)
    except zub.BadZubFile:
        return None


@pytest.mark.parametrize("path", ARCHIVES, ids=os.path.basename)
@pytest.mark.parametrize("command, test, digests", [
    (["test", "--json", "--hash", EVERY], True, EVERY),
    (["test", "--json"], True, ()),
    (["list", "--json"], False, ()),
    (["list", "--json", "--hash", "sha256,crc32"], False, ["crc32", "sha256"]),
], ids=["test-hash", "test", "list", "list-hash"])
def test_records_are_zubtools(path, command, test, digests):
    archive = opened(path)
    if archive is None:
        pytest.skip("no archive: ZubFile raises BadZubFile")
    with archive:
        mine = [schema.check(r) for r in archive.records(test=test, hash=digests)]
    theirs = schema.parse(zubtool(*command, path).stdout)
    if command[0] == "list":
        # list's archive record also sums the sizes.
        for r in theirs:
            if r["type"] == "archive":
                del r["original_size"], r["compressed_size"]
    assert mine == theirs


def test_records_of_a_file_object_are_those_of_its_path():
    path = os.path.join(FIXTURES, "past_end.zub")
    with zub.ZubFile(path) as by_path:
        want = by_path.records(hash="crc32")
    with open(path, "rb") as f, zub.ZubFile(f) as by_object:
        got = by_object.records(hash="crc32")
    assert [r["problems"] for r in got if r["type"] == "entry"] == [[], ["data past the end of the archive"]]
    assert [{k: v for k, v in r.items() if k != "archive"} for r in got] == \
        [{k: v for k, v in r.items() if k != "archive"} for r in want]
    assert {r["archive"] for r in got} == {path}


@pytest.mark.parametrize("fixture, replacement, problems", [
    # Every entry's data would seem past the end.
    ("example.zub", b"", [[], []]),
    # The entry cut short would seem whole.
    ("past_end.zub", b"\0" * (1 << 16), [[], ["data past the end of the archive"]]),
], ids=["shorter", "longer"])
def test_problems_judge_the_opened_file(tmp_path, fixture, replacement, problems):
    """A file put at the archive's path after it was opened: the records
    judge the file that was opened, which every read goes to, as zubtool
    judges the file it reads."""
    path = tmp_path / fixture
    shutil.copy(os.path.join(FIXTURES, fixture), path)
    with zub.ZubFile(path) as archive:
        want = archive.records(test=False)
        other = tmp_path / "other"
        other.write_bytes(replacement)
        os.replace(other, path)
        assert [r["problems"] for r in want if r["type"] == "entry"] == problems
        assert archive.records(test=False) == want


def test_record_names_beside_zipfile_names():
    with zub.ZubFile(os.path.join(FIXTURES, "example.zub")) as archive:
        first, second = archive.infolist()
    assert (first.name, first.offset, first.method, first.method_name, first.original_size, first.compressed_size,
            first.crc, first.datetime, first.datetime_valid, first.ratio, first.name_hex) == (
        "README.TXT", 0, 1, "LZW13", 12345, 6789, "1A2B", "1996-06-30T12:00:00", True, 45.0,
        b"README.TXT".hex())
    assert (first.filename, first.header_offset, first.compress_type, first.file_size, first.compress_size,
            first.CRC, first.date_time) == ("README.TXT", 0, 1, 12345, 6789, 0x1A2B, (1996, 6, 30, 12, 0, 0))
    assert (second.method_name, second.crc) == ("NONE", "00FF")


@pytest.mark.parametrize("bad", ["sha512", "md5,md5", ["crc32", "CRC32"], "sha256,"])
def test_records_refuse_other_digests(bad):
    with zub.ZubFile(os.path.join(FIXTURES, "stored.zub")) as archive:
        with pytest.raises(ValueError):
            archive.records(hash=bad)
