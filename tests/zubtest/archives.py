"""Archives for the tests: headers and entries packed here byte by byte, and
whole archives written by the fixture tool mkzub (tests/tools/mkzub.cpp),
which takes the archive to write and a description of its entries on its
command line."""
import functools
import struct

from zubtest import programs

HEADER_SIZE = 34


def mkzub(tool, path, *items):
    """Writes the archive `path` with the built mkzub `tool` from the
    description `items` (numbers and paths given as text); returns the
    path as text."""
    programs.run(tool, [path] + list(items), stdout=None, stderr=None, check=True)
    return str(path)


def writer(tool):
    """mkzub with its tool bound: writer(tool)(path, *items)."""
    return functools.partial(mkzub, tool)


def crc16(data):
    """The entries' CRC-16: polynomial 0x8005, most significant bit first,
    starting at 0."""
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def header(name, method=0, original=0, compressed=None, key=0, crc=0, name_length=None,
           attributes=0x20, date_time=0):
    """The 34 header bytes; sizes are taken as signed 32-bit numbers, a name
    given as text is taken as Latin-1, and the name length byte is the
    name's unless `name_length` gives another."""
    name = name if isinstance(name, bytes) else name.encode("latin-1")
    length = len(name) if name_length is None else name_length
    compressed = original if compressed is None else compressed
    field = (name + bytes(12))[:12]
    return (b"ZUB" + struct.pack("<BiiBHIHB", method, original, compressed, key, attributes, date_time, crc,
                                 length) + field)


def stored(name, data, **kw):
    """A stored entry holding `data`, its CRC-16 and sizes its own unless
    `kw` gives others."""
    kw.setdefault("crc", crc16(data))
    return header(name, 0, kw.pop("original", len(data)), kw.pop("compressed", len(data)), **kw) + data


def lzw(name, stream, original, crc, key=0, compressed=None, **kw):
    """An LZW13 entry with the code stream `stream`, its compressed size the
    stream's unless given."""
    return header(name, 1, original, len(stream) if compressed is None else compressed, key, crc, **kw) + stream
