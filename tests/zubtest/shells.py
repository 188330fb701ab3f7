"""The completions of bash, zsh and fish as each shell offers them at its
prompt: the words that complete a command line up to the cursor, got from
the shell itself with the completion scripts loaded as that shell loads
them.

Each of bash(), zsh() and fish() takes the lines (the text before the
cursor), the working folder, the environment and where the scripts are, and
returns one list of words per line, sorted, a folder without its trailing
"/"; anything the shell wrote to standard error raises ShellError. Where a
shell is missing, missing(shell) gives the reason.

- bash: completion functions are plain functions that read COMP_WORDS and
  fill COMPREPLY, so one non-interactive bash sets those as readline would
  and calls the function that `complete -p` names: the script sourced from a
  folder, or found by bash-completion's loader as an interactive bash finds
  it (XDG_DATA_DIRS of the environment given).
- zsh: its completion widgets run only inside the line editor, so an
  interactive zsh runs on a pseudo-terminal, with compinit finding the
  scripts through fpath by their #compdef lines. Each line is put into the
  edit buffer and completed by the real complete-word widget, while a
  compadd function in front of the builtin records every word a completion
  function adds (after the builtin's own matching against the word on the
  line). The words come back through a file, not the screen: nothing
  depends on the terminal's width, on how zsh draws its list, or on timing.
- fish: `complete -C LINE` prints the completions of a line, autoloading the
  script from fish_complete_path as the prompt does; one fish completes
  every line.
"""
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time

try:
    import fcntl
    import pty
    import termios
except ImportError:  # not a POSIX host: there are no such shells to ask
    fcntl = pty = termios = None

# Where bash-completion keeps its loader on Debian and most other systems.
BASH_COMPLETION = ["/usr/share/bash-completion/bash_completion", "/usr/local/share/bash-completion/bash_completion"]

# Each line's words are written after this mark, so that a line without any
# word still has its place in the output.
MARK = "\x1e"

# A shell that never comes back is ended after this long and reported.
TIMEOUT = 60


class ShellError(Exception):
    pass


def bash_completion_loader():
    """The file of bash-completion that loads completions on demand, or None."""
    return next((p for p in BASH_COMPLETION if os.path.isfile(p)), None)


def missing(shell, loader=False):
    """Why `shell` cannot be asked here (also bash-completion, for bash's
    loader when `loader`), or None."""
    if not shutil.which(shell):
        return f"{shell} is not installed"
    if shell == "bash" and loader and not bash_completion_loader():
        return "bash-completion (which loads bash's completions by command name) is not installed"
    return None


def _words(output, lines):
    """The words of each line from `output`: MARK before each line's words,
    one a line, descriptions after a tab cut off."""
    parts = output.split(MARK + "\n")
    if len(parts) != len(lines) + 1 or parts[0].strip():
        raise ShellError(f"{len(parts) - 1} answers to {len(lines)} lines:\n{output[-2000:]}")
    result = []
    for part in parts[1:]:
        words = {w.split("\t")[0] for w in part.split("\n") if w}
        result.append(sorted(w[:-1] if w.endswith("/") and len(w) > 1 else w for w in words))
    return result


def _finish(done, lines):
    if done.returncode != 0 or done.stderr:
        raise ShellError(f"status {done.returncode}, standard error:\n{done.stderr[-2000:]}")
    return _words(done.stdout, lines)


def bash_words(line):
    """The words bash's completion gives a function for `line`: split at
    blanks, and at "=" as COMP_WORDBREAKS splits (the "=" a word of its own,
    also the word being completed where the line ends in it); the word being
    completed last, empty after a blank. Blanks and "=" inside quotes or
    after a backslash split nothing, and the words keep their quotes and
    backslashes as typed."""
    words = []
    word = ""
    quote = None
    chars = iter(line)
    for c in chars:
        if quote:
            word += c
            if c == quote:
                quote = None
            elif c == "\\" and quote == '"':
                word += next(chars, "")
        elif c in "'\"":
            word += c
            quote = c
        elif c == "\\":
            word += c + next(chars, "")
        elif c in " =":
            if word:
                words.append(word)
            word = ""
            if c == "=":
                words.append("=")
        else:
            word += c
    if word or line.endswith(" "):
        words.append(word)
    return words


def readline_text(word):
    """The text readline hands a completion function (its second argument)
    for the word being completed: the word as typed, but after a quote that
    it opens and leaves open."""
    quote, start, escaped = None, 0, False
    for i, c in enumerate(word):
        if escaped:
            escaped = False
        elif c == "\\" and quote != "'":
            escaped = True
        elif quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote, start = c, i + 1
    return word[start:] if quote else word


BASH_DRIVER = r'''
# $1: the folder of the CMD.bash scripts, or the loader of bash-completion
# to source and let find them; then for each line its length in words, the
# line, the text readline completes and the words.
where=$1
shift
if [[ -f $where ]]; then
  source "$where" || exit 1
fi
while (($#)); do
  n=$1 COMP_LINE=$2 text=$3
  shift 3
  COMP_WORDS=("${@:1:n}")
  shift "$n"
  COMP_CWORD=$((n - 1)) COMP_POINT=${#COMP_LINE}
  command=${COMP_WORDS[0]}
  if ! complete -p "$command" >/dev/null 2>&1; then
    if [[ -d $where ]]; then
      source "$where/$command.bash"
    else
      __load_completion "$command"
    fi
  fi
  registered=$(complete -p "$command") || exit 1
  function=${registered##* -F }
  function=${function%% *}
  COMPREPLY=()
  "$function" "$command" "$text" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '\x1e\n'
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
done
'''


