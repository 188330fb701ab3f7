#!/usr/bin/env python3
"""Every way a file being extracted can end, through each front end (unzub
-d, zubtool extract and the Python module), and what stands at its name
afterwards: the old file byte for byte, the whole new file, or nothing
(unzub alone keeps the bytes written so far where nothing stood); never a
part of a file over another, never a `.unzub-` name left, never a
directory moved.

The ways in: a read of the archive that fails in the middle of the entry
(strace injects EIO), a file size limit, SIGTERM, SIGHUP and SIGINT in the
middle of the write (strace sends them at a write to the output), a file or
a directory that appears at a free name between the look and the create
(strace stops the program with SIGSTOP right after its look at the name,
or for unzub, which creates a new file before any look, at that creation,
made to fail as it does where something stands there; the script puts it
there and continues it), a directory made in place of
the run's own earlier file of a name while the next file of that name is
written (never moved or hidden), and a reader that holds the run's own
earlier file of a name while the next entries of that name replace it
(its bytes never change).

  whole_files_e2e.py UNZUB ZUBTOOL MKZUB [PYTHON MODULE-FOLDER] [TEST-NAME...]

Without the last two the module's column is skipped. Prints one line per
failed check and "whole_files: N passed, M failed" at the end.
"""
import os
import resource
import signal
import subprocess
import sys
import time

from zubtest import programs
from zubtest.archives import writer
from zubtest.cases import check, run as run_tests, tests_of
from zubtest.files import Folder, noise, read, temporary_names, write

UNZUB = ZUBTOOL = PYTHON = MODULE = None
mkzub = None
TIMEOUT = 120

PY_EXTRACT = """
import sys, zub
try:
    zub.ZubFile(sys.argv[1]).extractall(sys.argv[2], overwrite=sys.argv[3] == "1", workers=1)
except OSError as e:
    print("OSError", e.errno, e.filename)
    sys.exit(3)
except zub.BadZubFile as e:
    print("BadZubFile", e)
    sys.exit(1)
"""


def fronts():
    return ["unzub", "zubtool"] + (["python"] if MODULE else [])


