#!/usr/bin/env python3
"""The extraction command on pseudo-terminals of every kind a person meets:
terminal answers and pastes at the question (mouse reports, bracketed paste,
focus reports, answers to queries as control strings), terminals narrower than 80 columns, TERM=dumb, a window made
narrower during the run, a terminal whose locale is not UTF-8, output
redirected to a file with the question on the controlling terminal, and
Ctrl-Z then fg at the question. The screen is rendered by pyte.

  pty_terminals.py UNZUB MKZUB
Exits 77 (skipped) when pyte is not installed.
"""
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

from zubtest import programs
from zubtest.archives import mkzub
from zubtest.cases import check, run as run_tests, tests_of
from zubtest.files import Folder, read, write
from zubtest.pty import BAR, PROMPT, Session, raw_mode, skip_unless_usable, status_of

skip_unless_usable()


def prompt_shown(name):
    return lambda s: (s.row_of(name) or "").endswith(PROMPT)


def big_text(size):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta"]
    out = bytearray()
    i = 0
    while len(out) < size:
        out += words[i % 6] + words[(i * 7) % 6] + b" "
        i += 1
    return bytes(out[:size])


def test_terminal_sequences_at_the_question(unzub, tool, work):
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new", "--text", "Y.TXT", "new y")
    for name in ("X.TXT", "Y.TXT"):
        write(os.path.join(work, name), b"old")
    s = Session([unzub] + ["-d", archive], work)
    check("prompt shown", s.wait_for(prompt_shown("X.TXT")), s.rows())
    # What terminals send besides keys. Each holds a byte that would answer
    # the question if it were read as a key.
    sequences = [
        b"\x1b[M Aa",                  # X10 mouse report: button, column, row
        b"\x1b[M#yY",
        b"\x1b[<0;65;25M",             # SGR mouse press and release
        b"\x1b[<0;65;25m",
        b"\x1b[200~ya\x1b[201~",       # bracketed paste
        b"\x1b[I", b"\x1b[O",          # focus in and out
        b"\x1b[?62;1;6c",              # an answer to a query
        b"\x1b[1;5Y",                  # an unknown CSI key
        b"\x1bOy",                     # an unknown SS3 key
    ]
    for seq in sequences:
        s.send(seq)
        s.pump(0.3)
        check(f"{seq!r} does not answer", status_of(s.row_of("X.TXT")) == PROMPT, s.row_of("X.TXT"))
    check("nothing echoed", not any("^[" in r or "<0;" in r for r in s.rows()), s.rows())
    s.send(b"n")
    check("second prompt", s.wait_for(prompt_shown("Y.TXT")), s.rows())
    check("first skipped", status_of(s.row_of("X.TXT")) == "skipped", s.row_of("X.TXT"))
    # A paste that reaches the program in two pieces.
    s.send(b"\x1b[200~yes y")
    s.pump(0.2)
    s.send(b"es\x1b[201~")
    s.pump(0.3)
    check("split paste does not answer", status_of(s.row_of("Y.TXT")) == PROMPT, s.row_of("Y.TXT"))
    s.send(b"N")
    status, modes_after = s.finish()
    check("exit status 0", status == 0, status)
    check("modes restored", modes_after == s.modes_before)
    for name in ("X.TXT", "Y.TXT"):
        check(f"{name} kept", read(os.path.join(work, name)) == b"old")


def test_answers_to_queries_at_the_question(unzub, tool, work):
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new")
    write(os.path.join(work, "X.TXT"), b"old")
    s = Session([unzub] + ["-d", archive], work)
    check("prompt shown", s.wait_for(prompt_shown("X.TXT")), s.rows())
    # Control strings a terminal sends when asked: each holds a letter that
    # would answer the question if it were read as a key.
    strings = [
        [b"\x1b]11;rgb:1a1a/1a1a/1a1a\x1b\\"],      # OSC 11: the background colour
        [b"\x1b]52;c;eWVz\x07"],                      # OSC 52: the clipboard, ended by BEL
        [b"\x1b]lunzub a.zub\x1b\\"],                # the window title
        [b"\x1bP>|tmux 3.3a\x1b\\"],                 # DCS: tmux's XTVERSION
        [b"\x1bP>|yes\x07y\x1b\\"],                   # BEL does not end a DCS
        [b"\x1b_Gi=1;EINVAL:bad\x1b\\"],             # APC: a graphics answer
        [b"\x1b^any\x1b\\"],                         # PM
        [b"\x1bXyes\x1b\\"],                         # SOS
        [b"\x1b]11;rgb:1a", b"1a/1a1a/1a1a\x1b", b"\\"],  # one that arrives in pieces
    ]
    for pieces in strings:
        for piece in pieces:
            s.send(piece)
            s.pump(0.2)
        s.pump(0.2)
        check(f"{b''.join(pieces)!r} does not answer", status_of(s.row_of("X.TXT")) == PROMPT, s.row_of("X.TXT"))
    check("nothing echoed", not any("rgb:" in r or "tmux" in r for r in s.rows()), s.rows())
    s.send(b"n")
    status, modes_after = s.finish()
    check("exit status 0", status == 0, status)
    check("skipped", status_of(s.row_of("X.TXT")) == "skipped", s.row_of("X.TXT"))
    check("modes restored", modes_after == s.modes_before)
    check("X.TXT kept", read(os.path.join(work, "X.TXT")) == b"old")


