"""Two threads decoding two archives give what one after the other gives;
ZubFile objects opened by path pickle by that path and work in other
processes; those over file objects refuse to pickle."""
import concurrent.futures
import hashlib
import io
import os
import pickle
import threading

import pytest

import zub
from conftest import FIXTURES


def digest_of(path):
    with zub.ZubFile(path) as archive:
        return [hashlib.sha256(archive.read(i)).hexdigest() for i in archive.infolist()]


def stream_digest(path):
    with zub.ZubFile(path) as archive, archive.open(archive.infolist()[0]) as stream:
        h = hashlib.sha256()
        for chunk in iter(lambda: stream.read(65536), b""):
            h.update(chunk)
        return [h.hexdigest()]


@pytest.mark.parametrize("work", [digest_of, stream_digest])
def test_two_threads_give_what_one_after_the_other_gives(two_archives, work):
    alone = [work(p) for p in two_archives]
    results = [None, None]
    start = threading.Barrier(2)

    def run(k):
        start.wait()
        results[k] = work(two_archives[k])

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == alone and alone[0] != alone[1]


@pytest.mark.parametrize("by", ["path", "file object"])
def test_threads_share_one_archive(two_archives, by):
    want = zub.ZubFile(two_archives[0]).read("T2.TXT")
    with open(two_archives[0], "rb") as f:
        archive = zub.ZubFile(two_archives[0] if by == "path" else f)

        def read_and_stream(k):
            if k % 2:
                return archive.read("T2.TXT")
            with archive.open("T2.TXT") as stream:
                return b"".join(iter(lambda: stream.read(100000), b""))

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            got = list(pool.map(read_and_stream, range(4)))
    assert all(g == want for g in got)


def names_and_data(archive):
    return [(i.filename, archive.read(i, errors="keep")) for i in archive.infolist()]


def test_pickled_by_path_and_used_in_other_processes():
    paths = [os.path.join(FIXTURES, n) for n in ("stored.zub", "names.zub", "dates.zub")]
    archives = [zub.ZubFile(p) for p in paths]
    copy = pickle.loads(pickle.dumps(archives[0]))
    assert copy.filename == archives[0].filename and names_and_data(copy) == names_and_data(archives[0])
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        assert list(pool.map(names_and_data, archives)) == [names_and_data(a) for a in archives]


def test_file_objects_do_not_pickle():
    with open(os.path.join(FIXTURES, "stored.zub"), "rb") as f:
        data = f.read()
    with pytest.raises(TypeError, match="by path"):
        pickle.dumps(zub.ZubFile(io.BytesIO(data)))
