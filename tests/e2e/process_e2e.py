#!/usr/bin/env python3
"""The built program as scripts and shells start it in awkward states:
standard descriptors closed, a file size limit, an output pipe whose reader
has gone, and SIGTERM or SIGHUP in the middle of a run. Each must end with a
report or the signal's own status after writing out what is pending, never
with a hang, a lost row or a signal nobody sent. A Windows program (run
under wine) gets the output pipe whose reader has gone alone.

  process_e2e.py UNZUB MKZUB
"""
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from zubtest import programs
from zubtest.archives import writer
from zubtest.cases import check, run as run_tests, skip, tests_of
from zubtest.files import Folder, read, write


# Closed descriptors, file size limits, SIGTERM and SIGHUP are POSIX
# matters; Windows' own way out (the console's control handler, standard
# handles it was started without) is in the unit tests. A pipe without a
# reader is failure 109 on every host.
WINDOWS_TOO = {"closed_pipe"}

UNZUB = MKZUB = None
TIMEOUT = 60
RUNTIME_ERROR = re.compile(rb"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n")
mkzub = None  # writes an archive with MKZUB: mkzub(path, *items); bound in main()


def env():
    return dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")


def test_closed_descriptors(work):
    archive = mkzub(os.path.join(work, "a.zub"), "--text", "X.TXT", "new")
    write(os.path.join(work, "X.TXT"), b"old")
    cases = [
        ("stdin closed", (0,)),
        ("stdin and stdout closed", (0, 1)),
        ("all three closed", (0, 1, 2)),
    ]
    for what, closed in cases:
        def close_them():
            for fd in closed:
                os.close(fd)
        out = subprocess.PIPE if 1 not in closed else None
        proc = subprocess.Popen(programs.command(UNZUB) + ["-d", archive], cwd=work, env=env(), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.DEVNULL, preexec_fn=close_them)
        try:
            data, _ = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            check(f"{what}: no hang", False)
            continue
        # No key can come: the question takes "N", the file stays.
        check(f"{what}: exit status 0", proc.returncode == 0, proc.returncode)
        check(f"{what}: file kept", read(os.path.join(work, "X.TXT")) == b"old")
        if data is not None:
            check(f"{what}: skipped", b"skipped" in data and b"No files were extracted." in data, data[-300:])


def test_file_size_limit(work):
    write(os.path.join(work, "src"), os.urandom(60000))
    archive = mkzub(os.path.join(work, "a.zub"), "--stored", "BIG.BIN", os.path.join(work, "src"),
                    "--text", "LATER.TXT", "later")

    def limit():
        # SIGXFSZ keeps its default here: the program must not die by it.
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))

    proc = subprocess.run(programs.command(UNZUB) + ["-d", archive], cwd=work, env=env(), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=TIMEOUT, preexec_fn=limit)
    check("failure 101, no signal", proc.returncode == 101, proc.returncode)
    m = RUNTIME_ERROR.search(proc.stdout)
    check("report", m is not None and m.group(1) == b"101", proc.stdout[-200:])
    check("no later entry", not os.path.exists(os.path.join(work, "LATER.TXT")))


def many_empty_entries(path, count):
    """An archive of `count` empty stored entries F00000.TXT, F00001.TXT, ...,
    written here: a command line naming them all would be too long for
    Windows."""
    with open(path, "wb") as f:
        for i in range(count):
            name = f"F{i:05d}.TXT".encode()
            f.write(b"ZUB" + bytes([0]) + (0).to_bytes(4, "little") * 2 + bytes([0]) + (0x20).to_bytes(2, "little")
                    + (0).to_bytes(4, "little") + (0).to_bytes(2, "little") + bytes([len(name)]) + name.ljust(12, b"\0"))
    return path


