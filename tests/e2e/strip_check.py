#!/usr/bin/env python3
"""The seal of an ELF or a PE program covers what the loader maps: every
way a distribution strips a program keeps it running, a changed byte of
code or of constant data is still refused, and unzub-seal seals a changed
program again. A Windows program (unzub.exe, with the mingw-w64 strip and
objcopy) runs under wine.

  strip_check.py UNZUB UNZUB-SEAL STRIP OBJCOPY ARCHIVE
"""
import os
import shutil
import subprocess
import sys
import tempfile

from zubtest import cases as runner, elf, pe, programs
from zubtest.cases import check

# Each way of stripping: the commands, with {f} for the program file and
# {d} for a file beside it that gets the debug information.
STRIPS = [
    ("strip", [["{strip}", "{f}"]]),
    ("strip --strip-debug", [["{strip}", "--strip-debug", "{f}"]]),
    ("strip --strip-unneeded", [["{strip}", "--strip-unneeded", "{f}"]]),
    ("objcopy --add-gnu-debuglink", [["{objcopy}", "--only-keep-debug", "{f}", "{d}"],
                                     ["{objcopy}", "--add-gnu-debuglink={d}", "{f}"]]),
    # What debhelper's dh_strip does to a program (an ELF one).
    ("debhelper", [["{objcopy}", "--only-keep-debug", "--compress-debug-sections", "{f}", "{d}"],
                   ["{strip}", "--remove-section=.comment", "--remove-section=.note", "--strip-unneeded", "{f}"],
                   ["{objcopy}", "--add-gnu-debuglink={d}", "{f}"]]),
]


def runs(path, archive):
    proc = programs.run(path, ["-l", archive], stderr=subprocess.STDOUT, timeout=60)
    out = proc.stdout.decode("utf-8", "replace")
    return proc.returncode, out


def refused(path, archive):
    code, out = runs(path, archive)
    shown = programs.shown_path(path) if programs.windows(path) else path
    return code == 1 and f"{shown} has been tampered with" in out and "Filename" not in out, f"exit {code}: {out[-300:]}"


def changed(src, dst, offset):
    data = bytearray(open(src, "rb").read())
    data[offset] ^= 0x20
    with open(dst, "wb") as f:
        f.write(data)
    os.chmod(dst, 0o755)


def main():
    unzub, sealer, strip, objcopy, archive = sys.argv[1:6]
    image = open(unzub, "rb").read()
    is_pe = pe.is_pe(image)
    if not elf.is_elf(image) and not is_pe:
        runner.skip("neither an ELF nor a PE program")
    if not shutil.which(strip) or not shutil.which(objcopy):
        runner.skip(f"no {strip} or {objcopy}")
    # A Windows program keeps its ".exe": wine runs nothing else.
    suffix = ".exe" if programs.windows(unzub) else ""
    strips = [(name, steps) for name, steps in STRIPS if not (is_pe and name == "debhelper")]
    tmp = tempfile.mkdtemp(prefix="unzub-strip-")
    try:
        for name, steps in strips:
            runner.current = name
            f = os.path.join(tmp, name.replace(" ", "_").replace("-", "")) + suffix
            shutil.copy2(unzub, f)
            for step in steps:
                args = [a.format(f=f, d=f + ".debug", strip=strip, objcopy=objcopy) for a in step]
                done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                check(" ".join(args), done.returncode == 0, done.stdout)
            check("the file changed", open(f, "rb").read() != open(unzub, "rb").read())
            code, out = runs(f, archive)
            check("runs after stripping", code == 0 and "tampered" not in out and "Filename" in out,
                  f"exit {code}: {out[-300:]}")

        # On the stripped program: a changed byte of what the loader maps is
        # refused. The byte is taken from padding (the longest run of one
        # byte in the section), so that no changed code runs before the check.
        runner.current = "changed after stripping"
        stripped = os.path.join(tmp, "strip" + suffix)
        image = open(stripped, "rb").read()
        parts = pe.sections(image) if is_pe else elf.sections(image)
        constants = ".rdata" if is_pe else ".rodata"
        for section in (".text", constants, ".data"):
            if section not in parts:
                check(f"{section} found", False)
                continue
            at = elf.longest_run(image, *parts[section])
            path = os.path.join(tmp, f"changed{section}{suffix}")
            changed(stripped, path, at)
            ok, detail = refused(path, archive)
            check(f"a byte of {section} changed (offset {at}) is refused", ok, detail)
            if section == constants:
                # Sealing it again makes the changed program one that runs.
                # The sealing tool runs on the build machine, also in a cross build.
                done = subprocess.run([sealer, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                check("unzub-seal", done.returncode == 0, done.stdout)
                code, out = runs(path, archive)
                check("the changed program, sealed again, runs", code == 0 and "Filename" in out, out[-300:])
        # Changing bytes that nothing maps keeps the seal, as stripping does:
        # the section headers at the end of an ELF program, the symbol table
        # at the end of a PE program stripped of its debug information only.
        unmapped = os.path.join(tmp, "strip_stripdebug" + suffix) if is_pe else stripped
        path = os.path.join(tmp, "changed-unmapped" + suffix)
        changed(unmapped, path, os.path.getsize(unmapped) - 1)
        code, out = runs(path, archive)
        check("a changed byte that nothing maps keeps the seal", code == 0 and "Filename" in out, out[-300:])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return runner.summary("strip")


if __name__ == "__main__":
    sys.exit(main())
