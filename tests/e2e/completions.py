#!/usr/bin/env python3
"""The shell completions, completed by bash, zsh and fish themselves
(zubtest/shells.py): one table of command lines and the words each must
complete to, for unzub's switches, archives and folders, and for zubtool's
commands, options, option values, archives, files and the entries' names
(which the built zubtool lists).

First the scripts of the source tree, read by each shell (zsh -n, fish
--no-execute) and then completing the table; then as installed: `cmake
--install` into a DESTDIR with the prefix /usr must put them into the
folders where each shell looks by default (asked of the shell:
bash-completion's completionsdir, zsh's fpath, fish's fish_complete_path),
and the shells, pointed at the DESTDIR's copy of those folders, complete the
table with them. With --root, the scripts installed under ROOT (a package's
files unpacked there, or / for those a package installed on this system),
found by each shell as above (under /, with its default settings).

  completions.py COMPLETIONS-FOLDER ZUBTOOL UNZUB [CMAKE BUILD-FOLDER BASH-DIR ZSH-DIR FISH-DIR] [--zubmount=ZUBMOUNT]
  completions.py --root ROOT ZUBTOOL UNZUB [--zubmount=ZUBMOUNT]

(--zubmount: zubmount is built, and its scripts are completed too.)

A shell that is not installed skips its part, with the reason, and the script
ends as skipped (status 77) unless a check failed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from zubtest import archives, cases as runner, shells
from zubtest.cases import check

ARCHIVES = ["B.ZUB", "a.zub", "sub"]  # the test folder's *.zub files (any case) and its folder
FILES = ARCHIVES + ["notes.txt"]


def zsh_paths(words):
    """`words`, paths, as zsh offers them: quoted as they go on the line."""
    return {"zsh": [re.sub(r"([][ ])", r"\\\1", w) for w in words]}


# What sub/ offers to an archive, and its folders.
SUB = ["sub/a b.zub", "sub/c.zub", "sub/deeper", "sub/my dir"]
SUB_FOLDERS = ["sub/deeper", "sub/my dir"]
# sub/deeper holds names that are patterns as well ([d] and [x].zub, beside
# d and x.zub, which those patterns match): each is offered as it is.
DEEPER = ["sub/deeper/[d]", "sub/deeper/[x].zub", "sub/deeper/d", "sub/deeper/x.zub"]
DEEPER_FOLDERS = ["sub/deeper/[d]", "sub/deeper/d"]
# The entries of "sub/a b.zub", whose names hold characters the shell
# takes for its own (a blank too: a name's byte 0 is listed as one): as the
# shell offers them, and as bash must put them on the line after a word
# that opens no quote (where readline inserts them as they are).
ODD = ["$X.TXT", "A B.TXT", "A&B.TXT", "IT'S.TXT"]
ODD_QUOTED = ["\\$X.TXT", "A\\ B.TXT", "A\\&B.TXT", "IT\\'S.TXT"]
# The file a command substitution on a line would create, were it ever run.
RAN = "ran"

# (the line up to the cursor, the words it completes to[, other words for
# some shells]). An option list holds "--", which only bash offers among the
# options: zsh and fish take it on the line but do not offer it. zsh and
# fish offer options where the word begins with "-"; zsh also where nothing
# else can follow.
COMMANDS = ["cat", "convert", "create", "extract", "identify", "list", "repair", "test"]
CASES = [
    # unzub: the switch, the archive, the mask (typed, not completed), and
    # for -d the destination folder.
    ("unzub ", ["-d", "-l"]),
    ("unzub -", ["-d", "-l"]),
    ("unzub -l ", ARCHIVES),
    ("unzub -l B", ["B.ZUB"]),
    ("unzub -d sub/", SUB, zsh_paths(SUB)),
    ("unzub -l a.zub ", []),
    ("unzub -d a.zub '*.*' ", ["sub"]),
    ("unzub -l a.zub '*.*' ", []),
    ("unzub -d a.zub '*.*' sub ", []),
    ("unzub -d a.zub '*.*' sub/", SUB_FOLDERS, zsh_paths(SUB_FOLDERS)),
    ("unzub -d a.zub '*.*' \"$(touch ran)", []),
    ("unzub -d sub/deeper/", DEEPER, zsh_paths(DEEPER)),
    ("unzub -d a.zub '*.*' sub/deeper/", DEEPER_FOLDERS, zsh_paths(DEEPER_FOLDERS)),
    ("unzub -l ~/h", ["~/h e.zub"], zsh_paths(["~/h e.zub"])),
    # zubtool: the commands, and each command's options.
    ("zubtool ", ["--help", "--version"] + COMMANDS, {"zsh": COMMANDS, "fish": COMMANDS}),
    ("zubtool t", ["test"]),
    ("zubtool -", ["--help", "--version"]),
    ("zubtool list -", ["--", "--files-from", "--hash", "--help", "--json", "--null", "--scan", "-h"]),
    ("zubtool test --", ["--", "--files-from", "--hash", "--help", "--jobs", "--json", "--null", "--quiet", "--scan"]),
    ("zubtool test -", ["--", "--files-from", "--hash", "--help", "--jobs", "--json", "--null", "--quiet", "--scan",
                        "-h", "-j", "-q"]),
    ("zubtool extract -",
     ["--", "--files-from", "--hash", "--help", "--into-folders", "--jobs", "--json", "--null", "--overwrite",
      "--root", "--scan", "-C", "-h", "-j"]),
    ("zubtool cat -", ["--", "--force", "--help", "--offset", "-h"]),
    ("zubtool cat --f", ["--force"]),
    ("zubtool cat --h", ["--help"]),
    ("zubtool identify -", ["--", "--files-from", "--help", "--json", "--null", "-h"]),
    ("zubtool convert --", ["--", "--each", "--files-from", "--help", "--include-damaged", "--into-folders", "--json",
                            "--null", "--output", "--raw-names", "--scan", "--to"]),
    ("zubtool repair --", ["--", "--help", "--json", "--output", "--recovered"]),
    ("zubtool create -", ["--", "--files-from", "--force", "--help", "--json", "--key", "--method", "--null", "-h"]),
    # The options' values.
    ("zubtool create --method ", ["auto", "lzw13", "none"]),
    ("zubtool extract --overwrite ", ["always", "never"]),
    ("zubtool extract --overwrite a", ["always"]),
    ("zubtool list --hash ", ["crc32", "md5", "sha1", "sha256"]),
    ("zubtool test --hash ", ["crc32", "md5", "sha1", "sha256"]),
    ("zubtool convert --to ", ["7z", "cpio", "pax", "tar", "zip", "zub"]),
    ("zubtool convert --to z", ["zip", "zub"]),
    ("zubtool convert --each -C ", ["sub"]),
    ("zubtool extract -C ", ["sub"]),
    ("zubtool extract -C sub/", SUB_FOLDERS, zsh_paths(SUB_FOLDERS)),
    ("zubtool extract --root sub/", SUB_FOLDERS, zsh_paths(SUB_FOLDERS)),
    ("zubtool extract -Csub/", ["-C" + f for f in SUB_FOLDERS], {"zsh": zsh_paths(SUB_FOLDERS)["zsh"]}),
    ("zubtool test --files-from ", FILES),
    ("zubtool cat --offset ", []),
    # A value in the option's word after "=": fish gives the whole word,
    # bash and zsh the part after "=" that the value replaces.
    ("zubtool extract --overwrite=", ["always", "never"], {"fish": ["--overwrite=always", "--overwrite=never"]}),
    ("zubtool list --hash=s", ["sha1", "sha256"], {"fish": ["--hash=sha1", "--hash=sha256"]}),
    ("zubtool cat --offset=", []),
    # Archives: *.zub in any case and folders, also after options and
    # their values, and files of any name for identify.
    ("zubtool list --json ", ARCHIVES),
    ("zubtool test --quiet a.zub ", ARCHIVES),
    ("zubtool test -q ", ARCHIVES),
    ("zubtool list --hash sha256 ", ARCHIVES),
    ("zubtool extract -C sub --overwrite always ", ARCHIVES),
    ("zubtool list sub/", SUB, zsh_paths(SUB)),
    ("zubtool list -- ", ARCHIVES),
    ("zubtool list sub/deeper/", DEEPER, zsh_paths(DEEPER)),
    ("zubtool list ~/h", ["~/h e.zub"], zsh_paths(["~/h e.zub"])),
    ("zubtool extract -C sub/deeper/", DEEPER_FOLDERS, zsh_paths(DEEPER_FOLDERS)),
    ("zubtool identify sub/deeper/", DEEPER, zsh_paths(DEEPER)),
    ("zubtool identify ", FILES),
    ("zubtool convert --to tar ", FILES),
    ("zubtool repair ", ARCHIVES),
    # create: the archive to make (an archive name or a folder), then files
    # of any name.
    ("zubtool create ", ARCHIVES),
    ("zubtool create --key 7 new.zub ", FILES),
    # cat: the archive, then the names of its entries (a damaged header's
    # line of the listing names none); with --offset the archive alone.
    ("zubtool cat ", ARCHIVES),
    ("zubtool cat --force a.zub ", ["README.TXT", "SETUP.EXE"]),
    ("zubtool cat a.zub S", ["SETUP.EXE"]),
    ("zubtool cat -- a.zub ", ["README.TXT", "SETUP.EXE"]),
    ("zubtool cat a.zub README.TXT ", [], {"zsh": ["--force", "--help", "-h"]}),
    ("zubtool cat sub/c.zub ", ["NOTE.TXT"]),
    ("zubtool cat missing.zub ", []),
    ("zubtool cat --offset 34 ", ARCHIVES),
    ("zubtool cat --offset=34 ", ARCHIVES),
    ("zubtool cat --offset 34 a.zub ", [], {"zsh": ["--force", "--help", "-h"]}),
    # The archive's word as it was typed: in quotes, with a backslash, ~ for
    # the home folder (a quoted ~ is no home folder); the entries' names
    # offered quoted as they go on the line.
    ("zubtool cat 'sub/a b.zub' ", ODD, {"bash": ODD_QUOTED}),
    ("zubtool cat \"sub/a b.zub\" ", ODD, {"bash": ODD_QUOTED}),
    ("zubtool cat sub/a\\ b.zub ", ODD, {"bash": ODD_QUOTED}),
    ("zubtool cat sub/'a b'.zub ", ODD, {"bash": ODD_QUOTED}),
    ("zubtool cat ~/'h e.zub' ", ["HOME.TXT"]),
    # fish gives the words of the line without their quotes, so a quoted ~
    # cannot be told from a bare one there.
    ("zubtool cat '~/h e.zub' ", [], {"fish": ["HOME.TXT"]}),
    ("zubtool cat 'sub/a b.zub' A", ["A B.TXT", "A&B.TXT"], {"bash": ["A\\ B.TXT", "A\\&B.TXT"]}),
    ("zubtool cat 'sub/a b.zub' \"A ", ["A B.TXT"]),
    ("zubtool cat 'sub/a b.zub' \\$", ["$X.TXT"], {"bash": ["\\$X.TXT"]}),
    # In a quote the word opens, a name is offered as it stands inside that
    # quote (readline closes it).
    ("zubtool cat 'sub/a b.zub' 'I", ["IT'S.TXT"], {"bash": ["IT'\\''S.TXT"]}),
    ("zubtool cat 'sub/a b.zub' \"\\$", ["$X.TXT"], {"bash": ["\\$X.TXT"]}),
    # Nothing a word would run is ever run (RAN is not created), and such a
    # word names no archive.
    ("zubtool cat \"$(touch ran)\" ", []),
    ("zubtool cat \"`touch ran`.zub\" ", []),
    ("zubtool cat $(touch${IFS}ran).zub ", []),
    ("zubtool cat 'sub/a b.zub' \"$(touch ran)", []),
]

# zubmount (where it is built): the archive or a folder of archives, the
# mount point, options anywhere and the values of -o.
MOUNT_OPTIONS = ["--help", "--scan", "--version", "-V", "-f", "-h", "-o"]
MOUNT_CASES = [
    ("zubmount ", ARCHIVES),
    ("zubmount B", ["B.ZUB"]),
    ("zubmount sub/", SUB, zsh_paths(SUB)),
    ("zubmount a.zub ", ["sub"]),
    ("zubmount -f a.zub sub/", SUB_FOLDERS, zsh_paths(SUB_FOLDERS)),
    ("zubmount -o recover a.zub ", ["sub"]),
    ("zubmount a.zub sub ", [], {"zsh": MOUNT_OPTIONS}),
    ("zubmount --", ["--help", "--scan", "--version"]),
    ("zubmount -o r", ["recover"]),
]

# Which file of the scripts each shell reads for which command.
SCRIPTS = {
    "bash": {"unzub": "unzub.bash", "zubtool": "zubtool.bash"},
    "zsh": {"unzub": "_unzub", "zubtool": "_zubtool"},
    "fish": {"unzub": "unzub.fish", "zubtool": "zubtool.fish"},
}
# The names they are installed under.
INSTALLED = {
    "bash": {"unzub": "unzub", "zubtool": "zubtool"},
    "zsh": SCRIPTS["zsh"],
    "fish": SCRIPTS["fish"],
}


def with_zubmount():
    """zubmount's scripts and lines join the table (--zubmount)."""
    CASES.extend(MOUNT_CASES)
    for shell, name in (("bash", "zubmount.bash"), ("zsh", "_zubmount"), ("fish", "zubmount.fish")):
        SCRIPTS[shell]["zubmount"] = name
    INSTALLED["bash"]["zubmount"] = "zubmount"

