"""extractall(workers=N) and test(workers=N): the same files, paths,
verdicts and exceptions as workers=1, for every N of the table."""
import os
import stat
import time

import pytest

import zub
from conftest import fixture_archives
from zubtest.archives import crc16, stored

COUNTS = (None, 1, 2, 3, 8)


def repeating(path):
    """An archive whose names repeat, differ only in case, may share a short
    name, with damaged copies and a name no file can have."""
    data = b""
    for e in range(600):
        name = ["SAME.TXT", f"A{e % 4}.TXT", f"a{e % 4}.txt", f"LONGNAMES{e % 3}.BIN", f"E{e:03}.TXT",
                "BAD/NAME"][e % 6]
        body = (b"entry %d of many " % e) * (3 + e % 40)
        data += stored(name, body, crc=crc16(body) ^ (1 if e % 37 == 0 else 0))
    path.write_bytes(data)
    return str(path)


def state(root):
    """Each path with its bytes, mode and time; a file without a valid
    stored time gets the time it is written, which is left out."""
    now = time.time()
    out = {}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            p = os.path.join(folder, name)
            st = os.lstat(p)
            rel = os.path.relpath(p, root)
            if stat.S_ISDIR(st.st_mode):
                out[rel] = "dir"
            else:
                with open(p, "rb") as f:
                    recent = abs(now - st.st_mtime) < 86400
                    out[rel] = (f.read(), stat.S_IMODE(st.st_mode), None if recent else st.st_mtime_ns)
    return out


def outcome(call):
    try:
        return ("returned", call())
    except zub.BadZubFile as e:
        return ("BadZubFile", str(e), getattr(e, "paths", None), getattr(e, "problems", None))
    except OSError as e:
        return ("OSError", e.errno)


def run_all(archive, tmp_path, overwrite, plant):
    results = {}
    for n in COUNTS:
        out = tmp_path / f"out-{n}-{overwrite}"
        out.mkdir()
        if plant:
            (out / "A1.TXT").write_bytes(b"the user's own")
        got = outcome(lambda: zub.ZubFile(archive).extractall(out, overwrite=overwrite, workers=n))
        # The paths name each run's own folder.
        results[n] = (repr(got).replace(str(out), "OUT"), state(out))
    return results


@pytest.mark.parametrize("overwrite", [False, True])
@pytest.mark.parametrize("plant", [False, True])
def test_extractall_workers_as_one(tmp_path, overwrite, plant):
    archive = repeating(tmp_path / "rep.zub")
    results = run_all(archive, tmp_path, overwrite, plant)
    for n in COUNTS:
        assert results[n][0] == results[1][0], n
        assert results[n][1] == results[1][1], n


@pytest.mark.parametrize("archive", fixture_archives(), ids=os.path.basename)
def test_fixtures_workers_as_one(tmp_path, archive):
    results = run_all(archive, tmp_path, False, False)
    for n in COUNTS:
        assert results[n] == results[1], n


def test_test_workers_as_one(tmp_path):
    archive = zub.ZubFile(repeating(tmp_path / "rep.zub"))
    one = [(i.filename, w) for i, w in archive.test(workers=1)]
    assert any(w != "done" for _, w in one)
    for n in COUNTS:
        assert [(i.filename, w) for i, w in archive.test(workers=n)] == one, n
        assert [(i.filename, w) for i, w in archive.test(n)] == one, n


def test_workers_must_be_positive(tmp_path):
    archive = zub.ZubFile(repeating(tmp_path / "rep.zub"))
    for bad in (0, -1):
        with pytest.raises(ValueError):
            archive.test(workers=bad)
        with pytest.raises(ValueError):
            archive.extractall(tmp_path / "x", workers=bad)
    for bad in ("2", 2.0, True):
        with pytest.raises(TypeError):
            archive.test(workers=bad)
