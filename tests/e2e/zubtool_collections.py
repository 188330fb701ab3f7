#!/usr/bin/env python3
"""zubtool for collections of archives, through the built program.

  zubtool_collections.py ZUBTOOL UNZUB FIXTURES sha256=ON|OFF [TEST...]

- stored entries whose bytes do not have their header's CRC-16: a CRC error
  to zubtool test and extract, done to unzub -d;
- extract: files and times equal to unzub -d's on the fixtures, the record
  of each entry, --overwrite never and always, --into-folders (also with
  --root over a collection: its folders, warnings, no folder for a file
  that is no archive or an archive of which nothing is written), a destination
  made when missing, names that are passed over, the archive never written,
  a write that fails (a file size limit) keeping the file at its name;
- 8 zubtool runs writing long outputs into one pipe: every line parses;
- error records for each reason; --files-from and --null; test --json;
- cat --offset and a mask with a directory part;
- identify on archives, damaged archives, text and binary files;
- path_hex for a path that is not UTF-8, null for a date that is no date;
- --scan on a table of damaged archives; the walk's records, the scan mark
  and the digest of --hash alike in list, test and extract;
- --hash sha256 against the extracted files' SHA-256 (a build without
  SHA-256, sha256=OFF, must say so with status 2).

Prints one line per failed check and "zubtool_collections: N passed, M failed".
"""
import hashlib
import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import zlib

from zubtest import cases as runner, programs, records as schema
from zubtest.archives import crc16, header, stored
from zubtest.cases import check

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zubtool_broken  # noqa: E402

ZUBTOOL = UNZUB = FIXTURES = None
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")


def run(args, cwd=None, stdin=b""):
    return subprocess.run(programs.command(ZUBTOOL) + args, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, env=ENV, timeout=120)


def json_lines(out):
    text = out.decode("utf-8")
    assert text.endswith("\n") or text == ""
    return [schema.parse_line(line) for line in text.split("\n")[:-1]]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def tree(root):
    """Every file under root: relative path -> (bytes' MD5, size, mode, mtime)."""
    out = {}
    for folder, _dirs, files in os.walk(root):
        for name in files:
            p = os.path.join(folder, name)
            st = os.lstat(p)
            with open(p, "rb") as f:
                digest = hashlib.md5(f.read()).hexdigest()
            out[os.path.relpath(p, root)] = (digest, st.st_size, stat.S_IMODE(st.st_mode), int(st.st_mtime))
    return out


def bad_stored_archive(tmp):
    """A sound stored entry, one whose byte changed after its CRC-16 was
    taken, and an LZW-free sound one after it."""
    good = stored("GOOD.TXT", b"good data\n")
    flipped = bytearray(stored("FLIP.TXT", b"this byte flips\n"))
    flipped[34 + 5] ^= 0x01
    return write(os.path.join(tmp, "flipped.zub"), good + bytes(flipped) + stored("LAST.TXT", b"last\n"))


def test_stored_crc(tmp):
    path = bad_stored_archive(tmp)
    proc = run(["test", path])
    lines = proc.stdout.decode().split("\n")[1:-1]  # after the heading
    check("test: the flipped stored entry is a CRC error", [l.split("\t")[3] for l in lines[:3]]
          == ["done", "CRC error", "done"], lines)
    check("test: status 1", proc.returncode == 1, proc.returncode)
    out = os.path.join(tmp, "out")
    proc = run(["extract", "-C", out, path])
    lines = proc.stdout.decode().split("\n")[1:-1]
    check("extract: the flipped stored entry is a CRC error, its file kept",
          [l.split("\t")[4] for l in lines] == ["done", "CRC error", "done"]
          and open(os.path.join(out, "FLIP.TXT"), "rb").read() == b"this cyte flips\n", lines)
    check("extract: status 1", proc.returncode == 1, proc.returncode)
    os.mkdir(os.path.join(tmp, "u"))
    shown = programs.run(UNZUB, ["-d", path, "*.*", os.path.join(tmp, "u") + "/"], input=b"", env=ENV, timeout=60)
    text = shown.stdout.decode("utf-8", "replace")
    check("unzub -d: done for every stored entry, no CRC error", "CRC error" not in text
          and text.count("done") == 3 and shown.returncode == 0, text)


def test_extract_as_unzub(tmp):
    """Files, times and modes equal to unzub -d's, and a record per entry."""
    for fixture in ("extract.zub", "stored.zub", "names.zub", "duplicate.zub", "extract_damaged.zub",
                    "method2.zub", "damaged_namelen.zub"):
        path = os.path.join(FIXTURES, fixture)
        theirs, ours = os.path.join(tmp, fixture + ".u"), os.path.join(tmp, fixture + ".z")
        os.mkdir(theirs)
        shown = programs.run(UNZUB, ["-d", path, "*.*", theirs + "/"], input=b"A" * 64, env=ENV, timeout=60)
        proc = run(["extract", "--overwrite", "always", "-C", ours, path])
        check(f"{fixture}: the same files as unzub -d", tree(theirs) == tree(ours), (tree(theirs), tree(ours)))
        lines = proc.stdout.decode().split("\n")
        check(f"{fixture}: heading and six fields", lines[0] == "archive\toffset\tname\toutput\tstatus\tbytes"
              and all(len(l.split("\t")) == 6 for l in lines[1:-1]), lines)
        last = {}  # a later entry of the same name replaces the file
        for l in lines[1:-1]:
            fields = l.split("\t")
            if fields[4] in ("done", "CRC error", "damaged data", "data incomplete"):
                last[fields[3]] = int(fields[5])
        check(f"{fixture}: bytes written as recorded", all(os.path.getsize(p) == n for p, n in last.items()), last)
        check(f"{fixture}: unzub's status and zubtool's agree on soundness",
              (proc.returncode == 0) == ("passed over" not in shown.stdout.decode("utf-8", "replace")
                                         and proc.stdout.count(b"\tdone\t") == len(lines) - 2),
              (proc.returncode, proc.stdout))


