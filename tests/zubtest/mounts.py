"""FUSE mounts for the test scripts: whether this machine can mount at all,
and a mount that is always taken down again, also when the test fails or
the program dies (fusermount3 -u, then a lazy unmount)."""
import contextlib
import os
import shutil
import signal
import subprocess
import time


def unusable():
    """Why no mount can be made here, or None."""
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse on this machine"
    if shutil.which("fusermount3") is None:
        return "fusermount3 is missing (Debian: fuse3)"
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse cannot be opened by this user"
    return None


def is_mounted(point):
    """Whether a FUSE file system is mounted at `point` (per /proc/mounts)."""
    real = os.path.realpath(point)
    with open("/proc/mounts", encoding="utf-8", errors="replace") as mounts:
        for line in mounts:
            fields = line.split()
            if len(fields) > 2 and fields[1] == real and fields[2].startswith("fuse"):
                return True
    return False


def unmount(point):
    """Takes down the mount at `point`, lazily when it is busy."""
    if not is_mounted(point):
        return
    subprocess.run(["fusermount3", "-u", point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if is_mounted(point):
        subprocess.run(["fusermount3", "-uz", point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_mounted(point, proc=None, timeout=20):
    """Waits until `point` is mounted; False when `proc` ended first or the
    time ran out."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if is_mounted(point):
            return True
        if proc is not None and proc.poll() is not None:
            return False
        time.sleep(0.01)
    return False


@contextlib.contextmanager
def mounted(program, source, point, *options, stderr=None):
    """Runs `program SOURCE POINT -f OPTIONS...` and yields the process once
    the mount is there; unmounts and ends the process on the way out,
    whatever happened."""
    os.makedirs(point, exist_ok=True)
    proc = subprocess.Popen([program, source, point, "-f", *options], stdout=subprocess.DEVNULL,
                            stderr=stderr if stderr is not None else subprocess.PIPE)
    try:
        if not wait_mounted(point, proc):
            err = proc.stderr.read().decode(errors="replace") if stderr is None and proc.poll() is not None else ""
            raise RuntimeError(f"{program} did not mount {source} at {point}: {err}")
        yield proc
    finally:
        unmount(point)
        if proc.poll() is None:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
            unmount(point)
        if proc.stderr is not None and stderr is None:
            proc.stderr.close()
