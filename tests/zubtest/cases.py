"""The checks and the runner of an end-to-end script's cases: every check
counts, a failed one is printed with the name of the case it belongs to, and
the script ends with the line "LABEL: N passed, M failed"."""
import concurrent.futures
import os
import sys
import traceback

passed = 0
failed = 0
current = ""


def check(what, ok, detail=""):
    """Counts one check; prints it when it failed. Returns `ok`."""
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {current}: {what}" + (f"\n    {detail}" if detail else ""))
    return ok


def run(label, tests, call):
    """Runs `call(test)` for each (name, test); a test that raises counts as
    a failed check. Prints the summary and returns the exit status."""
    global current
    for name, test in tests:
        current = name
        try:
            call(test)
        except Exception:
            check("raised", False, traceback.format_exc())
    return summary(label)


def summary(label):
    """Prints "LABEL: N passed, M failed"; returns the exit status."""
    print(f"{label}: {passed} passed, {failed} failed")
    return 1 if failed else 0


def tests_of(namespace, keep_prefix=False):
    """Every function named test_* in `namespace` (a script's globals()),
    as (name, function) sorted by name; the name without "test_" unless
    `keep_prefix`."""
    return [(name if keep_prefix else name[5:], value) for name, value in sorted(namespace.items())
            if name.startswith("test_") and callable(value)]


def skip(reason):
    """Ends the script as skipped (status 77, which ctest is told about),
    saying why."""
    print(f"SKIPPED: {reason}")
    sys.exit(77)


def word_option(args):
    """Takes "-k WORD" out of the list `args`; returns [WORD], or [] without
    one."""
    if "-k" not in args:
        return []
    i = args.index("-k")
    words = [args[i + 1]]
    del args[i:i + 2]
    return words


def usable_cpus():
    """How many CPUs this process may run on: its affinity mask where the
    host has one (a container or taskset may give it fewer than the
    machine's), else the machine's count."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 2


def run_pool(label, cases, run_case, most):
    """Runs `run_case(case)` for every case on up to `most` threads, never
    more than the CPUs this process may use; each returns its list of
    faults, printed as they come in case order. A case with a fault fails.
    Prints "LABEL: N passed, M failed" and returns the exit status."""
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(most, usable_cpus())) as pool:
        for faults in pool.map(run_case, cases):
            if faults:
                failures += 1
                for f in faults:
                    print(f)
    print(f"{label}: {len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0