skipped = []


def expected(shell, case):
    """The words `case` of the table completes to in `shell`."""
    line, want = case[0], case[2].get(shell, case[1]) if len(case) > 2 else case[1]
    if shell != "bash" and line.split(" ")[-1].startswith("-"):
        return [w for w in want if w != "--"]
    return want


def complete_table(shell, label, cwd, env, folder):
    """Completes every line of the table in `shell` and checks the words."""
    runner.current = f"{shell} ({label})"
    lines = [case[0] for case in CASES]
    try:
        got = shells.DRIVERS[shell](lines, cwd, env, folder)
    except (shells.ShellError, subprocess.TimeoutExpired) as e:
        check("completes", False, str(e))
        return
    for case, words in zip(CASES, got):
        runner.current = f"{shell} ({label}): {case[0]}|"
        want = sorted(expected(shell, case))
        check("words", words == want, f"got {words}, want {want}")
    runner.current = f"{shell} ({label})"
    ran = os.path.join(cwd, RAN)
    check("nothing on the lines ran", not os.path.exists(ran))
    if os.path.exists(ran):
        os.remove(ran)


def read_scripts(folder):
    """zsh and fish read the scripts without an error."""
    for shell, args in (("zsh", ["-n"]), ("fish", ["--no-execute"])):
        if shells.missing(shell):
            continue
        for script in SCRIPTS[shell].values():
            runner.current = f"{shell}: {script}"
            done = subprocess.run([shell] + args + [os.path.join(folder, script)], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            check("read without error", done.returncode == 0 and done.stdout == "", done.stdout)


# Where bash-completion's loader looks without XDG_DATA_DIRS, where no
# pkg-config says it.
BASH_COMPLETION_DEFAULT = ["/usr/local/share/bash-completion/completions", "/usr/share/bash-completion/completions"]
# The folder under each folder of XDG_DATA_DIRS where bash-completion and
# fish look for the completions of packages.
XDG_PART = {"bash": "/bash-completion/completions", "fish": "/fish/vendor_completions.d"}


def default_folders(shell, env):
    """The folders where `shell` looks for completions with its default
    settings, as it says itself (for bash, bash-completion's pkg-config
    file)."""
    env = {k: v for k, v in env.items() if k != "XDG_DATA_DIRS"}
    if shell == "bash":
        if not shutil.which("pkg-config"):
            return BASH_COMPLETION_DEFAULT
        done = subprocess.run(["pkg-config", "--variable=completionsdir", "bash-completion"], env=env,
                              stdout=subprocess.PIPE, text=True)
        return done.stdout.split() or BASH_COMPLETION_DEFAULT
    query = {"zsh": ["zsh", "-f", "-c", "print -rl -- $fpath"],
             "fish": ["fish", "-c", "printf '%s\\n' $fish_complete_path"]}[shell]
    return [f for f in subprocess.run(query, env=env, stdout=subprocess.PIPE, text=True).stdout.split("\n") if f]


def under(root, path):
    """The absolute `path` of the system as it stands under `root`."""
    return root.rstrip("/") + path


def check_root(root, cwd, env):
    """The scripts installed under `root` ("/" for this system): in a folder
    each shell reads by default, and found there by the shell as it finds
    them by default: for "/" with its default settings, else with the
    root's copy of that folder in its place (bash-completion's and fish's
    through XDG_DATA_DIRS, zsh's first in fpath)."""
    env = {k: v for k, v in env.items() if k != "XDG_DATA_DIRS"}
    for shell in ("bash", "zsh", "fish"):
        reason = shells.missing(shell, loader=True)
        if reason:
            skipped.append(f"{shell}, installed: {reason}")
            continue
        runner.current = f"{shell}: installed"
        names = list(INSTALLED[shell].values())
        folders = default_folders(shell, env)
        found = [f for f in folders if all(os.path.isfile(os.path.join(under(root, f), n)) for n in names)]
        if not check(f"{' and '.join(names)} in a folder {shell} reads by default", found,
                     f"{shell} reads {folders}"):
            continue
        folder = None
        shell_env = env
        if root != "/":
            part = XDG_PART.get(shell)
            if part and found[0].endswith(part):
                shell_env = dict(env, XDG_DATA_DIRS=under(root, found[0][:-len(part)]))
            else:
                folder = under(root, found[0])
        complete_table(shell, "installed", cwd, shell_env, folder)


def installed_check(args, cwd, env, top):
    """`cmake --install` into a DESTDIR with the prefix /usr puts each
    shell's scripts into the folder its cache variable names, which must be
    one the shell reads by default, and the shell completes the table from
    there."""
    cmake, build = args[0], args[1]
    dirs = dict(zip(("bash", "zsh", "fish"), args[2:5]))
    destdir = os.path.join(top, "destdir")
    runner.current = "install into a DESTDIR"
    done = subprocess.run([cmake, "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=destdir),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if not check("installed", done.returncode == 0, done.stdout[-2000:]):
        return
    for shell, folder in dirs.items():
        runner.current = f"{shell}: installed"
        # A cache variable is relative to the prefix unless it was given as
        # an absolute path.
        where = os.path.join("/usr", folder)
        for name in INSTALLED[shell].values():
            check(f"{where}/{name}", os.path.isfile(os.path.join(under(destdir, where), name)))
    check_root(destdir, cwd, env)


def main():
    args = sys.argv[1:]
    zubmount = None
    for a in list(args):
        if a.startswith("--zubmount="):
            args.remove(a)
            zubmount = a.split("=", 1)[1]
            with_zubmount()
    root = folder = None
    if args[0] == "--root":
        root = os.path.abspath(args[1])
        args = args[2:]
    else:
        folder = os.path.abspath(args.pop(0))
    zubtool, unzub = args[0], args[1]
    top = tempfile.mkdtemp(prefix="unzub-completion-")
    work = os.path.join(top, "work")
    try:
        os.makedirs(os.path.join(work, "sub", "deeper"))
        entries = archives.stored("README.TXT", b"read me\r\n") + archives.stored("SETUP.EXE", b"MZ")
        with open(os.path.join(work, "a.zub"), "wb") as f:
            f.write(entries)
        shutil.copy(os.path.join(work, "a.zub"), os.path.join(work, "B.ZUB"))
        # An entry, then a header whose name length byte is out of range.
        with open(os.path.join(work, "sub", "c.zub"), "wb") as f:
            f.write(archives.stored("NOTE.TXT", b"x") + b"JUNK" * 10)
        os.mkdir(os.path.join(work, "sub", "my dir"))
        for name in ("[d]", "d"):
            os.mkdir(os.path.join(work, "sub", "deeper", name))
        for name in ("[x].zub", "x.zub"):
            shutil.copy(os.path.join(work, "a.zub"), os.path.join(work, "sub", "deeper", name))
        with open(os.path.join(work, "sub", "a b.zub"), "wb") as f:
            f.write(b"".join(archives.stored(name, b"x") for name in ODD))
        for name in ("notes.txt", os.path.join("sub", "n.txt")):
            open(os.path.join(work, name), "w").close()
        # The programs as the completions find them: on PATH. The shells'
        # own settings come from fresh folders, never from the user's.
        bin_dir = os.path.join(top, "bin")
        home = os.path.join(top, "home")
        os.mkdir(bin_dir)
        os.mkdir(home)
        with open(os.path.join(home, "h e.zub"), "wb") as f:
            f.write(archives.stored("HOME.TXT", b"x"))
        for program, name in ((zubtool, "zubtool"), (unzub, "unzub"), (zubmount, "zubmount")):
            if program is None:
                continue
            os.symlink(os.path.abspath(program), os.path.join(bin_dir, name))
        env = {k: v for k, v in os.environ.items() if not k.startswith(("BASH_", "XDG_", "ZDOTDIR", "fish_"))}
        env.update(PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), HOME=home, LC_ALL="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"))
        if root:
            check_root(root, work, env)
        else:
            read_scripts(folder)
            for shell in ("bash", "zsh", "fish"):
                reason = shells.missing(shell)
                if reason:
                    skipped.append(f"{shell}: {reason}")
                    continue
                complete_table(shell, "source tree", work, env, folder)
            if len(args) > 2:
                installed_check(args[2:], work, env, top)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    status = runner.summary("completions")
    if status == 0 and skipped:
        runner.skip("; ".join(skipped))
    return status


if __name__ == "__main__":
    sys.exit(main())