def test_answers_waiting_before_the_question(unzub, tool, work):
    # Answers to queries made before unzub started wait in the input; they
    # answer neither question.
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new", "--text", "Y.TXT", "new y")
    for name in ("X.TXT", "Y.TXT"):
        write(os.path.join(work, name), b"old")
    s = Session([unzub] + ["-d", archive], work)
    s.send(b"\x1b]11;rgb:1a1a/1a1a/1a1a\x1b\\\x1bP>|tmux 3.3a\x1b\\")
    check("prompt shown", s.wait_for(prompt_shown("X.TXT")), s.rows())
    s.pump(0.5)
    check("still asking", status_of(s.row_of("X.TXT")) == PROMPT, s.row_of("X.TXT"))
    s.send(b"n")
    check("second prompt", s.wait_for(prompt_shown("Y.TXT")), s.rows())
    s.send(b"n")
    status, modes_after = s.finish()
    check("exit status 0", status == 0, status)
    check("both skipped", [status_of(s.row_of(n)) for n in ("X.TXT", "Y.TXT")] == ["skipped", "skipped"], s.rows())
    check("modes restored", modes_after == s.modes_before)
    for name in ("X.TXT", "Y.TXT"):
        check(f"{name} kept", read(os.path.join(work, name)) == b"old")


def pipe_output(unzub, work, argv, keys):
    proc = subprocess.run(programs.command(unzub) + argv, cwd=work, input=keys, capture_output=True, timeout=120,
                          env=dict(os.environ, TZ="UTC", TERM="xterm", LC_ALL="C.UTF-8"))
    return proc.stdout


def test_narrow_and_dumb_terminals(unzub, tool, work):
    write(os.path.join(work, "big"), big_text(3 * 1024 * 1024))
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new",
                    "--lzw", "BIG.TXT", os.path.join(work, "big"), 0x5A)
    argv = ["-d", archive]

    def reset():
        write(os.path.join(work, "X.TXT"), b"old")
        if os.path.exists(os.path.join(work, "BIG.TXT")):
            os.remove(os.path.join(work, "BIG.TXT"))

    reset()
    expected = pipe_output(unzub, work, argv, b"y")
    for columns, term in ((60, "xterm"), (40, "xterm"), (80, "dumb")):
        what = f"{columns} columns, TERM={term}"
        reset()
        s = Session([unzub] + argv, work, columns=columns, env={"TERM": term})
        asked = s.wait_for(lambda s: PROMPT.encode() in s.data)
        check(f"{what}: question shown", asked, s.rows())
        check(f"{what}: keys from the terminal, raw while waiting", raw_mode(termios.tcgetattr(s.slave)))
        s.send(b"y")
        status, modes_after = s.finish(timeout=300)
        check(f"{what}: exit status 0", status == 0, status)
        check(f"{what}: no escape sequence", b"\x1b" not in s.data, s.data[:200])
        # Drawn as on a pipe: the very rows a pipe gets (the terminal turns
        # each line feed into CR LF).
        check(f"{what}: the rows a pipe gets", s.data.replace(b"\r\n", b"\n") == expected,
              f"{s.data[-300:]!r}\n    {expected[-300:]!r}")
        check(f"{what}: no bar staircase", not any(BAR in r for r in s.rows()), s.rows())
        check(f"{what}: summary on screen", "2 File(s) extracted." in s.rows(), s.rows())
        check(f"{what}: modes restored", modes_after == s.modes_before)
        check(f"{what}: file written", read(os.path.join(work, "BIG.TXT")) == read(os.path.join(work, "big")))


