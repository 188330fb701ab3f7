#!/usr/bin/env python3
"""Throughput of zubtool over a collection: test and extract over N archives
alone, through zubtool(1)'s GNU parallel recipe on this machine (-S :), and
over ssh on loopback to an sshd of its own (127.0.0.1, started and stopped
here).

  PYTHONPATH=tests bench/collections.py ZUBTOOL MKZUB [COUNT] [--ssh]

The archives (1 to 12 entries of stored and LZW13 data, 5 % with a changed
byte) are written once into a temporary folder. Each run's records are
checked against the sequential run's, sorted. Prints one table row per run:
archives per second, entries per second, wall time.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from zubtest.archives import writer

JOBS = 4
BATCH = 200


def make(folder, count, mkzub, rng):
    bodies = []
    for j in range(12):
        p = os.path.join(folder, f"body{j}")
        with open(p, "wb") as f:
            f.write((b"line %d of a file in a collection\r\n" % j) * rng.randint(0, 300))
        bodies.append(p)
    paths = []
    for i in range(count):
        items = []
        for j in range(rng.randint(1, 12)):
            kind = rng.choice(["--stored", "--lzw"])
            items += [kind, f"F{j}.TXT", bodies[j]] + (["90"] if kind == "--lzw" else [])
        if rng.random() < 0.05:
            items += ["--flip", "0"]
        paths.append(mkzub(os.path.join(folder, "data", f"a{i:05d}.zub"), *items))
    return paths


def timed(args, **kw):
    t0 = time.perf_counter()
    proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    return proc, time.perf_counter() - t0


def start_sshd(folder):
    """An sshd of its own on 127.0.0.1 with a key for this user; returns
    (process, the ssh command for parallel's --ssh)."""
    os.makedirs(folder)
    key, host = os.path.join(folder, "id"), os.path.join(folder, "host")
    for k in (key, host):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k], check=True)
    auth = os.path.join(folder, "authorized_keys")
    shutil.copy(key + ".pub", auth)
    os.chmod(folder, 0o700)
    port = 20000 + os.getpid() % 20000
    config = os.path.join(folder, "sshd_config")
    with open(config, "w") as f:
        f.write(f"ListenAddress 127.0.0.1\nPort {port}\nHostKey {host}\nAuthorizedKeysFile {auth}\n"
                f"PidFile {folder}/sshd.pid\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                "UsePAM no\nStrictModes no\nMaxStartups 100\nMaxSessions 100\n")
    os.makedirs("/run/sshd", exist_ok=True)
    sshd = subprocess.Popen([shutil.which("sshd") or "/usr/sbin/sshd", "-D", "-e", "-f", config],
                            stderr=subprocess.DEVNULL)
    ssh = (f"ssh -p {port} -i {key} -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
           f"-o LogLevel=ERROR -o BatchMode=yes")
    for _ in range(50):
        if subprocess.run(ssh.split() + ["127.0.0.1", "true"], stderr=subprocess.DEVNULL).returncode == 0:
            break
        time.sleep(0.1)
    return sshd, ssh


def main(argv):
    args = [a for a in argv[1:] if a != "--ssh"]
    zubtool, mkzub_tool = os.path.abspath(args[0]), os.path.abspath(args[1])
    count = int(args[2]) if len(args) > 2 else 5000
    tmp = tempfile.mkdtemp(prefix="collections-bench-")
    sshd = None
    try:
        os.mkdir(os.path.join(tmp, "data"))
        paths = make(tmp, count, writer(mkzub_tool), random.Random(5000))
        listing = os.path.join(tmp, "list")
        with open(listing, "w") as f:
            f.write("\n".join(paths) + "\n")
        runs = []
        seq_test, t = timed([zubtool, "test", "--json", "--files-from", listing])
        entries = sum(1 for l in seq_test.stdout.splitlines() if b'"type":"entry"' in l)
        want = sorted(seq_test.stdout.splitlines())
        runs.append(("test, one process", t, True))
        out = os.path.join(tmp, "seq")
        _, t = timed([zubtool, "extract", "--json", "--into-folders", "-C", out, "--files-from", listing])
        runs.append(("extract, one process", t, True))
        logins = [("parallel -S 4/:", ["-S", f"{JOBS}/:"])]
        if "--ssh" in argv:
            sshd, ssh = start_sshd(os.path.join(tmp, "ssh"))
            logins.append(("parallel over ssh to 127.0.0.1, 4 jobs", ["--ssh", ssh, "-S", f"{JOBS}/127.0.0.1"]))
        for label, login in logins:
            cmd = ["parallel", *login, "-X", "-n", str(BATCH), "--joblog", os.path.join(tmp, "log"), f"{zubtool} test "
                   "--json {} ; test $? -le 1", "::::", listing]
            proc, t = timed(cmd)
            runs.append((f"test, {label}", t, sorted(proc.stdout.splitlines()) == want))
            par = os.path.join(tmp, "par" + str(len(runs)))
            os.mkdir(par)
            cmd = ["parallel", *login, "-X", "-n", str(BATCH), "--joblog", os.path.join(tmp, "log"),
                   f"{zubtool} extract --json --into-folders -C {par} {{}} ; test $? -le 1", "::::", listing]
            proc, t = timed(cmd)
            same = subprocess.run(["diff", "-rq", out, par], stdout=subprocess.DEVNULL).returncode == 0
            runs.append((f"extract, {label}", t, same))
        print(f"{count} archives, {entries} entries, {os.cpu_count()} cores")
        print("| run | archives/s | entries/s | wall s | same records/files |")
        print("|---|---:|---:|---:|---|")
        for label, t, ok in runs:
            print(f"| {label} | {count / t:,.0f} | {entries / t:,.0f} | {t:.2f} | {'yes' if ok else 'NO'} |")
    finally:
        if sshd is not None:
            sshd.terminate()
            sshd.wait(timeout=10)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv)