def test_extract_overwrite(tmp):
    path = os.path.join(FIXTURES, "stored.zub")
    out = os.path.join(tmp, "new", "")
    write(os.path.join(tmp, "keep"), b"")
    proc = run(["extract", "--json", "-C", out, path])
    objects = json_lines(proc.stdout)
    check("a missing destination is made, every entry done",
          [o["status"] for o in objects if o["type"] == "entry"] == ["done"] * 3 and proc.returncode == 0, objects)
    write(os.path.join(out, "A.TXT"), b"mine")
    proc = run(["extract", "--json", "-C", out, path])
    objects = json_lines(proc.stdout)
    check("never: the existing file kept and reported, status 0",
          [o["status"] for o in objects if o["type"] == "entry"] == ["kept"] * 3 and proc.returncode == 0
          and open(os.path.join(out, "A.TXT"), "rb").read() == b"mine", objects)
    proc = run(["extract", "--json", "--overwrite", "always", "-C", out, path])
    objects = json_lines(proc.stdout)
    check("always: replaced", [o["status"] for o in objects if o["type"] == "entry"] == ["done"] * 3
          and open(os.path.join(out, "A.TXT"), "rb").read() != b"mine", objects)
    check("no temporary file left", not [n for n in os.listdir(out) if n.startswith(".unzub-")])
    proc = run(["extract", "--overwrite", "sometimes", path])
    check("--overwrite sometimes: usage error", proc.returncode == 2)
    # --into-folders: one folder per archive, named after it.
    dest = os.path.join(tmp, "folders")
    proc = run(["extract", "--into-folders", "-C", dest, path, os.path.join(FIXTURES, "extract.zub")])
    check("--into-folders", sorted(os.listdir(dest)) == ["extract", "stored"]
          and sorted(os.listdir(os.path.join(dest, "stored"))) == ["A.TXT", "B.TXT", "EMPTY.DAT"], os.listdir(dest))
    # The archive under an entry's name is never written.
    copy = os.path.join(tmp, "self")
    os.mkdir(copy)
    arch = write(os.path.join(copy, "A.TXT"), open(path, "rb").read())
    before = open(arch, "rb").read()
    proc = run(["extract", "--overwrite", "always", "-C", copy, arch])
    check("the archive is never written", open(arch, "rb").read() == before
          and "\tis the archive\t" in proc.stdout.decode() and proc.returncode == 1, proc.stdout)
    # A name with a directory part is passed over, nothing outside.
    evil = write(os.path.join(tmp, "evil.zub"), stored("..\\EVIL.BAT", b"x") + stored("../EVIL.BAT", b"y")
                 + stored("OK.TXT", b"ok"))
    dest = os.path.join(tmp, "evil")
    proc = run(["extract", "-C", dest, evil])
    check("hostile names passed over", os.listdir(dest) == ["OK.TXT"] and proc.returncode == 1
          and proc.stdout.decode().count("\tpassed over\t") == 2 and not os.path.exists(os.path.join(tmp, "EVIL.BAT")),
          proc.stdout)


def test_extract_write_failure(tmp):
    """A write that fails (a file size limit) with --overwrite always: the
    entry is not written (failure 101), the file that stood at its name
    stays byte for byte, where none stood nothing is left (a file reaches
    its name only whole), and no temporary file is left."""
    data = bytes(range(256)) * 200
    arch = write(os.path.join(tmp, "big.zub"), stored("BIG.BIN", data))

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))

    for stood in (True, False):
        out = os.path.join(tmp, "over" if stood else "new")
        os.mkdir(out)
        if stood:
            write(os.path.join(out, "BIG.BIN"), b"old bytes")
        proc = subprocess.run(programs.command(ZUBTOOL) + ["extract", "--overwrite", "always", "-C", out, arch],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, timeout=120,
                              preexec_fn=limited)
        label = "over a file" if stood else "where none stood"
        check(f"write failure, {label}: not written, status 3",
              "\tnot written: failure 101\t" in proc.stdout.decode() and proc.returncode == 3, proc.stdout)
        if stood:
            with open(os.path.join(out, "BIG.BIN"), "rb") as f:
                left = f.read()
            check(f"write failure, {label}: the old file", left == b"old bytes", len(left))
        check(f"write failure, {label}: no temporary file, no part of a file",
              os.listdir(out) == (["BIG.BIN"] if stood else []), os.listdir(out))
        if not stood:
            # A second run finds nothing to keep: the entry is written whole.
            again = subprocess.run(programs.command(ZUBTOOL) + ["extract", "-C", out, arch], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=ENV, timeout=120)
            check("write failure, a second run: done, not kept",
                  "\tdone\t" in again.stdout.decode() and again.returncode == 0, again.stdout)
            with open(os.path.join(out, "BIG.BIN"), "rb") as f:
                check("write failure, a second run: the whole file", f.read() == data)


