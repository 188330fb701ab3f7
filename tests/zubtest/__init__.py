"""What the end-to-end scripts share: how a built program is run (programs),
archives written by hand or by the fixture tool mkzub (archives), snapshots
of folders and small file helpers (files), the checks and the runner of
a script's cases (cases), and the harness of the terminal scripts: a program
on a pseudo-terminal, its screen as pyte renders it (pty).

The scripts find this package through PYTHONPATH, which ctest sets to the
tests/ folder; by hand:

    PYTHONPATH=tests python3 tests/e2e/extract_e2e.py build/unzub build/tests/mkzub
"""