def test_closed_pipe(work):
    # A listing far larger than a pipe holds.
    archive = many_empty_entries(os.path.join(work, "many.zub"), 3000)

    # A pipe whose reader has gone before the program starts.
    r, w = os.pipe()
    os.close(r)
    proc = subprocess.Popen(programs.command(UNZUB) + ["-l", archive], cwd=work, env=env(), stdin=subprocess.DEVNULL,
                            stdout=w, stderr=subprocess.DEVNULL, preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_DFL))
    os.close(w)
    status = proc.wait(timeout=TIMEOUT)
    check("no reader: failure 109, not SIGPIPE", status == 109, status)

    # As `unzub -l many.zub | head -1` does it: one line read, then closed.
    proc = subprocess.Popen(programs.command(UNZUB) + ["-l", archive], cwd=work, env=env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_DFL))
    first = proc.stdout.readline()
    proc.stdout.close()
    status = proc.wait(timeout=TIMEOUT)
    check("head -1: first line", first == (b"\r\n" if programs.windows(UNZUB) else b"\n"), first)
    check("head -1: failure 109, not SIGPIPE", status == 109, status)


def wait_for_text(path, text, proc, timeout=TIMEOUT):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path) and text in read(path):
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.02)
    return False


def test_end_signals_at_the_question(work):
    archive = mkzub(os.path.join(work, "a.zub"), "--text", "A.TXT", "first", "--text", "X.TXT", "new")
    for sig in (signal.SIGTERM, signal.SIGHUP):
        for name in ("A.TXT",):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        write(os.path.join(work, "X.TXT"), b"old")
        log = os.path.join(work, f"log{sig}")
        r, w = os.pipe()  # keys that never come, an input that never ends
        with open(log, "wb") as out:
            proc = subprocess.Popen(programs.command(UNZUB) + ["-d", archive], cwd=work, env=env(), stdin=r, stdout=out,
                                    stderr=subprocess.DEVNULL)
        os.close(r)
        asked = wait_for_text(log, b"Overwrite [Y/N/A] : ", proc)
        check(f"signal {sig}: question in the log", asked, read(log)[-200:])
        proc.send_signal(sig)
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = proc.wait()
        os.close(w)
        data = read(log)
        # Ended by the signal itself, so that a shell reports 128 + its number.
        check(f"signal {sig}: ended by it", status == -sig, status)
        lines = data.decode("utf-8").split("\n")
        check(f"signal {sig}: done row written", any(l.startswith("A.TXT ") and l.endswith("done") for l in lines),
              lines)
        check(f"signal {sig}: pending row written and ended", data.endswith(b"Overwrite [Y/N/A] : \n"), data[-120:])
        check(f"signal {sig}: no report", b"Runtime error" not in data)
        check(f"signal {sig}: file kept", read(os.path.join(work, "X.TXT")) == b"old")
        check(f"signal {sig}: finished file stays", read(os.path.join(work, "A.TXT")) == b"first")


def pipe_fill(fd):
    import fcntl
    import struct
    import termios
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def test_end_signal_while_output_waits(work):
    items = []
    for i in range(3000):  # far more output than a pipe holds
        items += ["--text", f"F{i:05d}.TXT", "x"]
    archive = mkzub(os.path.join(work, "many.zub"), *items)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        r, w = os.pipe()
        proc = subprocess.Popen(programs.command(UNZUB) + ["-l", archive], cwd=work, env=env(), stdin=subprocess.DEVNULL,
                                stdout=w, stderr=subprocess.DEVNULL)
        os.close(w)
        # Wait until the pipe is full and the program waits for its reader.
        deadline = time.time() + TIMEOUT
        size = 0
        while time.time() < deadline and proc.poll() is None:
            size = pipe_fill(r)
            if size >= 4096 and size == pipe_fill(r):
                time.sleep(0.2)
                if pipe_fill(r) == size:
                    break
            time.sleep(0.05)
        check(f"signal {sig}: output waits for its reader", proc.poll() is None and size > 0, size)
        proc.send_signal(sig)  # once: it must be enough
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = proc.wait()
        os.close(r)
        check(f"signal {sig}: one signal ends it, by that signal", status == -sig, status)


def main():
    global UNZUB, MKZUB, mkzub
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    UNZUB, MKZUB = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    mkzub = writer(MKZUB)

    def call(test):
        with Folder("unzub-process-") as work:
            test(work)

    tests = tests_of(globals())
    if programs.windows(UNZUB):
        for name, _ in tests:
            if name not in WINDOWS_TOO:
                print(f"skipped on Windows: {name} (descriptors, resource limits and signals are POSIX)")
        tests = [(name, test) for name, test in tests if name in WINDOWS_TOO]
    return run_tests("process", tests, call)


if __name__ == "__main__":
    sys.exit(main())
