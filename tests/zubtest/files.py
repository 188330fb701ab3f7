"""Files and folders for the tests: reading and writing whole files, fresh
folders that are removed afterwards, and snapshots of a folder tree that
show whatever a run changed in it."""
import hashlib
import os
import random
import shutil
import stat
import tempfile


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def md5(path):
    """The MD5 of a file's bytes, in hex."""
    return hashlib.md5(read(path)).hexdigest()


def tree(root, skip=None):
    """Every path under `root` (relative to it) with what it is: a link and
    its target, a folder, or a file with its MD5 and permission bits. The
    folder `skip` (relative to root) is shown, its contents are not."""
    state = {}
    for folder, dirs, names in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        if skip is not None and (rel_folder == skip or rel_folder.startswith(skip + os.sep)):
            continue
        for name in dirs + names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISLNK(st.st_mode):
                state[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                state[rel] = ("dir",)
            else:
                state[rel] = ("file", md5(path), stat.S_IMODE(st.st_mode))
    return state


def remove_tree(path):
    """Removes `path` and everything in it, also folders a test made
    read-only."""
    for folder, dirs, _ in os.walk(path):
        for d in dirs:
            os.chmod(os.path.join(folder, d), 0o755)
    shutil.rmtree(path, ignore_errors=True)


class Folder:
    """A fresh folder for one test, removed afterwards."""

    def __init__(self, prefix="unzub-test-", dir=None):
        self.prefix, self.dir = prefix, dir

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix=self.prefix, dir=self.dir)
        return self.path

    def __exit__(self, *exc):
        remove_tree(self.path)


def temporary_names(folder):
    """The names an output is written under before it reaches its own."""
    return [n for n in os.listdir(folder) if n.startswith(".unzub-")]


def noise(size, seed):
    """`size` bytes that no coder shrinks, the same for the same seed."""
    return random.Random(seed).randbytes(size)
