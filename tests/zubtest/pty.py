"""The harness of the terminal scripts: a program under test on a
pseudo-terminal, its screen as the terminal emulator pyte renders it, and
the terminal's modes read with termios.

  skip_unless_usable()  ends the script as skipped (77) for a Windows
                        program or without pyte (python3-pyte)
  Session               unzub on a pseudo-terminal that is its controlling
                        terminal: keys sent, screen watched, modes before
                        and after
  run_on_pty(argv)      a program's whole output on a pseudo-terminal
  status_of, raw_mode   a table row's status cell; whether modes are raw
  BAR, PROMPT           the progress bar's cell and the overwrite question
                        as the screen shows them
"""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time

from zubtest import programs
from zubtest.cases import skip

try:
    import pyte
except ImportError:
    pyte = None

COLUMNS, ROWS = 80, 25
BAR = "▒"
PROMPT = "Overwrite [Y/N/A] :"  # as the screen shows it, without its blank


def skip_unless_usable():
    """Ends the script as skipped where its terminal cannot be had: for a
    Windows program (argument 1) and when pyte is not installed."""
    if len(sys.argv) > 1 and programs.windows(sys.argv[1]):
        # wine's console on a pseudo-terminal is no Windows console: the Windows
        # console's renderer is tested on the screen model in the unit tests.
        skip("a Windows program on a pseudo-terminal (wine's console is no Windows console)")
    if pyte is None:
        skip("pyte not installed (apt-get install python3-pyte)")


class Session:
    """unzub running on a pseudo-terminal that is its controlling terminal,
    so that Ctrl-C typed on it is the break key."""

    def __init__(self, argv, cwd, columns=COLUMNS, rows=ROWS, env=None, stdout=None, emulate=True):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        slave = self.slave

        def become_terminal_owner():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        # A UTF-8 locale unless the test asks for another: the terminal's
        # glyphs depend on it.
        environment = dict(os.environ, TZ="UTC", TERM="xterm", LC_ALL="C.UTF-8")
        environment.update(env or {})
        # `emulate`: argv[0] is the program under test, to be run through the
        # emulator a cross build names; otherwise a host program.
        self.proc = subprocess.Popen((programs.prefix() if emulate else []) + argv, stdin=slave,
                                     stdout=slave if stdout is None else stdout, stderr=slave, cwd=cwd,
                                     env=environment, preexec_fn=become_terminal_owner, close_fds=True)
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.data = b""
        self.watchers = []
        self.pieces = rb"(?=\x1b)|(?=\xe2\x96\x92)"  # where feed splits: escapes and bar cells

    def feed(self, chunk):
        # Each escape sequence and each bar cell is fed alone, so that
        # watchers see every state the screen passes through, however the
        # output was split into reads (a bar cell drawn right behind the last
        # one needs no cursor move in front of it).
        self.data += chunk
        for piece in re.split(self.pieces, chunk):
            if piece:
                self.stream.feed(piece)
                for watch in self.watchers:
                    watch(self.screen)

    def pump(self, seconds):
        """Reads what arrives for up to `seconds`, or until the program ends."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return
                if chunk:
                    self.feed(chunk)
                continue
            if self.proc.poll() is not None:
                return

    def wait_for(self, predicate, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate(self):
                return True
            if self.proc.poll() is not None:
                self.pump(0.2)
                return predicate(self)
            self.pump(0.05)
        return predicate(self)

    def send(self, data):
        os.write(self.master, data)

    def finish(self, timeout=60):
        self.wait_for(lambda s: s.proc.poll() is not None, timeout)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        self.pump(0.2)
        modes_after = termios.tcgetattr(self.slave)
        os.close(self.slave)
        os.close(self.master)
        return self.proc.returncode, modes_after

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def row_of(self, name):
        for line in self.screen.display:
            if line.startswith(name + " "):
                return line.rstrip()
        return None


def status_of(line):
    return line.split(" │ ")[-1] if line else None


def raw_mode(modes):
    lflag = modes[3]
    return not (lflag & termios.ICANON) and not (lflag & termios.ECHO)


def run_on_pty(argv, timeout=20):
    """Runs `argv` (through the emulator a cross build names) on a
    pseudo-terminal of COLUMNS by ROWS until it ends or `timeout` seconds
    pass: its exit status and everything it wrote."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    proc = subprocess.Popen(programs.prefix() + argv, stdin=slave, stdout=slave, stderr=slave, close_fds=True,
                            env=dict(os.environ, TZ="UTC", TERM="xterm", LC_ALL="C.UTF-8"))
    os.close(slave)
    data = b""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        elif proc.poll() is not None:
            break
    proc.wait(timeout=5)
    os.close(master)
    return proc.returncode, data