def test_window_made_narrow_during_the_run(unzub, tool, work):
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new", "--text", "Y.TXT", "y")
    write(os.path.join(work, "X.TXT"), b"old")
    s = Session([unzub] + ["-d", archive], work)
    check("prompt shown", s.wait_for(prompt_shown("X.TXT")), s.rows())
    fcntl.ioctl(s.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 50, 0, 0))  # sends SIGWINCH
    s.pump(0.3)
    mark = len(s.data)
    s.send(b"y")
    status, _ = s.finish()
    check("exit status 0", status == 0, status)
    after = s.data[mark:]
    # The row being written ends as it began; from the next row on the
    # screen is drawn as on a pipe.
    end_of_row = after.find(b"done\r\n")
    check("row finished as it began, with cursor moves", end_of_row >= 0 and b"\x1b[" in after[:end_of_row], after)
    rest = after[end_of_row + len(b"done\r\n"):]
    check("later rows without escape sequences", b"\x1b" not in rest and b"2 File(s) extracted.\r\n" in rest, rest)


def test_non_utf8_locale(unzub, tool, work):
    write(os.path.join(work, "big"), big_text(2 * 1024 * 1024))
    # A name whose code page 437 byte 0x9B would be CSI to an 8-bit terminal.
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "A\\x9bB.TXT", "x",
                    "--lzw", "BIG.TXT", os.path.join(work, "big"), 0x21)
    seen = []

    def watch(screen):
        for line in screen.display:
            if line.startswith("BIG.TXT "):
                status = line.split(" | ")[-1]
                cells = len(status) - len(status.lstrip("#"))
                if cells and (not seen or seen[-1] != cells):
                    seen.append(cells)

    for locale in ("C", "POSIX"):
        for name in os.listdir(work):
            if name not in ("big", "a.zub"):
                os.remove(os.path.join(work, name))
        seen.clear()
        s = Session([unzub] + ["-d", archive], work, env={"LC_ALL": locale, "LANG": locale})
        s.pieces = rb"(?=\x1b)|(?=#)"  # the bar's cells are '#' here
        s.watchers.append(watch)
        status, _ = s.finish(timeout=300)
        check(f"{locale}: exit status 0", status == 0, status)
        check(f"{locale}: no byte of 0x80 or above", all(b < 0x80 for b in s.data),
              [hex(b) for b in s.data if b >= 0x80][:10])
        rows = s.rows()
        check(f"{locale}: heading with stand-ins",
              any(r.startswith("Filename     | CRC  | Type  |  %  | Date     | Progression status") for r in rows)
              and any(r.startswith("-------------+------+-------+") for r in rows), rows)
        check(f"{locale}: name with '?'", (s.row_of("A?B.TXT") or "").endswith("| done"), rows)
        check(f"{locale}: bar drawn with '#'", any(0 < c < 20 for c in seen), seen)
        check(f"{locale}: bar done", status_of((s.row_of("BIG.TXT") or "").replace(" | ", " │ ")) == "done",
              s.row_of("BIG.TXT"))
        check(f"{locale}: files written", len(os.listdir(work)) == 4, os.listdir(work))
    # A locale that is named but not installed counts by its name.
    for locale, utf8 in (("xx_XX.UTF-8", True), ("xx_XX.utf8", True), ("xx_XX.ISO-8859-1", False)):
        s = Session([unzub] + ["-l", archive], work, env={"LC_ALL": locale})
        status, _ = s.finish()
        check(f"{locale}: exit status 0", status == 0, status)
        check(f"{locale}: UTF-8 is {utf8}", ("│".encode() in s.data) == utf8
              and all(b < 0x80 for b in s.data) != utf8, s.data[-200:])
    # Pipes and files stay UTF-8 whatever the locale.
    out = subprocess.run(programs.command(unzub) + ["-l", archive], capture_output=True, timeout=60,
                         env=dict(os.environ, LC_ALL="C", LANG="C")).stdout
    check("pipe stays UTF-8", "│".encode() in out and "¢".encode() in out, out[-300:])


