#!/usr/bin/env python3
"""zubtool extract and its ways out: every ending signal, a file size limit
and a reader of its standard output that goes away.

  zubtool_signals.py ZUBTOOL MKZUB [TEST...]

- An ending signal (SIGINT, SIGTERM, SIGHUP, SIGUSR1) at system calls spread
  over a small extraction, sent by strace at that call: the run ends by the
  signal, no temporary file is left, each name holds its old file or one
  whole file of the archive (never a part), every record written is a whole
  line, each entry a record calls done stands at its name, and each entry
  whose file stands at its name has its record.
- A file size limit (ulimit -f): the entry that reaches it is "not written:
  failure 101" and its old file stays; the later entries and archives are
  done, all records are written, exit status 3.
- A reader that goes away (a closed pipe, `| head -1`): the run stops,
  quietly (nothing on standard error), ended as by SIGPIPE (141), with no
  temporary file left and no name holding a part of a file; cat the same.

Prints one line per failed check and "zubtool_signals: N passed, M failed".
"""
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys

from zubtest import programs
from zubtest.archives import writer
from zubtest.cases import check, run as run_tests, skip, tests_of
from zubtest.files import Folder, noise, read, temporary_names, write

if len(sys.argv) > 1 and programs.windows(sys.argv[1]):
    skip("a Windows program (signals, file size limits and SIGPIPE are POSIX)")

ZUBTOOL = None
mkzub = None  # mkzub(path, *items), bound in main()
TIMEOUT = 120
HEADING = b"archive\toffset\tname\toutput\tstatus\tbytes\n"
# A leak check cannot run under a tracer, nor finish after a signal.
ENV = dict(os.environ, TZ="UTC", LC_ALL="C",
           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")



def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))




class Extraction:
    """An archive of `entries` (name, bytes), its destination with an old
    file at each name, and the checks of what a run left there."""

    def __init__(self, d, entries, label="a"):
        self.entries = entries
        items = []
        for i, (name, data) in enumerate(entries):
            source = os.path.join(d, f"{label}{i}")
            write(source, data)
            items += ["--stored", name, source]
        self.archive = mkzub(os.path.join(d, f"{label}.zub"), *items)
        self.names = sorted({name for name, _ in entries})

    def old(self, name):
        return b"old " + name.encode() + b"\n"

    def prepare(self, out):
        for name in self.names:
            write(os.path.join(out, name), self.old(name))

    def check_left(self, label, out, stdout, read_all=True):
        """The folder after a run that may have been cut short anywhere;
        `read_all`: the reader took every record that was written."""
        check(f"{label}: no temporary file", temporary_names(out) == [], os.listdir(out))
        check(f"{label}: no other name", sorted(os.listdir(out)) == self.names, os.listdir(out))
        for name in self.names:
            path = os.path.join(out, name)
            got = read(path) if os.path.isfile(path) else None
            whole = [self.old(name)] + [data for n, data in self.entries if n == name]
            check(f"{label}: {name} is its old file or a whole one", got in whole,
                  None if got is None else len(got))
        check(f"{label}: records are whole lines", stdout == b"" or stdout.endswith(b"\n"), stdout[-200:])
        lines = stdout.split(b"\n")[:-1] if stdout else []
        if lines:
            check(f"{label}: the heading first", lines[0] + b"\n" == HEADING, lines[0])
        done = {(f[2].decode(), int(f[1])) for f in (line.split(b"\t") for line in lines[1:])
                if len(f) == 6 and f[4] == b"done"}
        for name in self.names:
            # A new file at its name has its record.
            path = os.path.join(out, name)
            got = read(path) if os.path.isfile(path) else None
            placed = [at for (n, data), at in zip(self.entries, self.offsets()) if n == name and data == got]
            check(f"{label}: {name} there and its record written",
                  not read_all or not placed or (name, placed[-1]) in done, (placed, sorted(done)))
        for line in lines[1:]:
            fields = line.split(b"\t")
            check(f"{label}: a record of 6 fields", len(fields) == 6, line)
            if len(fields) != 6 or fields[4] != b"done":
                continue
            # What a record calls done stands at its name (or a later entry
            # of the same name that replaced it).
            offset = int(fields[1])
            name = fields[2].decode()
            later = [data for (n, data), at in zip(self.entries, self.offsets()) if n == name and at >= offset]
            check(f"{label}: {name} done and there", read(os.path.join(out, name)) in later, line)

    def offsets(self):
        at, out = 0, []
        for name, data in self.entries:
            out.append(at)
            at += 34 + len(data)
        return out


