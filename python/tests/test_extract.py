"""extract and extractall against the trees unzub -d writes: bytes, modes
and times of every file, names that must not become files, the archive
itself as an output, existing files, links and unusable folders."""
import io
import os
import resource
import signal
import stat
import subprocess
import sys

import pytest
from pathlib import Path

import zub
from conftest import fixture_archives, mkzub, program
from zubtest.archives import crc16
from zubtest.files import tree



def opens(path):
    try:
        zub.ZubFile(path)
        return True
    except zub.BadZubFile:
        return False


EXTRACTABLE = [p for p in fixture_archives() if p.endswith(".zub") and opens(p)]


def full_tree(root, archive):
    """The tree with the modification time of each file whose entry stores a
    real date (the others keep the time they were written at)."""
    dated = {i.filename for i in zub.ZubFile(archive).infolist() if i.date_time is not None}
    state = tree(root)
    return {rel: what + ((int(os.lstat(os.path.join(root, rel)).st_mtime),)
                         if what[0] == "file" and rel in dated else ())
            for rel, what in state.items()}


def unzub_d(archive, folder):
    os.makedirs(folder)
    return subprocess.run([program("unzub"), "-d", archive, "*.*", str(folder) + os.sep], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120).returncode


def zub_extractall(archive, folder, **kw):
    os.makedirs(folder)
    try:
        return zub.ZubFile(archive).extractall(folder, **kw), None
    except zub.BadZubFile as e:
        return e.paths, e


@pytest.fixture
def hostile(tmp_path):
    return mkzub(tmp_path / "hostile.zub", "--text", "..", "up", "--text", "A/B", "slash", "--text", "..\\X",
                 "back", "--text", "\\x1bX", "escape", "--text", "C:X", "drive", "--text", ".", "dot",
                 "--text", "", "empty", "--text", "OK.TXT", "fine", "--datetime", 673251328,
                 "--text", "CAF\\x90.TXT", "cafe")


@pytest.mark.parametrize("archive", EXTRACTABLE + ["hostile"], ids=os.path.basename)
def test_extractall_writes_what_unzub_writes(archive, tmp_path, request):
    if archive == "hostile":
        archive = request.getfixturevalue("hostile")
    status = unzub_d(archive, tmp_path / "unzub")
    paths, problem = zub_extractall(archive, tmp_path / "zub")
    want = full_tree(tmp_path / "unzub", archive)
    assert full_tree(tmp_path / "zub", archive) == want
    assert sorted(os.path.relpath(p, tmp_path / "zub") for p in paths) == sorted(want)
    # Damage or names passed over make unzub end with 1 and extractall raise;
    # so does a stored entry whose bytes do not match its CRC-16, which
    # extractall checks as zubtool extract does (unzub keeps the original's
    # rule and checks only LZW13 entries).
    infos = zub.ZubFile(archive).infolist()
    names = [i.filename for i in infos]
    stored_crc = [i.filename for i in infos
                  if i.compress_type == 0 and names.count(i.filename) == 1 and "/" not in i.filename
                  and os.path.isfile(tmp_path / "unzub" / i.filename)
                  and crc16((tmp_path / "unzub" / i.filename).read_bytes()) != i.CRC]
    assert (problem is not None) == (status == 1 or bool(stored_crc))
    if stored_crc and status != 1:
        assert [n for n, w in problem.problems] == stored_crc
        assert {w for n, w in problem.problems} == {"CRC error"}
    # Nothing beside the two folders: no temporary name, nothing outside.
    assert sorted(os.listdir(tmp_path)) == sorted(n for n in ("unzub", "zub", "hostile.zub")
                                                  if os.path.lexists(tmp_path / n))


def test_hostile_names_never_leave_the_folder(hostile, tmp_path):
    paths, problem = zub_extractall(hostile, tmp_path / "out")
    assert sorted(os.listdir(tmp_path / "out")) == ["CAFÉ.TXT", "OK.TXT"]
    assert [os.path.basename(p) for p in paths] == ["OK.TXT", "CAFÉ.TXT"]
    assert sorted(w for _, w in problem.problems) == ["bad name"] * 7
    archive = zub.ZubFile(hostile)
    with pytest.raises(zub.BadZubFile, match="cannot be written"):
        archive.extract(archive.infolist()[0], tmp_path / "out")
    assert archive.extractall(tmp_path / "out", members=["OK.TXT"], overwrite=True) == [
        os.path.join(str(tmp_path / "out"), "OK.TXT")]