def listing(folder):
    """The names in a folder, None where there is none."""
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def folder_tree(root):
    """Every file and folder under root (bytes): relative path -> the file's
    bytes, or None for a folder."""
    out = {}
    for folder, dirs, files in os.walk(os.fsencode(root)):
        for name in dirs:
            out[os.path.relpath(os.path.join(folder, name), os.fsencode(root))] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                out[os.path.relpath(os.path.join(folder, name), os.fsencode(root))] = f.read()
    return out


def test_into_folders_collection(tmp):
    """--into-folders over a collection: with --root each archive's folder
    keeps its path below the root (the same file name in two folders, .ZUB
    and .zub, a byte that is no UTF-8), an archive outside the root is not
    extracted, a file that is no archive and an archive none of whose files
    is written get no folder; without --root two archives of one name share
    a folder, with a warning for that and for each entry kept or written
    over because the other wrote it, and none for a file that stood there
    before the run; a folder that cannot be made makes the files "not
    written". Every record checked against the schema."""
    coll = os.path.join(tmp, "coll")
    for sub in (b"disk00", b"disk01", b"caf\x90"):
        os.makedirs(os.path.join(os.fsencode(coll), sub))
    archives = {
        b"disk00/A00700.ZUB": stored("A.TXT", b"disk00 a\r\n") + stored("B.TXT", b"disk00 b\r\n"),
        b"disk01/A00700.ZUB": stored("A.TXT", b"disk01 a\r\n") + stored("C.TXT", b"disk01 c\r\n"),
        b"disk01/a00700.zub": stored("D.TXT", b"lower case\r\n"),
        b"caf\x90/X\x90.ZUB": stored("E.TXT", b"not utf-8\r\n"),
        b"disk00/NOTES.TXT": b"These are notes, not an archive at all.\r\n" * 4,
        b"disk00/HOSTILE.ZUB": stored("..\\EVIL.BAT", b"x") + header("ODD.BIN", method=7, original=3) + b"abc",
    }
    for relative, data in archives.items():
        write(os.path.join(os.fsencode(coll), relative), data)
    write(os.path.join(tmp, "stray.zub"), stored("S.TXT", b"stray\r\n"))
    paths = [os.fsdecode(b"coll/" + r) for r in archives] + ["stray.zub"]

    # --root: the folders kept, --into-folders implied.
    proc = run(["extract", "--json", "--root", "coll", "-C", "out"] + paths, cwd=tmp)
    want = {b"disk00": None, b"disk00/A00700": None, b"disk00/A00700/A.TXT": b"disk00 a\r\n",
            b"disk00/A00700/B.TXT": b"disk00 b\r\n", b"disk01": None, b"disk01/A00700": None,
            b"disk01/A00700/A.TXT": b"disk01 a\r\n", b"disk01/A00700/C.TXT": b"disk01 c\r\n",
            b"disk01/a00700": None, b"disk01/a00700/D.TXT": b"lower case\r\n", b"caf\x90": None,
            b"caf\x90/X\x90": None, b"caf\x90/X\x90/E.TXT": b"not utf-8\r\n"}
    got = folder_tree(os.path.join(tmp, "out"))
    check("--root: each archive in the folder of its path below the root; none for the file that is no archive, "
          "none for the archive of which nothing is written", got == want, sorted(got))
    check("--root: the archive outside the root is not extracted, and said so",
          proc.stderr == b"zubtool: stray.zub: not extracted: it is not below the root coll of --root\n"
          and proc.returncode == 3, proc)
    records = json_lines(proc.stdout)
    written = {os.fsencode(r["output"]) if "output_hex" not in r else bytes.fromhex(r["output_hex"])
               for r in records if r["type"] == "entry" and r["bytes"] is not None}
    check("--root: the records name the files written", written == {b"out/" + p for p, d in want.items() if d},
          sorted(written))
    check("--root: the file that is no archive has its record as without folders",
          [r["type"] for r in records if r["archive"] == "coll/disk00/NOTES.TXT"] == ["damaged_header", "archive"],
          records)
    plain = run(["extract", "-C", "flat", "coll/disk00/NOTES.TXT"], cwd=tmp)
    lone = run(["extract", "--into-folders", "-C", "lone", "coll/disk00/NOTES.TXT"], cwd=tmp)
    check("a file that is no archive alone: the same records and status as without folders, and no folder",
          lone.stdout == plain.stdout and lone.returncode == plain.returncode == 1
          and listing(os.path.join(tmp, "lone")) == [], (lone, plain))
    shutil.rmtree(os.path.join(tmp, "flat"))
    again = run(["extract", "--root=coll/", "-C", "out"] + paths[:2], cwd=tmp)
    check("--root again: every file kept, no warning, for they stood there before the run",
          again.stdout.decode().count("\tkept\t") == 4 and again.stderr == b"" and again.returncode == 0, again)

    # Without --root: one folder for two archives of one name.
    both = ["coll/disk00/A00700.ZUB", "coll/disk01/A00700.ZUB"]
    proc = run(["extract", "--into-folders", "-C", "flat"] + both, cwd=tmp)
    got = folder_tree(os.path.join(tmp, "flat"))
    check("--into-folders: the two share A00700, the first A.TXT kept",
          got == {b"A00700": None, b"A00700/A.TXT": b"disk00 a\r\n", b"A00700/B.TXT": b"disk00 b\r\n",
                  b"A00700/C.TXT": b"disk01 c\r\n"} and proc.returncode == 0, (sorted(got), proc))
    check("--into-folders: a warning for the shared folder and one for the entry kept, naming both archives",
          proc.stderr.decode().split("\n") == [
              "zubtool: coll/disk01/A00700.ZUB: warning: shares the folder flat/A00700/ with coll/disk00/A00700.ZUB",
              "zubtool: coll/disk01/A00700.ZUB: warning: A.TXT kept: flat/A00700/A.TXT was written by "
              "coll/disk00/A00700.ZUB in this run", ""], proc.stderr)
    check("--into-folders: the records say kept as ever",
          [l.split("\t")[4] for l in proc.stdout.decode().split("\n")[1:-1]] == ["done", "done", "kept", "done"],
          proc.stdout)
    proc = run(["extract", "--into-folders", "--overwrite", "always", "-C", "flat"] + both, cwd=tmp)
    check("--overwrite always: the second A.TXT written over the first, with a warning; none for the files that "
          "stood there before the run",
          folder_tree(os.path.join(tmp, "flat"))[b"A00700/A.TXT"] == b"disk01 a\r\n"
          and proc.stderr.decode().split("\n")[1:] == [
              "zubtool: coll/disk01/A00700.ZUB: warning: A.TXT written over flat/A00700/A.TXT, which was written by "
              "coll/disk00/A00700.ZUB in this run", ""] and proc.returncode == 0, proc.stderr)
    proc = run(["extract", "-C", "plain"] + both, cwd=tmp)
    check("without folders: the entry kept because the archive before wrote it has its warning too",
          proc.stderr == b"zubtool: coll/disk01/A00700.ZUB: warning: A.TXT kept: plain/A.TXT was written by "
          b"coll/disk00/A00700.ZUB in this run\n", proc.stderr)

    # A file where the folder would be: nothing written, and said so.
    os.mkdir(os.path.join(tmp, "blocked"))
    write(os.path.join(tmp, "blocked", "A00700"), b"a file")
    proc = run(["extract", "--into-folders", "-C", "blocked", both[0]], cwd=tmp)
    check("a file at the folder's name: not written, a message, status 3",
          proc.stdout.decode().count("\tnot written: failure 3\t") == 2 and proc.returncode == 3
          and proc.stderr == b"zubtool: coll/disk00/A00700.ZUB: the destination blocked/A00700/ cannot be made "
          b"or entered\n", proc)

    # A folder of which every file is given up (a file size limit) is removed.
    write(os.path.join(tmp, "big.zub"), stored("BIG.BIN", bytes(range(256)) * 200))

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))
    proc = subprocess.run(programs.command(ZUBTOOL) + ["extract", "--root", ".", "-C", "limited", "big.zub"],
                          cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, timeout=120,
                          preexec_fn=limited)
    check("every file given up: its folder removed, the destination stays",
          "\tnot written: failure 101\t" in proc.stdout.decode() and proc.returncode == 3
          and listing(os.path.join(tmp, "limited")) == [], (proc, listing(os.path.join(tmp, "limited"))))


