#!/usr/bin/env python3
"""The Python module's type stubs against the code that uses them: mypy
--strict over python/examples, with the stubs (python/zub/__init__.pyi) as
the module's types, so that a stub that lost or misnames a name, or an
example that calls the module wrongly, fails.

  python_types.py SOURCE CACHE_DIR

Needs Debian's mypy for the interpreter that runs it; skipped, with a
notice, where it is missing.
"""
import os
import subprocess
import sys

from zubtest import cases as runner
from zubtest.cases import check


def main(argv):
    source, cache = argv[1], argv[2]
    probe = subprocess.run([sys.executable, "-m", "mypy", "--version"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        runner.skip(f"mypy is not installed for {sys.executable}")
    runner.current = "mypy --strict python/examples"
    env = dict(os.environ, MYPYPATH=os.path.join(source, "python"))
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", cache,
                           os.path.join(source, "python", "examples")], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=env, cwd=source, timeout=600)
    check("no error", done.returncode == 0 and "Success" in done.stdout, done.stdout[-3000:])
    # The stubs are what mypy took the module from.
    runner.current = "the stubs are the module's types"
    reveal = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", cache, "-c",
                             "import zub\nreveal_type(zub.ZubFile)\nzub.no_such_name\n"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env, cwd=source,
                            timeout=600)
    check("a name the stubs lack is an error", reveal.returncode != 0
          and 'Module has no attribute "no_such_name"' in reveal.stdout, reveal.stdout[-2000:])
    check("ZubFile comes from the stubs", "zub.ZubFile" in reveal.stdout, reveal.stdout[-2000:])
    return runner.summary("python types")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