def test_the_archive_is_never_written(tmp_path):
    (tmp_path / "data").write_bytes(b"would replace the archive")
    archive = mkzub(tmp_path / "SELF.ZUB", "--stored", "SELF.ZUB", tmp_path / "data", "--text", "SIDE.TXT", "x")
    os.link(archive, tmp_path / "LINK.ZUB")
    before = open(archive, "rb").read()
    z = zub.ZubFile(tmp_path / "LINK.ZUB")
    for member in ("SELF.ZUB",):
        with pytest.raises(zub.BadZubFile, match="archive itself"):
            z.extract(member, tmp_path, overwrite=True)
    with pytest.raises(zub.BadZubFile) as e:
        zub.ZubFile(archive).extractall(tmp_path, overwrite=True)
    assert e.value.problems == [("SELF.ZUB", "is the archive")]
    assert open(archive, "rb").read() == before
    assert (tmp_path / "SIDE.TXT").read_bytes() == b"x"


def test_an_earlier_extraction_read_as_a_file_object_is_never_written(tmp_path):
    """An archive that an earlier extraction wrote, read through a file
    object and extracted into the same folder: it is known by the file
    object's descriptor, so the entry of its name is passed over as the
    archive itself, and the later replacements never write into the
    archive's file, which is still being read."""
    (tmp_path / "small").write_bytes(b"small")
    (tmp_path / "big").write_bytes(os.urandom(200000))
    inner = mkzub(tmp_path / "INNER.ZUB", "--stored", "INNER.ZUB", tmp_path / "small", "--stored", "B",
                  tmp_path / "small", "--stored", "B", tmp_path / "big", "--stored", "C", tmp_path / "big")
    outer = mkzub(tmp_path / "outer.zub", "--stored", "INNER.ZUB", inner)
    out = tmp_path / "out"
    out.mkdir()
    zub.ZubFile(outer).extractall(out)
    with open(out / "INNER.ZUB", "rb") as f:
        with pytest.raises(zub.BadZubFile) as e:
            zub.ZubFile(f).extractall(out, overwrite=True)
        assert e.value.problems == [("INNER.ZUB", "is the archive")]
        f.seek(0)
        assert f.read() == open(inner, "rb").read()
    big = (tmp_path / "big").read_bytes()
    assert (out / "B").read_bytes() == big and (out / "C").read_bytes() == big
    assert (out / "INNER.ZUB").read_bytes() == open(inner, "rb").read()
    assert sorted(os.listdir(out)) == ["B", "C", "INNER.ZUB"]


