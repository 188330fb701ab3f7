#!/usr/bin/env python3
"""Replacing files through the built program: a replacement that cannot be
completed leaves the old file byte for byte and no temporary file (a file
size limit, a full disk on a small tmpfs, Ctrl-C, SIGTERM, SIGHUP and
SIGQUIT in the middle of the write, and at each step of replacing the
run's own file of the same name); a rename the host refuses is that row's
failure and no row says "done" before its file stands at its name (an
immutable file, a sticky folder); the file being written is its owner's
alone; and a user other than root replaces only files that user may write.

  replace_e2e.py UNZUB MKZUB [TEST-NAME...]

Tests that need root (a tmpfs mount, chattr +i, a second user through
setpriv) say SKIP with their reason where they cannot be set up. Prints one
line per failed check and "replace: N passed, M failed" at the end.
"""
import calendar
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

from zubtest import programs
import extract_e2e as x
from extract_e2e import Folder, read, rows, summary, texty, write
from zubtest.archives import writer
from zubtest.cases import check, run as run_tests, tests_of
from zubtest.files import noise, temporary_names

if len(sys.argv) > 1 and sys.argv[1].lower().endswith(".exe"):
    # Resource limits, signals, tmpfs, chattr and a second user are POSIX
    # matters; the Windows host's rule for a replacement that cannot be
    # completed is in platform/windows/files_test.cpp.
    print("SKIPPED: a Windows program (file size limits, signals, mounts and users are POSIX)")
    sys.exit(77)

TIMEOUT = x.TIMEOUT
mkzub = None  # writes an archive with MKZUB: mkzub(path, *items); bound in main()