def extract_args(extraction, out, *more):
    # One thread: the signals are placed at the calls of the run's own
    # thread, and the run stops where one thread stops (zubtool_parallel.py
    # covers -j N).
    return programs.command(ZUBTOOL) + ["extract", "-j", "1", "-C", out, "--overwrite", "always",
                                        extraction.archive, *more]


def test_ending_signal_at_each_step():
    why = programs.strace_usable()
    if why:
        print(f"NOTE ending_signal_at_each_step: skipped ({why})")
        return
    with Folder("zubtool-sig-") as d:
        # Three writes of a large file, a name the run writes twice (its own
        # earlier file is replaced), a small last one.
        ex = Extraction(d, [("BIG.BIN", noise(150000, 1)), ("SAME.TXT", noise(3000, 2)),
                            ("SAME.TXT", noise(2000, 3)), ("LAST.TXT", noise(700, 4))])

        def traced(out, *options):
            return subprocess.run(["strace", "-qq", *options] + extract_args(ex, out), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, env=ENV,
                                  preexec_fn=no_core)

        kinds = ("openat", "write", "renameat", "renameat2", "unlinkat", "ftruncate", "linkat", "fchmodat",
                 "utimensat", "close")
        log = os.path.join(d, "calls.log")
        with Folder("zubtool-sig-", dir=d) as out:
            ex.prepare(out)
            proc = traced(out, "-e", "trace=" + ",".join(kinds), "-o", log)
            check("untouched run: exit status 0", proc.returncode == 0, (proc.returncode, proc.stderr))
            ex.check_left("untouched run", out, proc.stdout)
        # Each call after the archive is opened, by its kind and its place
        # among the calls of that kind.
        steps, seen, started = [], {}, False
        for line in read(log).decode("utf-8", "replace").split("\n"):
            call = line.split("(")[0]
            if call not in kinds:
                continue
            seen[call] = seen.get(call, 0) + 1
            started = started or ex.archive in line
            if started:
                steps.append((call, seen[call]))
        check("the run's steps are seen", len(steps) > 10, steps)
        # Nine of them, spread from the first to the last (which writes the
        # records), for each signal.
        picked = [steps[round(i * (len(steps) - 1) / 8)] for i in range(9)] if steps else []
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1):
            for call, when in picked:
                label = f"{sig.name} at {call} #{when}"
                with Folder("zubtool-sig-", dir=d) as out:
                    ex.prepare(out)
                    proc = traced(out, "-o", os.devnull, "-e", f"inject={call}:signal={sig.name}:when={when}")
                    check(f"{label}: ended by it", proc.returncode == -sig, (proc.returncode, proc.stderr[-300:]))
                    check(f"{label}: nothing on standard error", proc.stderr == b"", proc.stderr[-300:])
                    ex.check_left(label, out, proc.stdout)


