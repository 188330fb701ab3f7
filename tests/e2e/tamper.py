#!/usr/bin/env python3
"""The self-check: a copy of the sealed program runs, a copy with any one byte
changed (at the start, in the middle, at the end, in the seal itself) is
refused with a line naming its program file and exit status 1. An ELF or
PE program's seal covers what the loader maps, so there the middle and the
end are taken from its code, its constant data and its headers (what lies
outside them, stripping may change: strip_check.py).

  tamper.py UNZUB
"""
import os
import shutil
import struct
import sys
import tempfile

from zubtest import elf, pe, programs


def run(path):
    proc = programs.run(path, timeout=30)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def padding_near_middle(image):
    """The middle of the longest run of zero bytes in the middle half of the
    file, or the file's middle byte when it has no run of 64 or more."""
    best, best_len = len(image) // 2, 0
    start = None
    lo, hi = len(image) // 4, 3 * len(image) // 4
    for i in range(lo, hi + 1):
        if i < hi and image[i] == 0:
            if start is None:
                start = i
        elif start is not None:
            if i - start > best_len:
                best, best_len = (start + i) // 2, i - start
            start = None
    return best if best_len >= 64 else len(image) // 2


def elf_offsets(image):
    """Padding in the code and in the constant data (the longest run of one
    byte there), and the alignment field of the GNU_STACK program header,
    which the loader does not act on."""
    parts = elf.sections(image)
    offsets = [elf.longest_run(image, *parts[name]) for name in (".text", ".rodata") if name in parts]
    wide = image[4] == 2
    order = ">" if image[5] == 2 else "<"
    phoff = struct.unpack_from(order + ("Q" if wide else "I"), image, 0x20 if wide else 0x1C)[0]
    entsize, count = struct.unpack_from(order + "HH", image, 0x36 if wide else 0x2A)
    for i in range(count):
        at = phoff + i * entsize
        if struct.unpack_from(order + "I", image, at)[0] == 0x6474E551:  # PT_GNU_STACK
            offsets.append(at + (48 if wide else 28))
    return offsets


def pe_offsets(image):
    """Padding in the code and in the constant data (the longest run of one
    byte there), a byte of the DOS stub's message and the .text section
    header's PointerToLinenumbers, neither of which the loader acts on."""
    parts = pe.sections(image)
    offsets = [elf.longest_run(image, *parts[name]) for name in (".text", ".rdata") if name in parts]
    stub = image.find(b"This program cannot be run")
    if stub >= 0:
        offsets.append(stub + 8)
    offsets.append(pe.section_headers(image)[".text"] + 28)
    return offsets


def main():
    unzub = sys.argv[1]
    image = open(unzub, "rb").read()
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        # A Windows program keeps its ".exe": Windows (and wine) run nothing
        # else.
        suffix = ".exe" if programs.windows(unzub) else ""
        shown = programs.shown_path if programs.windows(unzub) else (lambda p: p)
        intact = os.path.join(tmp, "intact" + suffix)
        shutil.copy2(unzub, intact)
        code, out = run(intact)
        # An intact copy gets past the check to the usage block.
        if code == 1 and "Syntax = " + shown(os.path.realpath(intact)) + " -(d/l)" in out and "tampered" not in out:
            passed += 1
        else:
            failed += 1
            print("FAIL: intact copy:", code, out)
        marker = bytes([0x7A, 0x75, 0x62, 0x2D, 0x73, 0x65, 0x61, 0x6C,
                        0xC3, 0x19, 0x5E, 0x02, 0xA7, 0x4B, 0xF0, 0x6D])
        seal = image.find(marker)
        # The seal's marker, its digest, its reserved bytes, a byte in the
        # middle part of the file and its last byte (section headers, which
        # nothing loads). The middle byte is taken from the padding nearest to
        # the middle (the longest run of zero bytes there): a changed byte of
        # code that runs before the check could do anything, hang included.
        if elf.is_elf(image):
            offsets = [seal, seal + 16, seal + 30] + elf_offsets(image)
        elif pe.is_pe(image):
            offsets = [seal, seal + 16, seal + 30] + pe_offsets(image)
        else:
            offsets = [seal, seal + 16, seal + 30, padding_near_middle(image), len(image) - 1]
        for offset in offsets:
            path = os.path.join(tmp, f"changed{offset}{suffix}")
            data = bytearray(image)
            data[offset] ^= 0x20
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o755)
            code, out = run(path)
            want = shown(os.path.realpath(path)) + " has been tampered with"
            if code == 1 and want in out and "Syntax" not in out:
                passed += 1
            else:
                failed += 1
                print(f"FAIL: byte {offset} changed: exit {code}\n{out}")
    print(f"tamper: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