def test_parallel_writers(tmp):
    """8 runs into one pipe with long outputs: every line a whole record."""
    archive = b"".join(stored(f"F{i:07d}.TXT", b"x", crc=crc16(b"x")) for i in range(3000))
    paths = [write(os.path.join(tmp, f"a{i}.zub"), archive) for i in range(8)]
    script = " & ".join(f"{' '.join(programs.command(ZUBTOOL))} list --json {p}" for p in paths) + " & wait"
    r, w = os.pipe()
    procs = subprocess.Popen(["sh", "-c", script], stdout=w, env=ENV)
    os.close(w)
    chunks = []
    with os.fdopen(r, "rb") as f:
        while True:
            piece = f.read(1000)  # small reads: the reader never holds a whole record back
            if not piece:
                break
            chunks.append(piece)
    procs.wait(timeout=120)
    lines = b"".join(chunks).split(b"\n")[:-1]
    broken = 0
    for line in lines:
        try:
            schema.parse_line(line)
        except ValueError:
            broken += 1
    check("every line parses", broken == 0 and len(lines) == 8 * 3001, (broken, len(lines)))


def test_error_records(tmp):
    data = open(os.path.join(FIXTURES, "stored.zub"), "rb").read()
    # A pipe holding an archive: its first header reads, the step to the
    # next cannot be made.
    cases = [(os.path.join(tmp, "gone.zub"), "missing", 2), (tmp, "not-a-file", 5),
             (os.path.join(tmp, "gone", "x.zub"), "missing", 2), ("/dev/stdin", "not-positionable", 156)]
    for command in (["list"], ["test"], ["extract", "-C", os.path.join(tmp, "o")], ["identify"]):
        for path, reason, failure in cases:
            proc = run(command + ["--json", path], stdin=data)
            objects = json_lines(proc.stdout)
            errors = [o for o in objects if o["type"] == "error"]
            check(f"{command[0]}: {reason}: an error record, the last record", len(errors) == 1
                  and objects[-1] == errors[0] and errors[0]["reason"] == reason and errors[0]["failure"] == failure
                  and errors[0]["archive"] == path and errors[0]["format"] == 2, objects)
            check(f"{command[0]}: {reason}: status 3 and a line on standard error", proc.returncode == 3
                  and proc.stderr.decode().startswith(f"zubtool: {path}: cannot be "), proc.stderr)
    # Access denied: a file without read permission, as another user than
    # root (root reads it all the same), through setpriv when run as root.
    locked = write(os.path.join(tmp, "locked.zub"), open(os.path.join(FIXTURES, "stored.zub"), "rb").read())
    os.chmod(locked, 0)
    prefix = []
    if os.geteuid() == 0 and shutil.which("setpriv"):
        import pwd
        nobody = pwd.getpwnam("nobody")
        os.chmod(tmp, 0o755)
        prefix = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups", "--"]
    if os.geteuid() != 0 or prefix:
        proc = subprocess.run(prefix + programs.command(ZUBTOOL) + ["test", "--json", locked], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=ENV, timeout=60)
        objects = json_lines(proc.stdout)
        check("permission: an error record", [(o["type"], o["reason"], o["failure"]) for o in objects]
              == [("error", "permission", 5)] and proc.returncode == 3, (objects, proc.stderr))


