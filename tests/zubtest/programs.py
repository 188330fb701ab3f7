"""How the end-to-end scripts find and start a built program: as it is, or,
for a program built for another machine, through the emulator that the build
names in UNZUB_EMULATOR (its words separated by ";", as CMake lists them),
such as "qemu-s390x-static;-L;/usr/s390x-linux-gnu"; a Windows program runs
under wine that way."""
import os
import shutil
import subprocess


def prefix():
    """The emulator's command words; empty for a native build."""
    return [w for w in os.environ.get("UNZUB_EMULATOR", "").split(";") if w]


def command(program):
    """The command words that run `program`."""
    return prefix() + [program]


def signal_when(proc, ready, sig):
    """Sends `sig` to the running `proc` as soon as `ready()` holds, asking
    again and again while it runs; returns whether it was sent (False: the
    program ended first)."""
    while proc.poll() is None:
        if ready():
            proc.send_signal(sig)
            return True
    return False


def run(program, args=(), **kw):
    """Runs `program` with `args` (bytes as they are, anything else as its
    text) and waits for it; `kw` goes to subprocess.run. Standard output and
    standard error are captured unless `kw` names others."""
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    args = [a if isinstance(a, bytes) else str(a) for a in args]
    done = subprocess.run(command(program) + args, **kw)
    check_records(program, args, done.stdout)
    return done


def check_records(program, args, out):
    """Checks each whole line of zubtool's JSON output against the records'
    schema (zubtest.records), so that every record a script makes is
    checked whatever the script then looks at."""
    if "zubtool" not in os.path.basename(str(program)) or "--json" not in args or not isinstance(out, (bytes, str)):
        return
    from . import records
    text = out if isinstance(out, bytes) else out.encode("utf-8", "surrogateescape")
    for line in text.split(b"\n")[:-1]:
        # A Windows program ends its lines with CR LF.
        records.parse_line(line.rstrip(b"\r").decode("utf-8"))


def installed(folder, name):
    """The program `name` in `folder`: with ".exe" where that is what a
    Windows build put there."""
    path = os.path.join(folder, name)
    if not os.path.exists(path) and os.path.exists(path + ".exe"):
        return path + ".exe"
    return path


def windows(program):
    """Whether `program` is a Windows program (unzub.exe, run under wine)."""
    return program.lower().endswith(".exe")


def shown_path(path):
    """A path as a Windows program run under wine shows it: wine's drive Z:
    is the root of the Linux file system. Other programs show it as it is."""
    return "Z:" + path.replace("/", "\\")


def lines_of(out, program):
    """A Windows program's output with the CR LF that ends each of its rows
    as "\\n", after checking that every row ends so (a lone "\\n" shows as
    "<LF without CR>"); the failure report's line keeps its CR LF, which it
    has on every host. Other programs' output as it is."""
    if not windows(program):
        return out
    pieces = out.split(b"\n")
    for i in range(len(pieces) - 1):
        piece = pieces[i]
        if not piece.endswith(b"\r"):
            pieces[i] = piece + b"<LF without CR>"
        elif not piece.startswith(b"Runtime error "):
            pieces[i] = piece[:-1]
    return b"\n".join(pieces)


def short_copy(program):
    """A Windows program's path shown with a drive and ".exe" is longer than
    the built one's on Linux, and a syntax line that holds it may wrap at 80
    columns where the Linux one does not: a copy in a folder of a fixed short
    name (/tmp/uzb-XXXXXXXX/unzub.exe) keeps the rows the same wherever the
    tree was cloned. Returns (path to run, folder to remove); other programs
    run as they are (folder None)."""
    if not windows(program):
        return program, None
    import shutil
    import tempfile
    folder = tempfile.mkdtemp(prefix="uzb-", dir="/tmp")
    copy = os.path.join(folder, "unzub.exe")
    shutil.copy2(program, copy)
    return copy, folder


def strace_usable():
    """Why strace cannot place a signal or an error at a chosen system call
    here, or None."""
    if prefix():
        return "the program runs behind an emulator"
    if shutil.which("strace") is None:
        return "no strace"
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return "strace cannot trace here"
    return None
