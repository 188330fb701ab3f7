"""Reads what the end-to-end scripts need of an ELF program file, on their
own (not by the program's code): its sections and its PT_LOAD segments."""
import struct


def is_elf(image):
    return image[:4] == b"\x7fELF"


def _layout(image):
    wide = image[4] == 2
    order = ">" if image[5] == 2 else "<"
    return wide, order


def loads(image):
    """The file bytes of every PT_LOAD segment, as (from, to)."""
    wide, order = _layout(image)
    if wide:
        phoff, = struct.unpack_from(order + "Q", image, 0x20)
        entsize, count = struct.unpack_from(order + "HH", image, 0x36)
    else:
        phoff, = struct.unpack_from(order + "I", image, 0x1C)
        entsize, count = struct.unpack_from(order + "HH", image, 0x2A)
    out = []
    for i in range(count):
        at = phoff + i * entsize
        if wide:
            ptype, _, offset, _, _, filesz = struct.unpack_from(order + "IIQQQQ", image, at)
        else:
            ptype, offset, _, _, filesz = struct.unpack_from(order + "IIIII", image, at)
        if ptype == 1:
            out.append((offset, offset + filesz))
    return out


def sections(image):
    """Every section with file bytes, by name: (from, to)."""
    wide, order = _layout(image)
    if wide:
        shoff, = struct.unpack_from(order + "Q", image, 0x28)
        entsize, count, names = struct.unpack_from(order + "HHH", image, 0x3A)
        fmt = order + "IIQQQQ"
    else:
        shoff, = struct.unpack_from(order + "I", image, 0x20)
        entsize, count, names = struct.unpack_from(order + "HHH", image, 0x2E)
        fmt = order + "IIIIII"
    headers = [struct.unpack_from(fmt, image, shoff + i * entsize) for i in range(count)]
    # name, type, flags, addr, offset, size
    table = headers[names][4]
    out = {}
    for name, stype, _, _, offset, size in headers:
        if stype == 8:  # SHT_NOBITS
            continue
        end = image.index(b"\0", table + name)
        out[image[table + name:end].decode()] = (offset, offset + size)
    return out


def longest_run(image, start, end):
    """The middle of the longest run of one repeated byte in image[start:end]
    (padding between functions, or between constants)."""
    best, best_len = (start + end) // 2, 0
    i = start
    while i < end:
        j = i
        while j < end and image[j] == image[i]:
            j += 1
        if j - i > best_len:
            best, best_len = (i + j) // 2, j - i
        i = j
    return best