def test_a_write_that_fails_keeps_the_file_that_stood_there(tmp_path):
    """A file size limit stops the write: OSError of the system's own error
    (EFBIG), and the file that stood at the name stays byte for byte; where
    none stood nothing is left (a file reaches its name only whole), and no
    temporary file either."""
    (tmp_path / "big").write_bytes(os.urandom(50000))
    archive = mkzub(tmp_path / "a.zub", "--stored", "X", tmp_path / "big")
    code = ("import errno, sys, zub\n"
            "try:\n"
            "    zub.ZubFile(sys.argv[1]).extract('X', sys.argv[2], overwrite=True)\n"
            "except OSError as e:\n"
            "    sys.exit(0 if e.errno == errno.EFBIG and e.filename == sys.argv[2] + '/X' else 2)\n"
            "sys.exit(3)\n")

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))

    for stood in (True, False):
        out = tmp_path / ("over" if stood else "new")
        out.mkdir()
        if stood:
            (out / "X").write_bytes(b"old bytes")
        proc = subprocess.run([sys.executable, "-c", code, archive, str(out)], preexec_fn=limited,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        assert proc.returncode == 0, proc.stderr
        if stood:
            assert (out / "X").read_bytes() == b"old bytes"
        assert os.listdir(out) == (["X"] if stood else [])


def test_existing_files_links_and_read_only_files(tmp_path):
    archive = zub.ZubFile(mkzub(tmp_path / "a.zub", "--text", "A.TXT", "new", "--text", "B.TXT", "new b"))
    out = tmp_path / "out"
    out.mkdir()
    (out / "A.TXT").write_bytes(b"old")
    with pytest.raises(FileExistsError):
        archive.extract("A.TXT", out)
    assert (out / "A.TXT").read_bytes() == b"old"
    # extractall keeps it too, and writes the rest.
    assert archive.extractall(out) == [os.path.join(str(out), "B.TXT")]
    assert (out / "A.TXT").read_bytes() == b"old"

    # A link at the name is replaced, never followed.
    (tmp_path / "target").write_bytes(b"target")
    (out / "A.TXT").unlink()
    os.symlink(tmp_path / "target", out / "A.TXT")
    assert archive.extract("A.TXT", out, overwrite=True) == os.path.join(str(out), "A.TXT")
    assert not os.path.islink(out / "A.TXT") and (out / "A.TXT").read_bytes() == b"new"
    assert (tmp_path / "target").read_bytes() == b"target"

    # A read-only file and a folder at the name are never replaced.
    os.chmod(out / "A.TXT", 0o444)
    (out / "B.TXT").unlink()
    (out / "B.TXT").mkdir()
    for name in ("A.TXT", "B.TXT"):
        with pytest.raises(PermissionError):
            archive.extract(name, out, overwrite=True)
    assert (out / "A.TXT").read_bytes() == b"new" and os.listdir(out / "B.TXT") == []
    assert sorted(os.listdir(out)) == ["A.TXT", "B.TXT"]


def test_damaged_entries_are_written_and_reported(tmp_path):
    (tmp_path / "a.txt").write_bytes(b"abcabcabcabc" * 100)
    archive = zub.ZubFile(mkzub(tmp_path / "a.zub", "--lzw", "A.TXT", tmp_path / "a.txt", 9, "--crc", 1))
    os.makedirs(tmp_path / "x")
    with pytest.raises(zub.BadZubFile, match="CRC error"):
        archive.extract("A.TXT", tmp_path / "x")
    assert (tmp_path / "x" / "A.TXT").read_bytes() == b"abcabcabcabc" * 100
    assert archive.extract("A.TXT", tmp_path / "x", overwrite=True, errors="keep") == str(tmp_path / "x" / "A.TXT")


@pytest.mark.parametrize("where, error", [("file", NotADirectoryError)])
def test_unusable_folders(tmp_path, where, error):
    (tmp_path / "file").write_bytes(b"")
    archive = zub.ZubFile(mkzub(tmp_path / "a.zub", "--text", "A.TXT", "a"))
    with pytest.raises(error):
        archive.extractall(tmp_path / where)
    assert sorted(os.listdir(tmp_path)) == ["a.zub", "file"]


def test_extract_into_the_current_folder(tmp_path, monkeypatch):
    archive = zub.ZubFile(mkzub(tmp_path / "a.zub", "--text", "A.TXT", "here", "--attr", 0x21))
    monkeypatch.chdir(tmp_path)
    assert archive.extractall() == ["A.TXT"]
    assert (tmp_path / "A.TXT").read_bytes() == b"here"
    assert stat.S_IMODE(os.stat(tmp_path / "A.TXT").st_mode) & 0o222 == 0


def test_extract_from_a_file_object_is_extract_from_the_path(tmp_path):
    path = os.path.join(os.path.dirname(EXTRACTABLE[0]), "extract.zub")
    with open(path, "rb") as f:
        data = f.read()
    by_path = zub_extractall(path, tmp_path / "path", errors="keep")[0]
    by_object = zub_extractall(io.BytesIO(data), tmp_path / "object", errors="keep")[0]
    assert [os.path.basename(p) for p in by_object] == [os.path.basename(p) for p in by_path] and by_path
    assert full_tree(tmp_path / "object", path) == full_tree(tmp_path / "path", path)


class _MeetingFile(io.BytesIO):
    """An archive in memory whose reads, once `armed`, first wait at a
    barrier: two extractions reach it only when both run at once."""

    def __init__(self, data, barrier):
        super().__init__(data)
        self.barrier = barrier
        self.armed = False

    def read(self, *args):
        if self.armed:
            self.armed = False
            self.barrier.wait(timeout=30)
        return super().read(*args)


def test_two_extractions_run_at_once(tmp_path):
    """Two threads extracting two archives into two folders are both in the
    middle of their extraction at the same time (each waits in a read for
    the other to arrive), and each folder gets its own whole files."""
    import threading
    (tmp_path / "big").write_bytes(os.urandom(300000))
    sources = []
    for n in ("a", "b"):
        path = mkzub(tmp_path / f"{n}.zub", "--stored", f"{n.upper()}.BIN", tmp_path / "big",
                     "--text", "SMALL.TXT", n)
        sources.append(open(path, "rb").read())
    barrier = threading.Barrier(2)
    files = [_MeetingFile(data, barrier) for data in sources]
    archives = [zub.ZubFile(f) for f in files]
    errors = []

    def work(i):
        try:
            files[i].armed = True
            archives[i].extractall(tmp_path / f"out{i}")
        except BaseException as e:  # the barrier's timeout among them
            errors.append(e)

    for i in (0, 1):
        os.mkdir(tmp_path / f"out{i}")
    threads = [threading.Thread(target=work, args=(i,)) for i in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    big = (tmp_path / "big").read_bytes()
    for i, n in enumerate(("A", "B")):
        assert sorted(os.listdir(tmp_path / f"out{i}")) == [f"{n}.BIN", "SMALL.TXT"]
        assert (tmp_path / f"out{i}" / f"{n}.BIN").read_bytes() == big


def test_the_archive_is_known_by_its_open_file_after_a_change_of_folder(tmp_path, monkeypatch):
    """An archive opened by a relative path, then the working folder
    changed, extracted into the archive's own folder: the entry of the
    archive's name is the archive itself (by its open file), never
    replaced; so is one opened as a file object."""
    data = tmp_path / "data"
    data.mkdir()
    (tmp_path / "small").write_bytes(b"small")
    archive = mkzub(data / "GAME.ZUB", "--stored", "GAME.ZUB", tmp_path / "small", "--text", "OTHER.TXT", "x")
    before = open(archive, "rb").read()
    monkeypatch.chdir(data)
    z = zub.ZubFile("GAME.ZUB")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(zub.BadZubFile) as e:
        z.extractall(data, overwrite=True)
    assert e.value.problems == [("GAME.ZUB", "is the archive")]
    with open(data / "GAME.ZUB", "rb") as f, pytest.raises(zub.BadZubFile) as e:
        zub.ZubFile(f).extractall(data, overwrite=True)
    assert e.value.problems == [("GAME.ZUB", "is the archive")]
    assert open(archive, "rb").read() == before
    assert (data / "OTHER.TXT").read_bytes() == b"x"


@pytest.fixture
def request_cleanup():
    folders = []
    yield folders
    import shutil
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


def test_another_users_file_is_a_permission_error(request_cleanup):
    """Run as the user nobody in a folder of nobody's: a file of root's that
    nobody may not write is not replaced: PermissionError, and the
    interpreter goes on (the next call works)."""
    import shutil
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        pytest.skip("needs root and setpriv for a second user")
    import pwd
    import tempfile
    user = pwd.getpwnam("nobody")
    # pytest's own folder is root's alone: one nobody may enter.
    tmp_path = Path(tempfile.mkdtemp())
    request_cleanup.append(tmp_path)
    os.chmod(tmp_path, 0o755)
    archive = mkzub(tmp_path / "a.zub", "--text", "ROOTS.TXT", "new", "--text", "OPEN.TXT", "new")
    os.chmod(archive, 0o644)
    out = tmp_path / "nobodys"
    out.mkdir()
    os.chown(out, user.pw_uid, user.pw_gid)
    (out / "ROOTS.TXT").write_bytes(b"root's")
    os.chmod(out / "ROOTS.TXT", 0o644)
    code = ("import sys, zub\n"
            "z = zub.ZubFile(sys.argv[1])\n"
            "try:\n"
            "    z.extract('ROOTS.TXT', sys.argv[2], overwrite=True)\n"
            "    sys.exit(2)\n"
            "except PermissionError as e:\n"
            "    assert e.filename.endswith('ROOTS.TXT'), e.filename\n"
            "z.extract('OPEN.TXT', sys.argv[2])\n"
            "print('lives')\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    proc = subprocess.run(["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups", "--",
                           sys.executable, "-c", code, archive, str(out)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
    assert proc.returncode == 0 and proc.stdout == b"lives\n", proc.stderr
    assert (out / "ROOTS.TXT").read_bytes() == b"root's"
    assert (out / "OPEN.TXT").read_bytes() == b"new"
    assert sorted(os.listdir(out)) == ["OPEN.TXT", "ROOTS.TXT"]


def test_a_refused_rename_raises_the_systems_own_error(tmp_path):
    """An immutable file at the name: the rename over it is refused, and the
    module raises that error (EPERM) with the path; the file stays."""
    import errno
    import shutil
    if os.geteuid() != 0 or not shutil.which("chattr"):
        pytest.skip("needs root and chattr")
    archive = zub.ZubFile(mkzub(tmp_path / "a.zub", "--text", "LOCKED.TXT", "new"))
    out = tmp_path / "out"
    out.mkdir()
    (out / "LOCKED.TXT").write_bytes(b"locked")
    if subprocess.run(["chattr", "+i", str(out / "LOCKED.TXT")], stderr=subprocess.DEVNULL).returncode != 0:
        pytest.skip("this file system has no immutable files")
    try:
        with pytest.raises(OSError) as e:
            archive.extract("LOCKED.TXT", out, overwrite=True)
        assert e.value.errno == errno.EPERM and e.value.filename == str(out / "LOCKED.TXT")
        assert (out / "LOCKED.TXT").read_bytes() == b"locked"
        assert os.listdir(out) == ["LOCKED.TXT"]
    finally:
        subprocess.run(["chattr", "-i", str(out / "LOCKED.TXT")])


def test_a_stored_crc_error_is_reported_as_for_lzw13(tmp_path):
    """A stored entry whose bytes do not match its CRC-16: extractall
    reports it as it reports an LZW13 entry's (BadZubFile naming "CRC
    error"); the file is written, and kept with errors="keep"."""
    archive = zub.ZubFile(mkzub(tmp_path / "a.zub", "--text", "BAD.TXT", "bytes", "--crc", 1,
                                "--text", "GOOD.TXT", "good"))
    (tmp_path / "x").mkdir()
    (tmp_path / "y").mkdir()
    with pytest.raises(zub.BadZubFile) as e:
        archive.extractall(tmp_path / "x")
    assert e.value.problems == [("BAD.TXT", "CRC error")]
    assert (tmp_path / "x" / "BAD.TXT").read_bytes() == b"bytes"
    assert archive.extract("BAD.TXT", tmp_path / "y", errors="keep") == str(tmp_path / "y" / "BAD.TXT")


def test_an_extraction_changes_nothing_process_wide(tmp_path):
    """After an extraction (a new file and a replaced one) the process's
    signal handlers, umask, environment and working folder are as they
    were: the module leaves them to the program that embeds it."""
    archive = mkzub(tmp_path / "a.zub", "--text", "NEW.TXT", "new", "--text", "OLD.TXT", "replaced")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "OLD.TXT").write_bytes(b"old")
    if not os.path.exists("/proc/self/status"):
        pytest.skip("the caught signals are read from /proc")
    code = ("import ctypes, os, sys, zub\n"
            "libc = ctypes.CDLL(None)\n"
            "libc.getenv.restype = ctypes.c_char_p\n"
            "def caught():\n"
            "    # Signals 32 and 33 are the C library's own, below SIGRTMIN: it\n"
            "    # catches them once the process has a second thread.\n"
            "    own = (1 << 31) | (1 << 32)\n"
            "    return [int(l.split()[1], 16) & ~own for l in open('/proc/self/status') if l.startswith('SigCgt:')]\n"
            "before = caught()\n"
            "cwd = os.getcwd()\n"
            "zub.ZubFile(sys.argv[1]).extractall(sys.argv[2], overwrite=True)\n"
            "after = caught()\n"
            "mask = os.umask(0o022)\n"
            "print(before == after and before != [], libc.getenv(b'TZ'), oct(mask), os.getcwd() == cwd)\n")
    env = {k: v for k, v in os.environ.items() if k != "TZ"}
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    proc = subprocess.run([sys.executable, "-c", code, archive, str(tmp_path / "out")], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, timeout=120, preexec_fn=lambda: os.umask(0o027))
    assert proc.stdout == b"True None 0o27 True\n", proc.stderr
    assert (tmp_path / "out" / "OLD.TXT").read_bytes() == b"replaced"
    assert stat.S_IMODE(os.stat(tmp_path / "out" / "NEW.TXT").st_mode) == 0o640