def test_files_from(tmp):
    names = [os.path.join(FIXTURES, n) for n in ("stored.zub", "extract.zub")]
    odd = os.path.join(tmp, "new\nline.zub")
    shutil.copy(names[0], odd)
    lst = write(os.path.join(tmp, "list"), ("\n".join(names) + "\n\n").encode())
    want = run(["test", "--json"] + names).stdout
    check("--files-from FILE", run(["test", "--json", "--files-from", lst]).stdout == want)
    check("--files-from -", run(["test", "--json", "--files-from", "-"], stdin=("\n".join(names)).encode()).stdout
          == want)
    nul = "\0".join(names + [odd]).encode() + b"\0"
    proc = run(["list", "--json", "--null", "--files-from", "-"], stdin=nul)
    check("--null: a name with a line end", {o["archive"] for o in json_lines(proc.stdout)} == set(names + [odd]))
    check("--null without --files-from: usage error", run(["list", "--null", names[0]]).returncode == 2)
    check("a list that cannot be opened: status 3", run(["list", "--files-from", os.path.join(tmp, "no")]).returncode
          == 3)
    check("an empty list: nothing, status 0", run(["test", "--files-from", "-"]).returncode == 0)


def test_test_json(tmp):
    path = bad_stored_archive(tmp)
    proc = run(["test", "--json", path, os.path.join(FIXTURES, "damaged_namelen.zub")])
    objects = json_lines(proc.stdout)
    types = [o["type"] for o in objects]
    check("entry, damaged header and archive records", types == ["entry"] * 3 + ["archive", "entry",
                                                                                  "damaged_header", "archive"], types)
    check("status words", [o["status"] for o in objects if o["type"] == "entry"]
          == ["done", "CRC error", "done", "done"])
    check("archive records", objects[3]["entries"] == 3 and objects[3]["not_sound"] == 1
          and objects[3]["sound"] is False and objects[6]["walk_clean"] is False)
    check("every record has its format", all(o["format"] == 2 for o in objects))
    check("status 1", proc.returncode == 1)


def test_path_hex_and_dates(tmp):
    raw = os.fsencode(tmp) + b"/caf\xe9.zub"
    with open(raw, "wb") as f:
        f.write(stored("A.TXT", b"a", date_time=0))
    proc = subprocess.run(programs.command(ZUBTOOL) + ["list", "--json", os.fsdecode(raw)], stdout=subprocess.PIPE,
                          env=ENV, timeout=60)
    o = json_lines(proc.stdout)[0]
    check("path_hex is the path's bytes", bytes.fromhex(o["path_hex"]) == raw, o)
    check("an invalid date is null, its stored value kept", o["datetime"] is None and o["dos_datetime"] == 0, o)
    proc = run(["list", "--json", os.path.join(FIXTURES, "stored.zub")])
    check("no path_hex for a UTF-8 path", all("path_hex" not in o for o in json_lines(proc.stdout)))


def test_cat_offset(tmp):
    path = os.path.join(FIXTURES, "duplicate.zub")
    first, second = run(["cat", path, "SAME.TXT"]), run(["cat", "--offset", "41", path])
    check("the second of two entries of one name", second.returncode == 0 and second.stdout != first.stdout
          and second.stdout == run(["cat", "--offset=41", path]).stdout, second)
    check("the first by its offset", run(["cat", "--offset", "0", path]).stdout == first.stdout)
    for offset in ("40", "2147483647"):
        proc = run(["cat", "--offset", offset, path])
        check(f"no header at {offset}: status 4", proc.returncode == 4 and proc.stdout == b"", proc)
    for bad in ("-1", "x", "2147483648"):
        check(f"--offset {bad}: usage error", run(["cat", "--offset", bad, path]).returncode == 2)
    check("--offset with a name: usage error", run(["cat", "--offset", "0", path, "SAME.TXT"]).returncode == 2)
    evil = write(os.path.join(tmp, "evil.zub"), stored("EVIL.BAT", b"evil") + stored("..\\EVIL.BAT", b"x"))
    for mask in ("..\\EVIL.BAT", "DIR/EVIL.BAT", "C:EVIL.BAT", "x/*.*"):
        proc = run(["cat", evil, mask])
        check(f"a mask with a directory part selects nothing: {mask}", proc.returncode == 4 and proc.stdout == b"",
              proc)