def test_question_on_the_controlling_terminal(unzub, tool, work):
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new", "--text", "Y.TXT", "new y")
    for name in ("X.TXT", "Y.TXT"):
        write(os.path.join(work, name), b"old")
    log_path = os.path.join(work, "log.txt")
    with open(log_path, "wb") as log:
        s = Session([unzub] + ["-d", archive], work, stdout=log)
    check("question on the terminal", s.wait_for(prompt_shown("X.TXT")), s.rows())
    check("raw mode while waiting", raw_mode(termios.tcgetattr(s.slave)))
    s.send(b"y")
    check("second question", s.wait_for(prompt_shown("Y.TXT")), s.rows())
    s.send(b"n")
    status, modes_after = s.finish()
    check("exit status 0", status == 0, status)
    check("only the questions on the terminal", b"Filename" not in s.data and b"done" not in s.data, s.data)
    shown = [r for r in s.rows() if r]
    check("each question on its own line", len(shown) == 2 and all(r.endswith(PROMPT) for r in shown), shown)
    check("terminal line ended", s.data.endswith(b"\r\n"), s.data[-40:])
    log = read(log_path).decode("utf-8")
    check("log has the rows", any(l.startswith("X.TXT ") and "│ done " in l for l in log.split("\n"))
          and any(l.startswith("Y.TXT ") and l.endswith("skipped             ") for l in log.split("\n")), log)
    check("log has the questions", log.count("Overwrite [Y/N/A] : \n") == 2, log)
    check("modes restored", modes_after == s.modes_before)
    check("Y replaced, N kept", read(os.path.join(work, "X.TXT")) == b"new" and read(os.path.join(work, "Y.TXT")) == b"old")


# A stand-in for a shell with job control: it starts unzub in a process group
# of its own in the foreground of the terminal (so that Ctrl-Z stops it; a
# process group without such a parent would not be stopped) and waits for it.
LAUNCHER = """
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execvp(sys.argv[2], sys.argv[2:])
with open(sys.argv[1], "w") as f:
    f.write(str(pid))
while True:
    _, status = os.waitpid(pid, 0)
    if os.WIFEXITED(status) or os.WIFSIGNALED(status):
        break
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
"""


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def test_stop_and_continue_at_the_question(unzub, tool, work):
    if not os.path.exists("/proc/self/stat"):
        print("SKIPPED stop_and_continue: no /proc")
        return
    archive = mkzub(tool, os.path.join(work, "a.zub"), "--text", "X.TXT", "new")
    write(os.path.join(work, "X.TXT"), b"old")
    pid_file = os.path.join(work, "pid")
    s = Session([sys.executable, "-c", LAUNCHER, pid_file] + programs.command(unzub) + ["-d", archive], work,
                emulate=False)
    check("prompt shown", s.wait_for(prompt_shown("X.TXT")), s.rows())
    pid = int(read(pid_file))
    s.send(b"\x1a")  # Ctrl-Z
    stopped = s.wait_for(lambda s: process_state(pid) == "T", timeout=20)
    check("stopped", stopped, process_state(pid))
    modes = termios.tcgetattr(s.slave)
    check("the shell gets its modes back while stopped", not raw_mode(modes) and modes == s.modes_before[:6] + modes[6:])
    # What a shell writes meanwhile, then fg.
    os.write(s.slave, b"\r\n[1]+  Stopped                 unzub -d a.zub\r\n$ fg\r\nunzub -d a.zub\r\n")
    s.pump(0.2)
    os.kill(pid, signal.SIGCONT)

    def redrawn(s):
        lines = [r for r in s.rows() if r]
        return bool(lines) and lines[-1].startswith("X.TXT ") and lines[-1].endswith(PROMPT)

    check("question drawn again below the shell's lines", s.wait_for(redrawn), s.rows())
    check("raw mode again", s.wait_for(lambda s: raw_mode(termios.tcgetattr(s.slave)), timeout=10))
    s.send(b"y")
    status, modes_after = s.finish()
    check("exit status 0", status == 0, status)
    lines = [r for r in s.rows() if r]
    check("the redrawn row ends done", any(l.startswith("X.TXT ") and status_of(l) == "done" for l in lines), lines)
    check("summary last", lines[-1] == "1 File(s) extracted.", lines)
    check("modes restored", modes_after == s.modes_before)
    check("file replaced", read(os.path.join(work, "X.TXT")) == b"new")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    unzub, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])

    def call(test):
        with Folder("unzub-pty-") as work:
            test(unzub, tool, work)

    return run_tests("pty_terminals", tests_of(globals()), call)


if __name__ == "__main__":
    sys.exit(main())