def nobody():
    """(uid, gid, command prefix) of the user nobody through setpriv, or
    None when the suite is not root or has no setpriv."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    import pwd
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return user.pw_uid, user.pw_gid, ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                                      "--clear-groups", "--"]


def run_as(prefix, args, cwd, stdin=b""):
    proc = subprocess.run(prefix + programs.command(x.UNZUB) + [str(a) for a in args], input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, env=dict(os.environ, TZ="UTC"),
                          timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace").split("\n"), proc.stdout


def report_line(raw):
    return [l.rstrip(b"\r") for l in raw.split(b"\n") if l.startswith(b"Runtime error ")]


def test_full_disk_keeps_the_old_file():
    """A write that cannot be stored, after Y: failure 101, and the old file
    stays byte for byte, also where the new entry is smaller than the old
    file but both do not fit at once (a 64 KiB tmpfs)."""
    with Folder() as d:
        write(os.path.join(d, "src"), noise(50000, 3))
        write(os.path.join(d, "small"), noise(30000, 4))
        archive = mkzub(os.path.join(d, "a.zub"), "--stored", "BIG.BIN", os.path.join(d, "src"),
                        "--lzw", "BIG.LZW", os.path.join(d, "src"), 0x5A,
                        "--stored", "SMALL.BIN", os.path.join(d, "small"))
        old = noise(45000, 5)
        # A file size limit: the disk is full after 10000 bytes.
        for name in ("BIG.BIN", "BIG.LZW"):
            with Folder() as out:
                write(os.path.join(out, name), old)
                status, lines, raw = x.run(["-d", archive, name, out], d, stdin=b"Y", limit_size=10000)
                check(f"limit {name}: failure 101", status == 101, (status, raw[-300:]))
                check(f"limit {name}: report", report_line(raw) == [b"Runtime error 101 at 0001:0149."], raw[-300:])
                check(f"limit {name}: the old file byte for byte", read(os.path.join(out, name)) == old)
                check(f"limit {name}: no temporary file", not temporary_names(out), os.listdir(out))
                check(f"limit {name}: never done", b"done" not in raw, raw[-300:])
        # A full tmpfs: 64 KiB with 45000 bytes in use, replaced by 30000.
        if os.geteuid() != 0:
            print("SKIP full_disk_keeps_the_old_file: a tmpfs: mounting one needs root")
            return
        mount = os.path.join(d, "tmpfs")
        os.mkdir(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", mount],
                          stderr=subprocess.DEVNULL).returncode != 0:
            print("SKIP full_disk_keeps_the_old_file: a tmpfs: this host refuses the mount")
            return
        try:
            write(os.path.join(mount, "SMALL.BIN"), old)
            status, lines, raw = x.run(["-d", archive, "SMALL.BIN", mount], d, stdin=b"Y")
            check("tmpfs: failure 101", status == 101, (status, raw[-300:]))
            check("tmpfs: report", report_line(raw) == [b"Runtime error 101 at 0001:0149."], raw[-300:])
            check("tmpfs: the old file byte for byte", read(os.path.join(mount, "SMALL.BIN")) == old)
            check("tmpfs: no temporary file", not temporary_names(mount), os.listdir(mount))
            check("tmpfs: never done", b"done" not in raw, raw[-300:])
            # Where nothing stood, the bytes written so far stand at the name.
            os.remove(os.path.join(mount, "SMALL.BIN"))
            write(os.path.join(mount, "FILLER"), noise(50000, 6))
            status, lines, raw = x.run(["-d", archive, "SMALL.BIN", mount], d)
            kept = read(os.path.join(mount, "SMALL.BIN")) if os.path.exists(os.path.join(mount, "SMALL.BIN")) else None
            check("tmpfs, new file: failure 101", status == 101, status)
            check("tmpfs, new file: the bytes written so far at its name",
                  kept is not None and noise(30000, 4).startswith(kept), None if kept is None else len(kept))
            check("tmpfs, new file: no temporary file", not temporary_names(mount), os.listdir(mount))
        finally:
            subprocess.run(["umount", mount])


def test_signal_while_replacing_keeps_the_old_file():
    """Ctrl-C, SIGTERM, SIGHUP or SIGQUIT while a file answered Y is being
    written: the run ends as it does (255, or by the signal), the old file
    stays byte for byte and the temporary file is gone. The signal is sent
    once the temporary file shows in the folder."""
    with Folder() as d:
        data = texty(1024 * 1024, 31) * 16
        write(os.path.join(d, "src"), data)
        archive = mkzub(os.path.join(d, "a.zub"), "--lzw", "BIG.TXT", os.path.join(d, "src"), 0x22)
        os.remove(os.path.join(d, "src"))
        old = b"the old file\r\n" * 100

        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        for sig, want in ((signal.SIGINT, 255), (signal.SIGTERM, -signal.SIGTERM), (signal.SIGHUP, -signal.SIGHUP),
                          (signal.SIGQUIT, -signal.SIGQUIT)):
            with Folder() as work:
                target = os.path.join(work, "BIG.TXT")
                write(target, old)
                proc = subprocess.Popen(programs.command(x.UNZUB) + ["-d", archive], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work, preexec_fn=no_core)
                proc.stdin.write(b"Y")
                proc.stdin.close()
                proc.stdin = None  # the answer is given; nothing more comes
                caught = programs.signal_when(proc, lambda: temporary_names(work), sig)
                out, _ = proc.communicate(timeout=TIMEOUT)
                if not caught:
                    print(f"NOTE signal_while_replacing_keeps_the_old_file: the run ended before {sig.name} was sent")
                    continue
                check(f"{sig.name}: exit status", proc.returncode == want, proc.returncode)
                check(f"{sig.name}: the old file byte for byte", read(target) == old, len(read(target)))
                check(f"{sig.name}: no temporary file", not temporary_names(work), os.listdir(work))
                check(f"{sig.name}: never done", b"done" not in out, out[-300:])


def test_signal_while_replacing_the_runs_own_file():
    """An archive that holds one name three times, answered A: the second
    file replaces the run's own first one (swapped into place; the first is
    then removed from under the temporary name), and the third the second
    the same way. A signal at each step of that (each creation, opening,
    swap, rename or removal of a temporary name), one that ends the
    program from its handler (SIGQUIT) and one that is acted on after the row
    (SIGTERM): the run ends by the signal, the name holds one whole file of
    the three, and no temporary file is left, also when the signal comes
    before a removal is done. strace sends the signal at the step's system
    call, found by a first run that logs them."""
    why = programs.strace_usable()
    if why:
        print(f"NOTE signal_while_replacing_the_runs_own_file: skipped ({why})")
        return
    with Folder() as d:
        # The third shorter than the first, so that the kept file is cut.
        contents = [texty(3000, 41), texty(5000, 42), texty(2000, 43)]
        entries = []
        for i, data in enumerate(contents):
            write(os.path.join(d, f"src{i}"), data)
            entries += ["--stored", "SAME.TXT", os.path.join(d, f"src{i}")]
        archive = mkzub(os.path.join(d, "a.zub"), *entries)

        # A leak check cannot run under a tracer.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")

        def traced(work, *options):
            return subprocess.run(["strace", "-qq", *options, x.UNZUB, "-d", archive], input=b"A",
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work, timeout=TIMEOUT, env=env,
                                  preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))

        traced_calls = ("openat", "renameat", "renameat2", "unlinkat", "ftruncate")
        with Folder() as work:
            log = os.path.join(d, "calls.log")
            proc = traced(work, "-e", "trace=" + ",".join(traced_calls), "-o", log)
            check("untouched run: exit status 0", proc.returncode == 0, proc.returncode)
            check("untouched run: the last file", read(os.path.join(work, "SAME.TXT")) == contents[2])
            calls = [l for l in read(log).decode("utf-8", "replace").split("\n") if "(" in l]
        # Every call of the traced kinds on a temporary name (and every cut),
        # by its kind and its place among the calls of that kind.
        steps = []
        seen = {}
        for line in calls:
            call = line.split("(")[0]
            if call not in traced_calls:
                continue
            seen[call] = seen.get(call, 0) + 1
            if ".unzub-" in line or call == "ftruncate":
                steps.append((f"{call} #{seen[call]}", call, seen[call]))
        kinds = {what.split()[0] for what, _, _ in steps}
        check("the replacements' steps are seen", {"openat", "unlinkat"} <= kinds, calls)
        for what, call, when in steps:
            for sig in (signal.SIGQUIT, signal.SIGTERM):
                label = f"{sig.name} at {what}"
                with Folder() as work:
                    proc = traced(work, "-o", os.devnull, "-e", f"inject={call}:signal={sig.name}:when={when}")
                    check(f"{label}: ended by it", proc.returncode == -sig, proc.returncode)
                    names = os.listdir(work)
                    check(f"{label}: one file, no temporary file", names == ["SAME.TXT"], names)
                    if names == ["SAME.TXT"]:
                        got = read(os.path.join(work, "SAME.TXT"))
                        check(f"{label}: a whole file", got in contents, len(got))
            if call == "unlinkat":
                # The signal before the removal is done (the call made to
                # fail): the way out still finds the name to remove.
                label = f"SIGQUIT at {what}, before the removal"
                with Folder() as work:
                    proc = traced(work, "-o", os.devnull, "-e", f"inject={call}:error=EIO:signal=SIGQUIT:when={when}")
                    check(f"{label}: ended by it", proc.returncode == -signal.SIGQUIT, proc.returncode)
                    names = os.listdir(work)
                    check(f"{label}: one file, no temporary file", names == ["SAME.TXT"], names)


def test_runs_own_file_replaced_keeps_its_time_and_mode():
    """An archive that holds one name three times, answered A: the third
    file is written into the run's own first one, kept since the second
    took its name. Whatever its length beside that one's (smaller, empty,
    larger) and with the read-only attribute, the name ends with the third
    entry's bytes, its time (access and modification) and its mode, and
    no temporary file is left."""
    dates = [(2010, 6, 15, 8, 0, 0), (2011, 7, 16, 9, 1, 2), (2012, 8, 17, 10, 2, 4)]
    # (label, the three sizes, the third's attributes, its mode)
    cases = [("smaller", (5000, 5000, 6), 0x20, 0o644), ("empty", (5000, 5000, 0), 0x20, 0o644),
             ("larger", (6, 6, 5000), 0x20, 0o644), ("smaller, read-only", (5000, 5000, 6), 0x21, 0o444)]
    with Folder() as d:
        for label, sizes, attributes, mode in cases:
            contents = [noise(size, 50 + i) for i, size in enumerate(sizes)]
            entries = []
            for i, data in enumerate(contents):
                write(os.path.join(d, f"src{i}"), data)
                entries += ["--stored", "SAME.TXT", os.path.join(d, f"src{i}"), "--date", *dates[i]]
            entries += ["--attr", attributes]
            archive = mkzub(os.path.join(d, "a.zub"), *entries)
            with Folder() as out:
                status, lines, raw = x.run(["-d", archive], out, stdin=b"A")
                check(f"{label}: exit status 0", status == 0, (status, raw[-300:]))
                check(f"{label}: every row done", [s for _, s in rows(lines)] == ["done", "?", "done", "done"],
                      rows(lines))
                path = os.path.join(out, "SAME.TXT")
                st = os.stat(path)  # before the read, which may set the access time
                check(f"{label}: the third entry's bytes", read(path) == contents[2], len(read(path)))
                when = calendar.timegm(dates[2])
                check(f"{label}: modification time", st.st_mtime == when, (st.st_mtime, when))
                check(f"{label}: access time", st.st_atime == when, (st.st_atime, when))
                check(f"{label}: mode {mode:o}", stat.S_IMODE(st.st_mode) == mode, oct(st.st_mode))
                check(f"{label}: one name, no temporary file", os.listdir(out) == ["SAME.TXT"] and st.st_nlink == 1,
                      (os.listdir(out), st.st_nlink))


def test_file_gone_while_the_question_waits():
    """A file that stands at the name when the question is asked and is
    removed before the answer Y comes: the new file is put at the name all
    the same (written aside, then renamed), whole, its row says done, and
    no temporary file is left."""
    with Folder() as d:
        data = texty(20000, 43)
        write(os.path.join(d, "src"), data)
        archive = mkzub(os.path.join(d, "a.zub"), "--stored", "GONE.TXT", os.path.join(d, "src"))
        with Folder() as work:
            target = os.path.join(work, "GONE.TXT")
            write(target, b"old")
            proc = subprocess.Popen(programs.command(x.UNZUB) + ["-d", archive], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work)
            seen = b""
            while b"Overwrite" not in seen:
                chunk = proc.stdout.read1(4096)
                if not chunk:
                    break
                seen += chunk
            check("the question is asked", b"Overwrite" in seen, seen[-200:])
            os.remove(target)
            out, _ = proc.communicate(b"Y", timeout=TIMEOUT)
            check("exit status 0", proc.returncode == 0, proc.returncode)
            check("the new file at the name", os.path.exists(target) and read(target) == data)
            check("no temporary file", not temporary_names(work), os.listdir(work))
            check("its row says done", b"done" in out, (seen + out)[-300:])


def test_refused_rename_is_that_rows_failure():
    """A complete file the host will not put at its name (an immutable file;
    a sticky folder where another user's file may be written but not
    replaced): its row says "rename refused (005)" where "done" would stand,
    never "done"; the old file stays, no temporary file is left, the entry is
    not counted, the entries after it are extracted, and the status is 1."""
    want_rows = [("FIRST.TXT", "done"), ("FIXED.TXT", "?"), ("FIXED.TXT", "rename refused (005)"),
                 ("LAST.TXT", "done")]
    with Folder() as d:
        os.chmod(d, 0o755)
        write(os.path.join(d, "src"), b"the new bytes " * 50)
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "FIRST.TXT", "first",
                        "--lzw", "FIXED.TXT", os.path.join(d, "src"), 0x31, "--text", "LAST.TXT", "last")
        os.chmod(archive, 0o644)
        ways = []
        fixed = os.path.join(d, "immutable")
        os.mkdir(fixed)
        write(os.path.join(fixed, "FIXED.TXT"), b"old bytes")
        if subprocess.run(["chattr", "+i", os.path.join(fixed, "FIXED.TXT")], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            ways.append(("immutable file", [], fixed))
        else:
            print("SKIP refused_rename_is_that_rows_failure: chattr +i (needs root and a file system that has it)")
        second = nobody()
        if second is not None:
            sticky = os.path.join(d, "sticky")
            os.mkdir(sticky)
            os.chmod(sticky, 0o1777)
            write(os.path.join(sticky, "FIXED.TXT"), b"old bytes")
            os.chmod(os.path.join(sticky, "FIXED.TXT"), 0o666)  # nobody may write it, not replace it
            ways.append(("sticky folder", second[2], sticky))
        else:
            print("SKIP refused_rename_is_that_rows_failure: a sticky folder (needs root and setpriv for a second user)")
        try:
            for what, prefix, out in ways:
                status, lines, raw = run_as(prefix, ["-d", archive, "*.*", out], d, stdin=b"Y")
                check(f"{what}: rows", rows(lines) == want_rows, rows(lines))
                check(f"{what}: the refused entry not counted", summary(lines) == "2 File(s) extracted.", summary(lines))
                check(f"{what}: status 1", status == 1, (status, raw[-300:]))
                check(f"{what}: no report", not report_line(raw), raw[-300:])
                check(f"{what}: the old file byte for byte", read(os.path.join(out, "FIXED.TXT")) == b"old bytes")
                last = os.path.join(out, "LAST.TXT")
                check(f"{what}: the later entry extracted", os.path.exists(last) and read(last) == b"last")
                check(f"{what}: no temporary file", not temporary_names(out), os.listdir(out))
        finally:
            subprocess.run(["chattr", "-i", os.path.join(fixed, "FIXED.TXT")], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


def test_file_being_written_is_the_owners_alone():
    """With umask 0 the complete file gets 0666, but while it is written
    (at its name where nothing stood, else under its temporary name) it is
    0600: no other user can open it."""
    with Folder() as d:
        data = texty(1024 * 1024, 41) * 16
        write(os.path.join(d, "src"), data)
        archive = mkzub(os.path.join(d, "a.zub"), "--lzw", "BIG.TXT", os.path.join(d, "src"), 0x22)
        os.remove(os.path.join(d, "src"))
        with Folder() as work:
            proc = subprocess.Popen(programs.command(x.UNZUB) + ["-d", archive], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work,
                                    preexec_fn=lambda: os.umask(0))
            modes = set()
            while proc.poll() is None and not modes:
                for name in temporary_names(work) + ["BIG.TXT"]:
                    try:
                        st = os.lstat(os.path.join(work, name))
                    except FileNotFoundError:
                        continue  # not made yet, or complete meanwhile
                    if st.st_size < len(data):  # still being written
                        modes.add(stat.S_IMODE(st.st_mode))
            proc.communicate(timeout=TIMEOUT)
            check("exit status 0", proc.returncode == 0, proc.returncode)
            check("the file was seen while it was written", bool(modes))
            check("0600 while written", modes <= {0o600}, {oct(m) for m in modes})
            final = stat.S_IMODE(os.lstat(os.path.join(work, "BIG.TXT")).st_mode)
            check("0666 less the umask when complete", final == 0o666, oct(final))


def test_other_user_replaces_only_what_that_user_may_write():
    """Run as nobody in a folder of nobody's: root's 0644 file is not
    replaced (Y is failure 5, the file stays), root's 0666 file is; the
    read-only attribute's rule (no owner write bit) holds for every user."""
    second = nobody()
    if second is None:
        print("SKIP other_user_replaces_only_what_that_user_may_write: needs root and setpriv for a second user")
        return
    uid, gid, prefix = second
    with Folder() as d:
        os.chmod(d, 0o755)
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "ROOTS.TXT", "replaced", "--text", "OPEN.TXT", "replaced",
                        "--text", "MINE.TXT", "replaced")
        os.chmod(archive, 0o644)
        out = os.path.join(d, "nobodys")
        os.mkdir(out)
        os.chown(out, uid, gid)
        cases = [  # name, mode, owned by nobody, status, kept
            ("ROOTS.TXT", 0o644, False, 5, True),
            ("OPEN.TXT", 0o666, False, 0, False),
            ("MINE.TXT", 0o464, True, 5, True),
        ]
        for name, mode, own, want, kept in cases:
            path = os.path.join(out, name)
            write(path, b"old bytes")
            os.chmod(path, mode)
            if own:
                os.chown(path, uid, gid)
            status, lines, raw = run_as(prefix, ["-d", archive, name, out], d, stdin=b"Y")
            check(f"{name}: status {want}", status == want, (status, raw[-300:]))
            if want == 5:
                check(f"{name}: report", report_line(raw) == [b"Runtime error 005 at 0001:0084."], raw[-300:])
            check(f"{name}: {'kept' if kept else 'replaced'}", read(path) == (b"old bytes" if kept else b"replaced"))
            check(f"{name}: no temporary file", not temporary_names(out), os.listdir(out))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    global mkzub
    x.UNZUB, x.MKZUB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    mkzub = x.mkzub = writer(x.MKZUB)
    only = sys.argv[3:]
    tests = [(name, test) for name, test in tests_of(globals()) if not only or name in only]
    return run_tests("replace", tests, lambda test: test())


if __name__ == "__main__":
    sys.exit(main())
