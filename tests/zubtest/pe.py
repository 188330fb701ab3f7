"""Reads what the end-to-end scripts need of a PE program file (unzub.exe),
on their own (not by the program's code): its sections."""
import struct


def is_pe(image):
    if image[:2] != b"MZ" or len(image) < 0x40:
        return False
    pe, = struct.unpack_from("<I", image, 0x3C)
    return image[pe:pe + 4] == b"PE\0\0"


def _headers(image):
    pe, = struct.unpack_from("<I", image, 0x3C)
    count, = struct.unpack_from("<H", image, pe + 6)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    return pe, count, pe + 24 + optional_size


def section_headers(image):
    """Every section header's offset, by the section's name as it stands in
    the header (long names, "/N", are left as they are)."""
    _, count, table = _headers(image)
    out = {}
    for i in range(count):
        at = table + 40 * i
        out[image[at:at + 8].rstrip(b"\0").decode("latin-1")] = at
    return out


def sections(image):
    """Every section with raw data, by name: the file bytes that the loader
    maps, (from, to); the padding to the file alignment after them is left
    out."""
    out = {}
    for name, at in section_headers(image).items():
        virtual, = struct.unpack_from("<I", image, at + 8)
        size, offset = struct.unpack_from("<II", image, at + 16)
        size = min(size, virtual) if virtual else size
        if size:
            out[name] = (offset, offset + size)
    return out