def test_file_size_limit():
    with Folder("zubtool-sig-") as d:
        first = Extraction(d, [("SMALL.TXT", noise(500, 5)), ("BIG.BIN", noise(300000, 6)),
                               ("AFTER.TXT", noise(900, 7))], "a")
        second = Extraction(d, [("NEXT.TXT", noise(1200, 8))], "b")
        with Folder("zubtool-sig-", dir=d) as out:
            first.prepare(out)

            def limited():
                no_core()
                resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 1024, resource.RLIM_INFINITY))

            proc = subprocess.run(extract_args(first, out, second.archive), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT, env=ENV, preexec_fn=limited)
            check("size limit: exit status 3", proc.returncode == 3, (proc.returncode, proc.stderr))
            want = HEADING + b"".join(
                b"%s\t%d\t%s\t%s\t%s\t%s\n" % (path.encode(), at, name.encode(), os.path.join(out, name).encode(),
                                               status, size)
                for path, at, name, status, size in [
                    (first.archive, 0, "SMALL.TXT", b"done", b"500"),
                    (first.archive, 534, "BIG.BIN", b"not written: failure 101", b"-"),
                    (first.archive, 534 + 300034, "AFTER.TXT", b"done", b"900"),
                    (second.archive, 0, "NEXT.TXT", b"done", b"1200")])
            check("size limit: every record, the run goes on", proc.stdout == want, proc.stdout)
            check("size limit: the old file stays", read(os.path.join(out, "BIG.BIN")) == first.old("BIG.BIN"))
            check("size limit: later entries written",
                  read(os.path.join(out, "AFTER.TXT")) == noise(900, 7) and
                  read(os.path.join(out, "NEXT.TXT")) == noise(1200, 8))
            check("size limit: no temporary file", temporary_names(out) == [], os.listdir(out))


def test_reader_goes_away():
    with Folder("zubtool-sig-") as d:
        # Records enough for several writes of 4096 bytes; a name written
        # twice early on (the run's own earlier file is replaced).
        entries = [("SAME.TXT", noise(2000, 9)), ("SAME.TXT", noise(1000, 10))]
        entries += [(f"E{i:03}.TXT", noise(40 + i, 11 + i)) for i in range(150)]
        ex = Extraction(d, entries)
        # A pipe whose reader has gone before the first write, and one whose
        # reader takes the first line and goes.
        for how in ("closed pipe", "head -1"):
            label = f"{how}: extract"
            with Folder("zubtool-sig-", dir=d) as out:
                ex.prepare(out)
                if how == "closed pipe":
                    r, w = os.pipe()
                    os.close(r)
                    proc = subprocess.Popen(extract_args(ex, out), stdout=w, stderr=subprocess.PIPE, env=ENV,
                                            preexec_fn=no_core)
                    os.close(w)
                    stdout = b""
                else:
                    # A pipe of one page: the run must wait for its reader
                    # long before its last record, however fast it is.
                    r, w = os.pipe()
                    if hasattr(fcntl, "F_SETPIPE_SZ"):
                        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
                    proc = subprocess.Popen(extract_args(ex, out), stdout=w, stderr=subprocess.PIPE, env=ENV,
                                            preexec_fn=no_core)
                    os.close(w)
                    with os.fdopen(r, "rb") as reader:
                        stdout = reader.readline()
                err = proc.stderr.read()
                proc.wait(timeout=TIMEOUT)
                check(f"{label}: ended as by SIGPIPE", proc.returncode == -signal.SIGPIPE, (proc.returncode, err))
                check(f"{label}: nothing on standard error", err == b"", err)
                ex.check_left(label, out, stdout, read_all=False)
                last = read(os.path.join(out, "E149.TXT"))
                check(f"{label}: the run stopped", last == ex.old("E149.TXT"), len(last))
        with Folder("zubtool-sig-", dir=d) as out:
            big = Extraction(out, [("BIG.BIN", noise(1 << 20, 12))])
            proc = subprocess.Popen(programs.command(ZUBTOOL) + ["cat", big.archive, "BIG.BIN"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, preexec_fn=no_core)
            got = proc.stdout.read(10)
            proc.stdout.close()
            err = proc.stderr.read()
            proc.wait(timeout=TIMEOUT)
            check("cat | head -c 10: the first bytes", got == noise(1 << 20, 12)[:10])
            check("cat | head -c 10: ended as by SIGPIPE", proc.returncode == -signal.SIGPIPE, proc.returncode)
            check("cat | head -c 10: nothing on standard error", err == b"", err)


def main():
    global ZUBTOOL, mkzub
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    ZUBTOOL = os.path.abspath(sys.argv[1])
    mkzub = writer(os.path.abspath(sys.argv[2]))
    chosen = sys.argv[3:]
    tests = [(n, t) for n, t in tests_of(globals()) if not chosen or n in chosen]
    return run_tests("zubtool_signals", tests, lambda test: test())


if __name__ == "__main__":
    sys.exit(main())
