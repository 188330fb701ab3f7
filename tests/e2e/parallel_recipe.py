#!/usr/bin/env python3
"""zubtool(1)'s collection recipe (EXAMPLES), run with GNU parallel on this machine.

  parallel_recipe.py ZUBTOOL MKZUB

Writes a few hundred archives (stored and LZW13 entries, some damaged), then
runs `zubtool test --json` and `zubtool extract --json` over them in batches
with `parallel -S :` (several jobs at once, a job log) and checks that the
merged JSON Lines, sorted, equal one sequential run's, sorted; that a batch
whose archive was missing fails in the job log and `--resume-failed` runs
that batch alone again; and that the extracted trees are the same.

Skipped (status 77) without GNU parallel. Prints one line per failed check
and "parallel_recipe: N passed, M failed".
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as runner, programs
from zubtest.archives import writer
from zubtest.cases import check

ZUBTOOL = MKZUB = None
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")
COUNT = 300
BATCH = 25


def make_archives(folder, rng):
    mkzub = writer(MKZUB)
    data = os.path.join(folder, "data")
    paths = []
    for i in range(COUNT):
        items = []
        for j in range(rng.randint(1, 8)):
            body = os.path.join(folder, f"body{j}")
            with open(body, "wb") as f:
                f.write((b"archive %d entry %d\r\n" % (i, j)) * rng.randint(0, 200))
            kind = rng.choice(["--stored", "--lzw"])
            items += [kind, f"F{j}.TXT", body] + (["90"] if kind == "--lzw" else [])
            if rng.random() < 0.05:
                items += ["--flip", "0"]
        path = os.path.join(data, f"a{i:04d}.zub")
        mkzub(path, *items)
        paths.append(path)
    return paths


def parallel(args, **kw):
    return subprocess.run(["parallel"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV,
                          timeout=600, **kw)


def sorted_lines(out):
    return sorted(out.decode("utf-8").split("\n")[:-1])


def recipe(zub_command, listing, joblog, extra=()):
    """The recipe: batches of BATCH archives per job, 4 jobs on this
    machine as an ssh login, a job log; zubtool's status 1 (damage found) is
    a job that did its work, so only 2 and up fail the job."""
    command = " ".join(programs.command(ZUBTOOL)) + " " + zub_command + " {} ; test $? -le 1"
    return parallel(["-S", "4/:", "-X", "-n", str(BATCH), "--joblog", joblog, *extra, command, "::::", listing])


def test_recipe(tmp):
    rng = random.Random(18)
    os.mkdir(os.path.join(tmp, "data"))
    paths = make_archives(tmp, rng)
    listing = os.path.join(tmp, "list")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    sequential = subprocess.run(programs.command(ZUBTOOL) + ["test", "--json", "--files-from", listing],
                                stdout=subprocess.PIPE, env=ENV, timeout=600)
    check("the sequential run finds damage (status 1)", sequential.returncode == 1, sequential.returncode)
    proc = recipe("test --json", listing, os.path.join(tmp, "test.log"))
    check("test: parallel ends 0", proc.returncode == 0, proc.stderr[-500:])
    check("test: merged lines equal the sequential run's", sorted_lines(proc.stdout) == sorted_lines(sequential.stdout),
          (len(proc.stdout), len(sequential.stdout)))
    with open(os.path.join(tmp, "test.log")) as f:
        jobs = f.read().split("\n")[1:-1]
    sizes = [sum(1 for p in paths if p in job) for job in jobs]
    check("test: batches of at most BATCH archives in the log, each archive once", len(jobs) >= COUNT // BATCH
          and max(sizes) <= BATCH and sum(sizes) == COUNT, sizes)

    # A batch whose archive is missing fails; --resume-failed runs it again.
    hidden = paths[BATCH * 3 + 2]
    os.rename(hidden, hidden + ".away")
    log = os.path.join(tmp, "resume.log")
    first = recipe("test --json", listing, log)
    check("a missing archive fails its batch (parallel's status: one failed job)", first.returncode == 1,
          first.returncode)
    os.rename(hidden + ".away", hidden)
    second = recipe("test --json", listing, log, ["--resume-failed"])
    check("--resume-failed: that batch again, now sound", second.returncode == 0, second.stderr[-500:])
    again = sorted_lines(second.stdout)
    redone = {l.split('"archive":"')[1].split('"')[0] for l in again}
    check("--resume-failed: only the failed batch again", hidden in redone and len(redone) <= BATCH, sorted(redone))
    merged = sorted([l for l in sorted_lines(first.stdout) if l.split('"archive":"')[1].split('"')[0] not in redone]
                    + again)
    check("first run and resumed batch together: the sequential run's records",
          merged == sorted_lines(sequential.stdout))

    # extract: each archive into its own folder, the same trees and records.
    seq_dir, par_dir = os.path.join(tmp, "seq"), os.path.join(tmp, "par")
    seq = subprocess.run(programs.command(ZUBTOOL) + ["extract", "--json", "--into-folders", "-C", seq_dir,
                                                       "--files-from", listing], stdout=subprocess.PIPE, env=ENV,
                         timeout=600)
    os.mkdir(par_dir)
    par = recipe(f"extract --json --into-folders -C {par_dir}", listing, os.path.join(tmp, "extract.log"))
    check("extract: parallel ends 0", par.returncode == 0, par.stderr[-500:])
    check("extract: merged records equal the sequential run's, folders aside",
          sorted_lines(par.stdout.replace(par_dir.encode(), b"D")) == sorted_lines(seq.stdout.replace(
              seq_dir.encode(), b"D")))
    same = subprocess.run(["diff", "-r", seq_dir, par_dir], stdout=subprocess.PIPE)
    check("extract: the same trees", same.returncode == 0, same.stdout[:300])


def main(argv):
    global ZUBTOOL, MKZUB
    if shutil.which("parallel") is None:
        print("parallel_recipe: skipped: GNU parallel is not installed")
        return 77
    ZUBTOOL, MKZUB = (os.path.abspath(a) for a in argv[1:3])
    tmp = tempfile.mkdtemp(prefix="parallel-recipe-")
    try:
        return runner.run("parallel_recipe", [("test_recipe", test_recipe)], lambda fn: fn(tmp))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