def command(front, archive, out, replace):
    """(command words, standard input, environment) of one extraction."""
    env = dict(os.environ, TZ="UTC", ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    if front == "unzub":
        return [UNZUB, "-d", archive, "*.*", out + "/"], b"A" if replace else b"", env
    if front == "zubtool":
        # One thread: the steps are placed at the calls of the run's own
        # thread, in the order one thread makes them (zubtool_parallel.py
        # covers -j N).
        return [ZUBTOOL, "extract", "-j", "1", "--overwrite", "always" if replace else "never", "-C", out,
                archive], b"", env
    env["PYTHONPATH"] = MODULE
    return [PYTHON, "-c", PY_EXTRACT, archive, out, "1" if replace else "0"], b"", env


def empty(out):
    """Makes `out` an empty folder again (after a probe run wrote into it)."""
    for name in os.listdir(out):
        path = os.path.join(out, name)
        if os.path.isdir(path) and not os.path.islink(path):
            for inner in os.listdir(path):
                os.remove(os.path.join(path, inner))
            os.rmdir(path)
        else:
            os.remove(path)



TRACED = ("read", "write", "newfstatat", "openat")


def traced_calls(front, archive, out, replace, preexec=None):
    """The read, write, newfstatat and openat calls of one untouched run,
    each as (call, its number among the calls of its kind, the line)."""
    words, stdin, env = command(front, archive, out, replace)
    log = out + ".calls"
    # Its output to a pipe, as the runs that are counted have it: unzub asks
    # what its output is.
    subprocess.run(["strace", "-qq", "-y", "-o", log, "-e", "trace=" + ",".join(TRACED)] + words, input=stdin,
                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=TIMEOUT, preexec_fn=preexec)
    seen = {}
    calls = []
    for line in read(log).decode("utf-8", "replace").split("\n"):
        call = line.split("(")[0]
        if call in TRACED:
            seen[call] = seen.get(call, 0) + 1
            calls.append((call, seen[call], line))
    os.remove(log)
    empty(out)
    return calls


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def expect_left(label, path, old, new, allowed, prefix_ok=False):
    """Checks what stands at `path` against the allowed outcomes."""
    got = read(path) if os.path.lexists(path) and os.path.isfile(path) else None
    outcome = ("nothing" if got is None else "old" if got == old else "whole" if got == new
               else "prefix" if prefix_ok and new.startswith(got) else "other")
    check(f"{label}: {'/'.join(sorted(allowed))} at the name", outcome in allowed, (outcome, None if got is None
                                                                                    else len(got)))


def outcomes(front, stood, ended):
    """What may stand at the name after a file that did not end whole:
    the old file where one stood; else nothing, or for unzub the bytes so
    far. A signal the Python module only notes (SIGINT) lets the file end
    whole first."""
    if front == "python" and ended == "SIGINT":
        return {"old", "whole"} if stood else {"whole"}
    if stood:
        return {"old"}
    return {"prefix", "nothing"} if front == "unzub" else {"nothing"}


def test_a_file_that_does_not_end_whole():
    """A read failure mid-entry, a file size limit and each ending signal mid
    write, with a file at the name (replacing it) and without."""
    why = programs.strace_usable()
    with Folder() as d:
        data = noise(400000, 61)
        write(os.path.join(d, "src"), data)
        archive = mkzub(os.path.join(d, "a.zub"), "--stored", "X.BIN", os.path.join(d, "src"))
        old = b"the old file\n" * 10
        for front in fronts():
            for stood in (True, False):
                ways = ["size limit"] + ([] if why else ["read failure", "SIGTERM", "SIGHUP", "SIGINT"])
                for way in ways:
                    if front == "zubtool" and way == "SIGINT":
                        continue  # zubtool's own Ctrl-C handling is not this script's
                    label = f"{front}, {'over a file' if stood else 'new'}, {way}"
                    out = os.path.join(d, f"{front}-{int(stood)}-{way.replace(' ', '')}")
                    os.mkdir(out)

                    def setup():
                        if stood:
                            write(os.path.join(out, "X.BIN"), old)

                    def limited():
                        no_core()
                        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                        resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))

                    words, stdin, env = command(front, archive, out, True)
                    setup()
                    if way == "size limit":
                        proc = subprocess.run(words, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              env=env, timeout=TIMEOUT, preexec_fn=limited)
                        check(f"{label}: reported", proc.returncode != 0, proc.returncode)
                    else:
                        calls = traced_calls(front, archive, out, True, no_core)
                        setup()
                        if way == "read failure":
                            mine = [n for c, n, l in calls if c == "read" and "a.zub>" in l.split(",")[0]]
                            call = "read"
                            option = "error=EIO"
                        else:
                            mine = [n for c, n, l in calls if c == "write" and f"<{out}/" in l.split(",")[0]]
                            call = "write"
                            option = f"signal={way}"
                        check(f"{label}: the calls are seen", len(mine) >= 3, len(mine))
                        if len(mine) < 3:
                            continue
                        when = mine[len(mine) // 2]
                        proc = subprocess.run(["strace", "-qq", "-o", os.devnull, "-e",
                                               f"inject={call}:{option}:when={when}"] + words, input=stdin,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                              timeout=TIMEOUT, preexec_fn=no_core)
                        if way == "read failure":
                            check(f"{label}: reported", proc.returncode not in (0, None), proc.returncode)
                    expect_left(label, os.path.join(out, "X.BIN"), old, data, outcomes(front, stood, way),
                                prefix_ok=front == "unzub")
                    check(f"{label}: no temporary name", not temporary_names(out), os.listdir(out))


def run_stopped_at_look(front, archive, out, replace, name, nth, meanwhile):
    """Runs the extraction, stopped right after its `nth` look at `name`
    (-1: its last one in an untouched run, the one the creation follows);
    calls meanwhile() while it stands still, then lets it go on. Returns
    (exit status, standard output)."""
    return run_stopped(front, archive, out, replace, "newfstatat", lambda l: f'"{name}"' in l, nth, meanwhile)


def run_stopped_at_create(front, archive, out, replace, name, meanwhile):
    """Runs the extraction, stopped at its exclusive creation of `name`
    (its first one in an untouched run), which strace makes fail with
    EEXIST, as it does where something came to the name just before it;
    calls meanwhile() while it stands still, so that something stands
    there, then lets it go on. Returns (exit status, standard output)."""
    return run_stopped(front, archive, out, replace, "openat",
                       lambda l: f'"{name}"' in l and "O_EXCL" in l, 1, meanwhile, ":error=EEXIST")


def run_stopped(front, archive, out, replace, call, chosen, nth, meanwhile, inject=""):
    """The same at the `nth` call `call` whose line chosen() accepts (made
    to fail as `inject` says, if it says)."""
    calls = traced_calls(front, archive, out, replace)
    found = [n for c, n, l in calls if c == call and chosen(l)]
    check(f"{front}: the {call} is seen", len(found) >= max(nth, 1), found)
    if len(found) < max(nth, 1):
        return None, b""
    when = found[-1] if nth < 0 else found[nth - 1]
    words, stdin, env = command(front, archive, out, replace)
    log = out + ".stop"
    # strace logs those calls and the signals: the stop shows as
    # "stopped by SIGSTOP" once the program stands still.
    proc = subprocess.Popen(["strace", "-qq", "-o", log, "-e", f"trace={call}", "-e",
                             f"inject={call}{inject}:signal=SIGSTOP:when={when}"] + words,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    proc.stdin.write(stdin)
    proc.stdin.close()
    proc.stdin = None
    child = None
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and proc.poll() is None:
        if os.path.exists(log) and b"stopped by SIGSTOP" in read(log):
            with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
                child = int(f.read().split()[0])
            break
        time.sleep(0.01)
    check(f"{front}: stopped after its look", child is not None)
    if child is not None:
        meanwhile()
        os.kill(child, signal.SIGCONT)
    stdout, _ = proc.communicate(timeout=TIMEOUT)
    os.remove(log)
    return proc.returncode, stdout


def test_something_appears_after_the_look():
    """A file, or a directory, put at a free name right after the program
    looked at it (unzub, which creates a new file exclusively before any
    look, right before that creation): taken as if the look had seen it.
    Without replacing (every answer N, --overwrite never, overwrite=False)
    the file stays byte for byte; replacing (A, always, overwrite=True), a
    directory is never written into, moved or hidden."""
    why = programs.strace_usable()
    if why:
        print(f"NOTE something_appears_after_the_look: skipped ({why})")
        return
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "X.TXT", "from the archive", "--text", "Y.TXT", "y")
        for front in fronts():
            for what, replace in (("file", False), ("directory", True)):
                label = f"{front}, a {what} appears{' (replacing)' if replace else ''}"
                out = os.path.join(d, f"{front}-{what}")
                os.mkdir(out)
                target = os.path.join(out, "X.TXT")

                def meanwhile():
                    if what == "file":
                        write(target, b"theirs")
                    else:
                        os.mkdir(target)
                        write(os.path.join(target, "inside"), b"kept")

                if front == "unzub":
                    status, stdout = run_stopped_at_create(front, archive, out, replace, "X.TXT", meanwhile)
                else:
                    status, stdout = run_stopped_at_look(front, archive, out, replace, "X.TXT", -1, meanwhile)
                if status is None:
                    continue
                if what == "file":
                    check(f"{label}: theirs byte for byte", read(target) == b"theirs", read(target))
                    check(f"{label}: the next entry written", read(os.path.join(out, "Y.TXT")) == b"y")
                    if front == "zubtool":
                        check(f"{label}: kept", b"\tkept\t" in stdout, stdout)
                    if front == "unzub":
                        check(f"{label}: asked, and skipped", b"Overwrite [Y/N/A]" in stdout and b"skipped" in stdout,
                              stdout)
                else:
                    check(f"{label}: the directory stays", os.path.isdir(target)
                          and read(os.path.join(target, "inside")) == b"kept")
                    check(f"{label}: refused", status != 0, status)
                check(f"{label}: no temporary name", not temporary_names(out), os.listdir(out))
                # Nothing else in the folder: nothing moved aside.
                check(f"{label}: nothing moved", set(os.listdir(out)) <= {"X.TXT", "Y.TXT"}, os.listdir(out))


def test_a_directory_in_place_of_the_runs_own_file():
    """An archive that holds one name twice, replacing: while the second
    file is written, the first (the run's own) is removed and a directory
    made at its name. The directory stays where it is with what it holds,
    never moved or hidden; the second file is refused and gone."""
    why = programs.strace_usable()
    if why:
        print(f"NOTE a_directory_in_place_of_the_runs_own_file: skipped ({why})")
        return
    with Folder() as d:
        archive = mkzub(os.path.join(d, "a.zub"), "--text", "X.TXT", "first", "--text", "X.TXT", "second")
        for front in fronts():
            out = os.path.join(d, front)
            os.mkdir(out)
            target = os.path.join(out, "X.TXT")

            def meanwhile():
                os.remove(target)
                os.mkdir(target)
                write(os.path.join(target, "inside"), b"kept")

            # The second file's bytes go out in one write at its end.
            status, stdout = run_stopped(front, archive, out, True, "write", lambda l: f"<{out}/" in l.split(",")[0],
                                         2, meanwhile)
            if status is None:
                continue
            check(f"{front}: the directory stays", os.path.isdir(target)
                  and read(os.path.join(target, "inside")) == b"kept")
            check(f"{front}: refused", status not in (0, None), (status, stdout[-300:]))
            if front == "unzub":
                check(f"{front}: its row says so", b"rename refused (005)" in stdout, stdout[-300:])
            if front == "zubtool":
                check(f"{front}: its record says so", b"\tnot written: failure 5\t" in stdout, stdout)
            check(f"{front}: nothing else in the folder", os.listdir(out) == ["X.TXT"], os.listdir(out))


def test_a_reader_of_an_earlier_output_keeps_its_bytes():
    """An archive that holds one name three times, replacing: a reader that
    opened the first file before the second replaces it reads the first
    file's bytes, all of them, after the third has replaced the second."""
    why = programs.strace_usable()
    if why:
        print(f"NOTE a_reader_of_an_earlier_output_keeps_its_bytes: skipped ({why})")
        return
    with Folder() as d:
        first, second, third = noise(30000, 71), noise(20000, 72), noise(25000, 73)
        write(os.path.join(d, "first"), first)
        write(os.path.join(d, "second"), second)
        write(os.path.join(d, "third"), third)
        archive = mkzub(os.path.join(d, "a.zub"), "--stored", "X.BIN", os.path.join(d, "first"),
                        "--stored", "X.BIN", os.path.join(d, "second"), "--stored", "X.BIN", os.path.join(d, "third"))
        for front in fronts():
            out = os.path.join(d, front)
            os.mkdir(out)
            readers = []
            status, stdout = run_stopped_at_look(front, archive, out, True, "X.BIN", 2,
                                                 lambda: readers.append(open(os.path.join(out, "X.BIN"), "rb")))
            if status is None:
                continue
            check(f"{front}: exit status 0", status == 0, (status, stdout[-300:]))
            check(f"{front}: the third file at the name", read(os.path.join(out, "X.BIN")) == third)
            if readers:
                with readers[0] as f:
                    check(f"{front}: the reader's bytes are the first file's", f.read() == first)
            check(f"{front}: no temporary name", not temporary_names(out), os.listdir(out))


def main():
    global UNZUB, ZUBTOOL, PYTHON, MODULE, mkzub
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    if sys.argv[1].lower().endswith(".exe") or programs.prefix():
        print("SKIPPED: signals, resource limits and strace are POSIX matters of a native build")
        sys.exit(77)
    UNZUB, ZUBTOOL = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    mkzub = writer(os.path.abspath(sys.argv[3]))
    rest = sys.argv[4:]
    if len(rest) >= 2 and rest[0] != "-" and os.path.isdir(rest[1]):
        PYTHON, MODULE = rest[0], os.path.abspath(rest[1])
        rest = rest[2:]
    elif rest and rest[0] == "-":
        rest = rest[1:]
    tests = [(name, test) for name, test in tests_of(globals()) if not rest or name in rest]
    return run_tests("whole_files", tests, lambda test: test())


if __name__ == "__main__":
    sys.exit(main())