def bash(lines, cwd, env, folder=None):
    """bash's words for each line: the scripts CMD.bash sourced from
    `folder`, or without one found by bash-completion's loader."""
    where = folder if folder else bash_completion_loader()
    args = []
    for line in lines:
        words = bash_words(line)
        args += [str(len(words)), line, readline_text(words[-1])] + words
    done = subprocess.run(["bash", "-c", BASH_DRIVER, "driver", where] + args, cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=TIMEOUT)
    return _finish(done, lines)


FISH_DRIVER = r'''
set -q ZUB_COMPLETIONS[1]; and set -p fish_complete_path $ZUB_COMPLETIONS
for line in $argv
    printf '\x1e\n'
    complete -C $line
end
'''


def fish(lines, cwd, env, folder=None):
    """fish's words for each line, its scripts autoloaded from `folder`
    (first in fish_complete_path) or, without one, from fish's own folders."""
    env = dict(env, ZUB_COMPLETIONS=folder or "")
    done = subprocess.run(["fish", "-c", FISH_DRIVER] + list(lines), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
    return _finish(done, lines)


# The interactive zsh's startup file. zle-line-init runs when the editor
# first waits for a line: it completes every line there and ends the shell.
ZSH_RC = r'''
[[ -n $ZUB_COMPLETIONS ]] && fpath=($ZUB_COMPLETIONS $fpath)
autoload -Uz compinit && compinit -u -D
# Completing never lists, never enters a menu, and so never waits for a key.
unsetopt autolist automenu menucomplete beep listbeep

# Every word a completion function adds, with the prefix it is added under
# (the folder part of a path): compadd -O does the builtin's own matching
# and only names the words that match. compadd -O, -A and -D only ask which
# words match, adding nothing, and go to the builtin as they are.
compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a matched p P
  zparseopts -E p:=p P:=P
  builtin compadd -O matched "$@"
  (( $#matched )) && _zub_words+=("${P[2]}${p[2]}"${^matched})
  builtin compadd "$@"
}

_zub_complete_cases() {
  local line
  for line in "${(@f)$(<$ZUB_CASES)}"; do
    _zub_words=()
    BUFFER=$line
    CURSOR=$#BUFFER
    zle complete-word 2>>$ZUB_ERRORS
    print -rn -- $'\x1e\n' >>$ZUB_WORDS
    (( $#_zub_words )) && print -rl -- $_zub_words >>$ZUB_WORDS
  done
  BUFFER=exit
  zle accept-line
}
zle -N zle-line-init _zub_complete_cases
'''


def zsh(lines, cwd, env, folder=None):
    """zsh's words for each line, its scripts found by compinit in `folder`
    (first in fpath) or, without one, in zsh's own fpath."""
    if any("\n" in line for line in lines):
        raise ValueError("a line to complete holds a newline")
    with tempfile.TemporaryDirectory(prefix="zub-zsh-") as home:
        paths = {name: os.path.join(home, name) for name in ("cases", "words", "errors")}
        with open(os.path.join(home, ".zshrc"), "w") as f:
            f.write(ZSH_RC)
        with open(paths["cases"], "w") as f:
            f.write("".join(line + "\n" for line in lines))
        open(paths["words"], "w").close()
        open(paths["errors"], "w").close()
        env = dict(env, ZDOTDIR=home, ZUB_COMPLETIONS=folder or "", ZUB_CASES=paths["cases"],
                   ZUB_WORDS=paths["words"], ZUB_ERRORS=paths["errors"], TERM="xterm")
        screen, status = _on_pty(["zsh", "-d", "-i"], cwd, env)
        with open(paths["errors"]) as f:
            errors = f.read()
        with open(paths["words"]) as f:
            words = f.read()
    if status != 0 or errors:
        raise ShellError(f"status {status}, errors:\n{errors[-2000:]}\nscreen:\n{screen[-2000:]}")
    return _words(words, lines)


def _on_pty(argv, cwd, env):
    """Runs `argv` on a new pseudo-terminal of 50 by 100 until it ends;
    returns what it wrote there and its exit status. One that runs longer
    than TIMEOUT is ended and raises ShellError."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 100, 0, 0))
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    screen = b""
    deadline = time.monotonic() + TIMEOUT
    try:
        while True:
            left = deadline - time.monotonic()
            ready = select.select([master], [], [], max(left, 0))[0] if left > 0 else []
            if not ready:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                raise ShellError(f"{argv[0]} did not end:\n{screen.decode('utf-8', 'replace')[-2000:]}")
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every holder of the terminal's other side is gone
                break
            if not data:
                break
            screen += data
    finally:
        os.close(master)
    return screen.decode("utf-8", "replace"), process.wait()


DRIVERS = {"bash": bash, "zsh": zsh, "fish": fish}
