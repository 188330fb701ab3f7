#!/usr/bin/env python3
"""cmake/wine-run, which starts every Windows program of the tests under
wine: the wine session's own processes, which the first program of a session
starts and which keep that program's descriptors for as long as the session
lasts, are started by wineboot with nothing but /dev/null, one wine-run at a
time, before any test's program; the program itself gets the caller's
streams, its process and its exit status.

With stand-ins for wine and wineserver (first in PATH) that write down what
they were given, so that the order is seen whatever wine does; and, for a
Windows program given (the wine stage), through wine itself: once a program
has ended, no other process holds its standard error.

  wine_run.py WINE-RUN [PROGRAM]
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs
from zubtest.cases import check

# What the stand-ins write down: one line per step, each with the targets of
# the descriptors 0, 1 and 2 and whether descriptor 9 (wine-run's lock) is
# open.
FDS = 'in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2) ' \
      'lock=$([ -e /proc/$$/fd/9 ] && echo open || echo closed)'

WINESERVER = f"""#!/bin/sh
# "-p" starts a server (0) unless one runs (2).
echo "server $* {FDS}" >> "$STUB_LOG"
mkdir "$STUB_STATE/server" 2>/dev/null || exit 2
exit 0
"""

WINE = f"""#!/bin/sh
if [ "$1" = wineboot ]; then
  echo "wineboot start prefix=$WINEPREFIX {FDS}" >> "$STUB_LOG"
  # The session's processes take a while to start.
  sleep 0.3
  echo "wineboot end" >> "$STUB_LOG"
  exit 0
fi
echo "program $1 pid=$$ prefix=$WINEPREFIX {FDS}" >> "$STUB_LOG"
read -r line
echo "out: $line"
echo "err: $*" >&2
exit 7
"""


class Stubs:
    """A folder with the stand-ins, their log and their state."""

    def __init__(self, root):
        self.bin = os.path.join(root, "bin")
        self.state = os.path.join(root, "state")
        self.log = os.path.join(root, "log")
        self.prefix = os.path.join(root, "prefix")
        os.mkdir(self.bin)
        os.mkdir(self.state)
        for name, text in (("wineserver", WINESERVER), ("wine", WINE)):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)

    def lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()


def start(wine_run, stubs, program="PROGRAM.EXE", text=b"typed\n"):
    env = dict(os.environ, PATH=stubs.bin + os.pathsep + os.environ.get("PATH", ""), STUB_LOG=stubs.log,
               STUB_STATE=stubs.state)
    proc = subprocess.Popen(["sh", wine_run, stubs.prefix, program, "-l", "A.ZUB"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out, err = proc.communicate(text, timeout=60)
    return proc.pid, proc.returncode, out, err


def fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def with_stubs(test):
    def run(wine_run):
        root = tempfile.mkdtemp(prefix="unzub-wine-run-")
        try:
            test(wine_run, Stubs(root))
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return run


@with_stubs
def test_first_program_comes_after_a_session_started_with_dev_null(wine_run, stubs):
    pid, status, out, err = start(wine_run, stubs)
    lines = stubs.lines()
    kinds = [l.split()[0] for l in lines]
    check("the server is started, then wineboot, then the program", kinds == ["server", "wineboot", "wineboot",
                                                                            "program"], "\n".join(lines))
    if kinds != ["server", "wineboot", "wineboot", "program"]:
        return
    server, boot, program = fields(lines[0]), fields(lines[1]), fields(lines[3])
    check("the server persists until it is killed", lines[0].split()[1] == "-p", lines[0])
    check("wineboot runs in the build's prefix", boot["prefix"] == stubs.prefix, lines[1])
    for name in ("in", "out", "err"):
        check(f"wineboot's standard {name} is /dev/null", boot[name] == "/dev/null", lines[1])
        check(f"the server's standard {name} is /dev/null", server[name] == "/dev/null", lines[0])
    check("neither the server nor wineboot holds the lock", server["lock"] == boot["lock"] == "closed",
          f"{lines[0]}\n{lines[1]}")
    # The program: the caller's own streams and process, nothing more.
    for name in ("in", "out", "err"):
        check(f"the program's standard {name} is the caller's pipe", program[name].startswith("pipe:"), lines[3])
    check("the program does not hold the lock", program["lock"] == "closed", lines[3])
    check("the program runs in the process the caller started", program["pid"] == str(pid), lines[3])
    check("the program's exit status is the caller's", status == 7, str(status))
    check("its standard input, output and error pass through",
          out == b"out: typed\n" and err == b"err: PROGRAM.EXE -l A.ZUB\n", repr((out, err)))


@with_stubs
def test_a_running_session_is_used_as_it_is(wine_run, stubs):
    start(wine_run, stubs)
    first = len(stubs.lines())
    _, status, out, _ = start(wine_run, stubs)
    later = [l.split()[0] for l in stubs.lines()[first:]]
    check("only the server is asked, then the program runs", later == ["server", "program"], str(later))
    check("the program's output and status", status == 7 and out == b"out: typed\n", repr((status, out)))


@with_stubs
def test_programs_started_together_wait_for_the_one_session(wine_run, stubs):
    count = 8
    with concurrent.futures.ThreadPoolExecutor(max_workers=count) as pool:
        results = list(pool.map(lambda i: start(wine_run, stubs, f"P{i}.EXE"), range(count)))
    lines = stubs.lines()
    kinds = [l.split()[0] for l in lines]
    check("every program ran", all(r[1] == 7 for r in results) and kinds.count("program") == count,
          "\n".join(lines))
    check("one wineboot for them all", kinds.count("wineboot") == 2, "\n".join(lines))
    if "wineboot" in kinds:
        end = len(kinds) - 1 - kinds[::-1].index("wineboot")
        check("no program starts before the session is up", "program" not in kinds[:end], "\n".join(lines))


def test_no_process_keeps_the_standard_error_of_a_program_that_ended(program):
    """Through wine itself (the build's wine-run and prefix): the session's
    processes, which outlive every test's program, hold no descriptor of
    one."""
    proc = subprocess.Popen(programs.command(program), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    try:
        proc.wait(timeout=120)
        pipe = f"pipe:[{os.fstat(proc.stderr.fileno()).st_ino}]"
        holders = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if int(pid) == os.getpid():
                continue
            try:
                fds = os.listdir(f"/proc/{pid}/fd")
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink(f"/proc/{pid}/fd/{fd}") == pipe:
                        with open(f"/proc/{pid}/cmdline", "rb") as f:
                            words = f.read().split(b"\0")
                        holders.append(f"{pid}: " + b" ".join(words).decode(errors="replace"))
                except OSError:
                    pass
        check("no process holds the ended program's standard error", not holders, "\n".join(holders))
    finally:
        proc.stderr.close()


def main(argv):
    wine_run = os.path.abspath(argv[1])
    tests = [(name, lambda t=test: t(wine_run)) for name, test in runner.tests_of(globals())
             if not name.startswith("no_process")]
    if len(argv) > 2 and programs.windows(argv[2]) and programs.prefix():
        tests.append(("no_process_keeps_the_standard_error_of_a_program_that_ended",
                      lambda: test_no_process_keeps_the_standard_error_of_a_program_that_ended(argv[2])))
    else:
        print("skipped: through wine itself (no Windows program under wine given)")
    return runner.run("wine_run", tests, lambda call: call())


if __name__ == "__main__":
    sys.exit(main(sys.argv))
