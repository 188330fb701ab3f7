"""The checks of an end-to-end script: every check counts, a failed one is
printed with the name of the test it belongs to, and the script ends with the
line "LABEL: N passed, M failed"."""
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
    print(f"{label}: {passed} passed, {failed} failed")
    return 1 if failed else 0