def test_identify(tmp):
    text = write(os.path.join(tmp, "readme.zub"), b"This is a text file renamed, no archive at all.\n" * 4)
    binary = write(os.path.join(tmp, "bin.zub"), bytes(range(256)) * 8)
    cut = open(os.path.join(FIXTURES, "extract.zub"), "rb").read()
    cut = write(os.path.join(tmp, "cut.zub"), cut[:-5])
    cases = [(os.path.join(FIXTURES, "extract.zub"), "archive", 0), (os.path.join(FIXTURES, "stored.zub"), "archive", 0),
             (os.path.join(FIXTURES, "damaged_namelen.zub"), "possibly-damaged", 1), (cut, "possibly-damaged", 1),
             (text, "not-archive", 5), (binary, "not-archive", 5), (os.path.join(FIXTURES, "bytes2.zub"),
                                                                   "not-archive", 5)]
    for path, kind, status in cases:
        proc = run(["identify", "--json", path])
        objects = json_lines(proc.stdout)
        check(f"{os.path.basename(path)}: {kind}", objects[0]["kind"] == kind and proc.returncode == status,
              (objects, proc.returncode))
    proc = run(["identify"] + [c[0] for c in cases[:2]])
    check("all archives: status 0, one line each", proc.returncode == 0 and proc.stdout.decode().count("\tarchive\t")
          == 2, proc.stdout)


def scan_cases():
    """(what, damaged archive, names the plain walk lists, names --scan lists)."""
    bodies = [(f"E{i}.TXT", (b"entry %d\r\n" % i) * (i * 7 + 1)) for i in range(6)]
    parts = [stored(n, b) for n, b in bodies]
    whole = b"".join(parts)
    at = [sum(len(p) for p in parts[:i]) for i in range(len(parts))]
    names = [n for n, _ in bodies]
    namelen = bytearray(whole)
    namelen[at[2] + 21] = 99
    size = bytearray(whole)
    size[at[2] + 8] ^= 0x40  # the compressed size of E2 grows by 64
    inserted = whole[:at[3] + 40] + b"\x01\x02noise" * 5 + whole[at[3] + 40:]
    cut = whole[:at[3] + 10] + whole[at[3] + 30:]
    return [
        ("a name length byte of 99", bytes(namelen), names[:2], names[:2] + names[3:]),
        # Its stored sizes then disagree: a damaged header to the scan.
        ("a size byte changed", bytes(size), names[:3], names[:2] + names[3:]),
        ("bytes inserted into an entry's data", inserted, names[:4], names[:4] + names[4:]),
        ("bytes cut out of a header", cut, names[:3], names[:3] + names[4:]),
    ]


def test_scan(tmp):
    for what, data, plain_names, scan_names in scan_cases():
        path = write(os.path.join(tmp, "damaged.zub"), data)
        plain = json_lines(run(["list", "--json", path]).stdout)
        check(f"{what}: the plain walk lists the entries before the damage", [o["name"] for o in plain
                                                                             if o["type"] == "entry"] == plain_names,
              plain)
        proc = run(["list", "--json", "--scan", path])
        objects = json_lines(proc.stdout)
        entries = [o for o in objects if o["type"] == "entry"]
        check(f"{what}: --scan lists the entries after it too", [o["name"] for o in entries] == scan_names, objects)
        first = sum(1 for n in scan_names if n in plain_names[:2]) if what == "a size byte changed" else len(plain_names)
        check(f"{what}: those marked as found by scanning", all(o.get("found_by_scan") is True
                                                                for o in entries[first:])
              and not any("found_by_scan" in o for o in entries[:first]), entries)
        skipped = [o for o in objects if o["type"] == "skipped"]
        check(f"{what}: the bytes skipped reported", len(skipped) >= 1 and all(
            o["bytes"] == o["next_offset"] - o["offset"] >= 0 for o in skipped), skipped)
        check(f"{what}: status 1, not a clean walk", proc.returncode == 1 and objects[-1]["walk_clean"] is False)
        tested = run(["test", "--scan", path])
        words = {l.split("\t")[2]: l.split("\t")[3] for l in tested.stdout.decode().split("\n")[:-1]
                 if l.split("\t")[1].isdigit() and l.split("\t")[2] != "-"}
        check(f"{what}: test --scan decodes the entries found", all(words.get(n) == "done" for n in scan_names
                                                                    if n not in ("E2.TXT", "E3.TXT")), words)
        out = os.path.join(tmp, "out-" + what.replace(" ", "_"))
        run(["extract", "--scan", "-C", out, path])
        for n, b in [(f"E{i}.TXT", (b"entry %d\r\n" % i) * (i * 7 + 1)) for i in range(6)]:
            if n in scan_names and n not in ("E2.TXT", "E3.TXT"):
                check(f"{what}: extract --scan writes {n}", open(os.path.join(out, n), "rb").read() == b)
    # A sound archive: --scan changes nothing.
    path = os.path.join(FIXTURES, "extract.zub")
    check("a sound archive: --scan gives what the plain walk gives",
          run(["list", "--json", "--scan", path]).stdout == run(["list", "--json", path]).stdout)


# Each command's tab-separated layout: how many fields a line has, and the
# one that carries the text of a damaged header or a scan.
LAYOUTS = {"list": (11, 10), "test": (4, 3), "extract": (6, 4)}


def test_scan_records_alike(tmp):
    path = write(os.path.join(tmp, "damaged.zub"), scan_cases()[0][1])
    listed = json_lines(run(["list", "--json", "--scan", path]).stdout)
    walk = [o for o in listed if o["type"] in ("damaged_header", "skipped")]
    check("the damaged archive: a damaged header and a skip", [o["type"] for o in walk] == ["damaged_header", "skipped"],
          listed)
    texts = [(walk[0]["offset"], "damaged header: " + walk[0]["reason"]),
             (walk[1]["offset"], f"scan: {walk[1]['bytes']} bytes skipped to offset {walk[1]['next_offset']}")]
    entries = [(o["offset"], o["name"], o["name_hex"], o.get("found_by_scan")) for o in listed if o["type"] == "entry"]
    for command, (fields, text_field) in LAYOUTS.items():
        args = [command, "--scan"] + (["-C", os.path.join(tmp, "out-" + command)] if command == "extract" else [])
        objects = json_lines(run(args + ["--json", path]).stdout)
        check(f"{command} --json: the walk's records as list has them",
              [o for o in objects if o["type"] in ("damaged_header", "skipped")] == walk, objects)
        check(f"{command} --json: each entry's offset, name and scan mark as list has them",
              [(o["offset"], o["name"], o["name_hex"], o.get("found_by_scan")) for o in objects
               if o["type"] == "entry"] == entries, objects)
        expected = ["\t".join([path, str(at)] + [text if f == text_field else "-" for f in range(2, fields)])
                    for at, text in texts]
        lines = run(args + [path]).stdout.decode().split("\n")
        check(f"{command}: the walk's lines, {fields} fields with the text in field {text_field}",
              [l for l in lines if "damaged header: " in l or "\tscan: " in l] == expected, lines)


def test_hash_records_alike(tmp):
    if not HAVE_SHA256:
        return
    # The second has an entry of an unknown method, which has no digest.
    paths = [os.path.join(FIXTURES, n) for n in ("stored.zub", "method2.zub")]
    def digests(objects):
        return [(o["archive"], o["offset"], o["name"], o["sha256"]) for o in objects if o["type"] == "entry"]
    listed = digests(json_lines(run(["list", "--json", "--hash", "sha256"] + paths).stdout))
    check("a digest of null among them", None in [d for _, _, _, d in listed], listed)
    for command, (fields, _) in LAYOUTS.items():
        args = [command, "--hash", "sha256"]
        if command == "extract":
            args += ["-C", os.path.join(tmp, "out-" + command), "--overwrite", "always"]
        objects = json_lines(run(args + ["--json"] + paths).stdout)
        check(f"{command} --json --hash: each entry's digest as list has it", digests(objects) == listed, objects)
        rows = [l.split("\t") for l in run(args + paths).stdout.decode().split("\n")[:-1]]
        entries = [r for r in rows if r[1].isdigit()]
        # list --hash decodes, so its lines get the status too.
        width = fields + (2 if command == "list" else 1)
        check(f"{command} --hash: each entry's line, of {width} fields, has its path, offset and name and last "
              "its digest or -", [(r[0], int(r[1]), r[2], r[-1]) for r in entries]
              == [(p, at, name, digest or "-") for p, at, name, digest in listed]
              and all(len(r) == width for r in entries), rows)


def test_hash(tmp):
    archives = [os.path.join(FIXTURES, n) for n in ("extract.zub", "stored.zub", "method2.zub", "extract_damaged.zub")]
    if not HAVE_SHA256:
        proc = run(["list", "--hash", "sha256"] + archives)
        check("a build without digests says so, status 2", proc.returncode == 2 and b"no digests" in proc.stderr
              and proc.stdout == b"", proc)
        return
    out = os.path.join(tmp, "out")
    proc = run(["extract", "--json", "--hash", "sha256", "--into-folders", "-C", out] + archives)
    written = [o for o in json_lines(proc.stdout) if o["type"] == "entry" and o["bytes"] is not None]
    check("extract: some files", len(written) > 8, written)
    last = {o["output"]: o["sha256"] for o in written}
    for path, digest in last.items():
        with open(path, "rb") as f:
            check(f"extract --hash: {os.path.basename(path)} as sha256sum has it",
                  hashlib.sha256(f.read()).hexdigest() == digest, digest)
    listed = [(o["offset"], o["sha256"]) for o in json_lines(run(["list", "--json", "--hash", "sha256"]
                                                                  + archives).stdout) if o["type"] == "entry"]
    tested = [(o["offset"], o["sha256"]) for o in json_lines(run(["test", "--json", "--hash", "sha256"]
                                                                  + archives).stdout) if o["type"] == "entry"]
    check("list --hash and test --hash agree", listed == tested and len(listed) > 8, (listed, tested))
    check("an unknown method has no hash", any(d is None for _, d in listed))
    plain = run(["list", "--hash", "sha256", archives[1]]).stdout.decode().split("\n")
    check("list --hash: a status and a sha256 column", plain[0].endswith("\tproblems\tstatus\tsha256")
          and all(len(l.split("\t")) == 13 for l in plain[1:-1]), plain)
    for bad in ("sha512", "md5,md5", "sha256,", "", "SHA256", "crc32 ,md5"):
        proc = run(["list", "--hash", bad, archives[1]])
        check(f"--hash {bad!r}: a usage error naming the word, status 2, nothing on standard output",
              proc.returncode == 2 and proc.stdout == b"" and b"--hash takes a list of crc32, md5, sha1, sha256"
              in proc.stderr, proc)


# Each digest --hash takes, as Python's own libraries compute it.
DIGESTS = {"crc32": lambda b: f"{zlib.crc32(b):08x}", "md5": lambda b: hashlib.md5(b).hexdigest(),
           "sha1": lambda b: hashlib.sha1(b).hexdigest(), "sha256": lambda b: hashlib.sha256(b).hexdigest()}


def test_hash_list(tmp):
    """Every digest in one decode: each one as Python computes it of the
    bytes extract writes (and cat gives), in the one order of their fields
    whatever the order asked; list --hash carries test's verdict."""
    if not HAVE_SHA256:
        return
    archives = [os.path.join(FIXTURES, n) for n in ("extract.zub", "stored.zub", "method2.zub", "extract_damaged.zub",
                                                    "code_ahead.zub", "past_end.zub")]
    every = "sha256,crc32,sha1,md5"
    out = os.path.join(tmp, "out")
    proc = run(["extract", "--json", "--hash", every, "--into-folders", "-C", out, "--overwrite", "always"] + archives)
    entries = [o for o in json_lines(proc.stdout) if o["type"] == "entry"]
    check("extract --hash every: the digest fields in their order", all(
        [k for k in o if k in DIGESTS] == ["crc32", "md5", "sha1", "sha256"] for o in entries), entries)
    for o in entries:
        if o["bytes"] is None:
            check(f"extract --hash: {o['name']} written nowhere has no digests",
                  all(o[k] is None for k in DIGESTS), o)
            continue
        with open(o["output"], "rb") as f:
            data = f.read()
        check(f"extract --hash: {o['name']}: every digest as Python's",
              {k: o[k] for k in DIGESTS} == {k: fn(data) for k, fn in DIGESTS.items()}, o)
    listed = [o for o in json_lines(run(["list", "--json", "--hash", every] + archives).stdout) if o["type"] == "entry"]
    tested = [o for o in json_lines(run(["test", "--json", "--hash", every] + archives).stdout) if o["type"] == "entry"]
    check("list --hash and test --hash: the same records, field for field", listed == tested and len(listed) > 10,
          [(a, b) for a, b in zip(listed, tested) if a != b])
    check("list --hash: verdicts other than done among them", {o["status"] for o in listed} >= {"done", "unknown method"}
          and any(not o["sound"] for o in listed), listed)
    for o in listed:
        if o["method"] > 1:
            continue
        data = run(["cat", "--offset", str(o["offset"]), o["archive"]]).stdout
        check(f"list --hash: {o['name']}: every digest as Python's of what cat gives",
              {k: o[k] for k in DIGESTS} == {k: fn(data) for k, fn in DIGESTS.items()}, o)
    summaries = [o for o in json_lines(run(["list", "--json", "--hash", "crc32"] + archives).stdout)
                 if o["type"] == "archive"]
    tested = [o for o in json_lines(run(["test", "--json"] + archives).stdout) if o["type"] == "archive"]
    check("list --hash: each archive's not_sound and sound as test's",
          [(o["not_sound"], o["sound"]) for o in summaries] == [(o["not_sound"], o["sound"]) for o in tested],
          (summaries, tested))
    plain = run(["test", "--hash", "md5,crc32", archives[1]]).stdout.decode().split("\n")[:-1]
    check("test --hash md5,crc32: crc32 then md5, last", [l.split("\t")[-2:] for l in plain if "\tdone\t" in l]
          == [[DIGESTS["crc32"](d), DIGESTS["md5"](d)] for d in (b"alpha\r\n", b"bravo bravo\r\n", b"")], plain)


HAVE_SHA256 = False


def main(argv):
    global ZUBTOOL, UNZUB, FIXTURES, HAVE_SHA256
    zubtool_broken.skip_windows_program()
    ZUBTOOL, UNZUB, FIXTURES = (os.path.abspath(a) for a in argv[1:4])
    HAVE_SHA256 = argv[4] == "sha256=ON"
    only = argv[5:]
    tmp = tempfile.mkdtemp(prefix="zubtool-collections-")
    tests = [(name, fn) for name, fn in runner.tests_of(globals(), keep_prefix=True)
             if not only or any(o in name for o in only)]

    def call(fn):
        fn(tempfile.mkdtemp(dir=tmp))
    try:
        return runner.run("zubtool_collections", tests, call)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
