"""ZUB archives, read the way zipfile and tarfile read theirs.

ZUB is a DOS-era archive format: 34-byte entry headers, each followed by
its data, stored as is (method 0, ZUB_STORED) or LZW-coded with 9 to 13 bit
codes (method 1, ZUB_LZW13), checked by a CRC-16. This module is a C++
extension over libzub, the library unzub and zubtool are built on, so every
entry gets the verdict those programs give it.

Reading
    with zub.ZubFile("GAMES.ZUB") as archive:   # a path or a binary file object
        for info in archive:                    # ZubInfo, in file order
            print(info.filename, info.file_size, info.date_time)
        data = archive.read("README.TXT")       # bytes; BadZubFile if damaged
        with archive.open("BIG.DAT") as stream: # decoded as it is read
            first = stream.read(65536)

    An archive is walked once, when it is opened. ZubInfo has zipfile's
    names (filename, file_size, compress_size, compress_type, CRC,
    date_time, header_offset) and those of zubtool's records (name, offset,
    method, original_size, crc, datetime, ...).

Testing
    archive.testzip() is None when every entry is sound and no damaged
    header ended the walk; archive.test() gives each entry its status word
    ("done", "CRC error", "damaged data", "data incomplete", "unknown
    method"); archive.records(hash="crc32,sha256") gives the records of
    zubtool test --json --hash, as dicts of the schema whose version is
    RECORD_FORMAT (DIGESTS names the digests). archive.damaged_headers
    lists the header that ended the walk early. identify() and
    is_zubfile() tell an archive from other bytes by its headers alone.

Damage
    read() and a stream raise BadZubFile("NAME: status") for an entry that
    is not sound; errors="keep" returns what decoded instead. Errors of the
    host are OSError with the system's errno and the file name.

Extracting
    archive.extractall("out") writes by unzub's rules: names that could
    leave the folder are passed over, each file reaches its name only
    whole, with the entry's time and attributes, links at the name are
    replaced and never followed, and the archive itself is never written.
    Existing files are kept unless overwrite=True; after damage BadZubFile
    is raised at the end with .paths and .problems (or, with
    errors="keep", the written paths are returned).

Writing
    zipfile's way, in mode "w", "x" or "a":

    with zub.ZubFile("NEW.ZUB", "w") as archive:      # or "x", or "a"
        archive.write("notes.txt")                   # as NOTES.TXT
        archive.writestr("README.TXT", b"...", method=zub.ZUB_STORED)
        with archive.open("DATA.BIN", "w") as out:
            out.write(b"...")

    Names are made 8.3 names (a-z upper-cased; any other name is refused),
    each entry is stored or LZW13-coded (ZUB_AUTO: the smaller), and an
    entry that cannot be written whole is cut back off, so an append never
    damages what was there.

Threads and processes
    The GIL is released while archives are opened, walked, decoded, tested
    and extracted, so threads decode in parallel; one ZubFile may be read
    from several threads. A ZubFile opened by path pickles by that path
    (multiprocessing, Dask).

__version__ is the project's version, as zubtool --version shows it.
python/README.md in the source has the whole account and the examples.
"""
import hashlib
import io
import os
import stat
import struct
import tempfile
import time
import zlib
from collections import namedtuple

from . import _zub
from ._zub import BadZubFile

__all__ = ["BadZubFile", "DamagedHeader", "ZubExtFile", "ZubFile", "ZubInfo", "ZubWriteFile", "identify",
           "is_zubfile", "ZUB_STORED", "ZUB_LZW13", "ZUB_AUTO", "RECORD_FORMAT", "DIGESTS", "__version__"]

# The project's version (zubtool --version shows the same).
__version__ = _zub.__version__

ZUB_STORED = 0
ZUB_LZW13 = 1
# For writing: LZW13 where that makes the entry smaller, else stored.
ZUB_AUTO = -1

# The attribute bits: read-only, and archive, which DOS gives every new file.
_READ_ONLY = 0x01
_ARCHIVE = 0x20

# The version of the records' fields, as zubtool's JSON records carry it in
# "format" (doc/zubtool-records.schema.json describes them).
RECORD_FORMAT = 2

# The digests records can carry, in the order of their fields, as zubtool's
# --hash names them.
DIGESTS = ("crc32", "md5", "sha1", "sha256")

# The header that ended the walk of an archive: where it stands and why it
# cannot be right.
DamagedHeader = namedtuple("DamagedHeader", "offset reason")
DamagedHeader.__doc__ = """The header that ended the walk of an archive early: its offset and the
reason it cannot be right (as zubtool's damaged-header records say it)."""
DamagedHeader.offset.__doc__ = "The offset of the damaged header in the archive."
DamagedHeader.reason.__doc__ = "Why the header cannot be right, such as 'name length 13 (at most 12).'"


class ZubInfo:
    """One entry of an archive, as its header stores it.

    The attributes of zipfile.ZipInfo (filename, file_size, compress_size,
    compress_type, CRC, date_time, header_offset) stay; the same values
    also have the names of zubtool's records: name, name_hex, offset,
    method, method_name, original_size, compressed_size, ratio, crc (four
    hexadecimal digits), datetime (ISO 8601 text or None) and
    datetime_valid."""

    __slots__ = {
        "filename": "The stored name, code page 437 as text, as unzub shows it.",
        "orig_filename": "The stored name's bytes.",
        "file_size": "The original size in bytes (OriginalSize).",
        "compress_size": "The size of the entry's data in the archive (CompressedSize).",
        "compress_type": "The method byte: ZUB_STORED (0), ZUB_LZW13 (1), or another value (unknown).",
        "CRC": "The stored CRC-16 of the original file, as a number.",
        "date_time": "(year, month, day, hour, minute, second), or None when the stored value names no "
                     "real moment.",
        "dos_datetime": "The stored date and time, MS-DOS packed.",
        "attributes": "The stored attribute bits: read-only 0x01, hidden 0x02, system 0x04, archive 0x20.",
        "key": "The key every LZW13 data byte is XORed with.",
        "header_offset": "The offset of the entry's header in the archive.",
        "_index": "The entry's place in the archive's list.",
        "_data_offset": "The offset of the entry's data.",
    }

    def __init__(self, filename="NONAME", date_time=(1980, 1, 1, 0, 0, 0)):
        """An entry to be written, as zipfile.ZipInfo(filename, date_time):
        ZubFile.writestr(info, data) and open(info, "w") take its filename
        (made an 8.3 name, a-z upper case), date_time, attributes
        (default 0x20, archive; 0x01 read-only), key and compress_type
        (ZUB_AUTO unless set)."""
        self.filename = filename
        self.orig_filename = filename.encode("utf-8") if isinstance(filename, str) else bytes(filename)
        self.date_time = tuple(date_time)
        self.dos_datetime = _pack_dos_time(self.date_time)
        self.file_size = self.compress_size = 0
        self.compress_type = ZUB_AUTO
        self.CRC = 0
        self.attributes = _ARCHIVE
        self.key = 0
        self.header_offset = 0
        self._index = -1
        self._data_offset = 0

    @classmethod
    def _from_fields(cls, fields, index):
        info = cls.__new__(cls)
        (info.filename, info.orig_filename, info.file_size, info.compress_size, info.compress_type, info.CRC,
         info.date_time, info.dos_datetime, info.attributes, info.key, info.header_offset,
         info._data_offset) = fields
        info._index = index
        return info

    # The records' names for the header's fields.
    name = property(lambda self: self.filename, doc="The name, code page 437 as text (filename).")
    name_hex = property(lambda self: self.orig_filename.hex(), doc="The stored name's bytes in hexadecimal.")
    offset = property(lambda self: self.header_offset, doc="The offset of the entry's header (header_offset).")
    method = property(lambda self: self.compress_type, doc="The method byte (compress_type).")
    original_size = property(lambda self: self.file_size, doc="The original size (file_size).")
    compressed_size = property(lambda self: self.compress_size, doc="The compressed size (compress_size).")
    crc = property(lambda self: f"{self.CRC:04X}", doc="The stored CRC-16 as four hexadecimal digits.")
    datetime_valid = property(lambda self: self.date_time is not None,
                              doc="Whether the stored date and time name a real moment.")

    @property
    def method_name(self):
        """NONE, LZW13, or the method byte in decimal."""
        return {ZUB_STORED: "NONE", ZUB_LZW13: "LZW13"}.get(self.compress_type, str(self.compress_type))

    @property
    def ratio(self):
        """The space saved, in per cent of the original size with one
        decimal (rounded half away from zero); None when the original size
        is 0 or less."""
        if self.file_size <= 0:
            return None
        saved = self.file_size - self.compress_size
        # Half a tenth away from zero, then the quotient toward zero.
        numerator = saved * 2000 + (-self.file_size if saved < 0 else self.file_size)
        tenths = abs(numerator) // (2 * self.file_size)
        return (-tenths if numerator < 0 else tenths) / 10

    @property
    def datetime(self):
        """The stored date and time as ISO 8601 text (local time, no zone);
        None when they name no real moment (dos_datetime keeps them)."""
        if self.date_time is None:
            return None
        return "%04d-%02d-%02dT%02d:%02d:%02d" % self.date_time

    def is_dir(self):
        """Always False: an archive holds files only."""
        return False

    def __repr__(self):
        return (f"<ZubInfo filename={self.filename!r} compress_type={self.compress_type} "
                f"file_size={self.file_size} compress_size={self.compress_size} header_offset={self.header_offset}>")


def _is_path(file):
    return isinstance(file, (str, bytes, os.PathLike))


class ZubExtFile(io.BufferedIOBase):
    """An entry's data, decoded as it is read, in the reading thread: memory
    stays bounded whatever the entry's size, and a stream opened before
    os.fork() reads on in the child. The read that reaches the end of a
    damaged entry's data (the one that would return its last bytes) raises
    BadZubFile naming the entry's status, as ZubFile.read does, unless the
    stream was opened with errors="keep"."""

    def __init__(self, archive, info, keep):
        super().__init__()
        self._stream = _zub.EntryStream(archive, info._index)
        self._keep = keep
        self.name = info.filename

    def readable(self):
        """Always True."""
        return True

    def read(self, size=-1):
        """Up to `size` decoded bytes (all that are left when `size` is
        negative or None); b"" at the end of the data."""
        if size is None:
            size = -1
        return self._stream.read(size, self._keep)

    def read1(self, size=-1):
        """As read, with a negative size meaning one buffer's worth."""
        return self.read(size if size is not None and size >= 0 else io.DEFAULT_BUFFER_SIZE)

    def readinto(self, buffer):
        """Reads into a writable buffer; the number of bytes read."""
        data = self.read(len(memoryview(buffer)))
        memoryview(buffer).cast("B")[:len(data)] = data
        return len(data)

    def tell(self):
        """The number of decoded bytes read so far."""
        return self._stream.position

    def close(self):
        """Ends the stream; later reads raise ValueError."""
        if not self.closed:
            self._stream.close()
        super().close()


class ZubFile:
    """An archive opened by path (str, bytes, os.PathLike) or over a binary
    file object, for reading (mode "r": the object needs read and seek) or
    writing, as zipfile.ZipFile opens its archives:

    - "w" makes a new archive, truncating a file that stands there;
    - "x" makes a new archive only where no file stands (FileExistsError);
    - "a" adds entries behind those of an archive, which must be sound
      from its first header to its end (BadZubFile otherwise: entries
      behind damage could not be reached), or makes one where none is.

    `method` is the default method of new entries (ZUB_AUTO: LZW13 where
    that makes the entry smaller, else stored; ZUB_STORED; ZUB_LZW13) and
    `key` (0 to 255) the XOR key of coded ones. The format has no
    directory: each entry goes out whole as it is added, and close()
    writes nothing more. An entry that cannot be written whole (a full
    disk, a write that fails) is taken back: the file is cut to where it
    was, so the entries before it, and in mode "a" the archive as it was,
    stay as they were. (Only a process killed outright while it writes an
    entry leaves that entry's first bytes behind the others: zubtool
    identify then calls the archive possibly damaged, and cutting the file
    back to the end of the last whole entry mends it.) Reading (read, open for "r", test, extract, ...)
    needs mode "r"; infolist and namelist show the written entries (in
    mode "a" after the ones there were)."""

    def __init__(self, file, mode="r", method=ZUB_AUTO, key=0):
        if mode not in ("r", "w", "x", "a"):
            raise ValueError("ZubFile requires mode 'r', 'w', 'x' or 'a'")
        self.mode = mode
        self._path = None
        self._file = None
        self._archive = None
        self._out = None
        self._owns_out = False
        self._writing = None
        self._closed = False
        self._method = _check_method(method)
        self._key = _check_key(key)
        self._infos = []
        self.damaged_headers = []
        if mode != "r":
            self._open_for_writing(file, mode)
            return
        if _is_path(file):
            self._path = os.fspath(file)
            self.filename = os.fsdecode(self._path)
            self._archive = _zub.Archive.open_path(os.fsencode(self._path))
        else:
            if not (hasattr(file, "read") and hasattr(file, "seek")):
                raise TypeError("ZubFile needs a path or a binary file object with read and seek")
            self.filename = getattr(file, "name", None)
            if not isinstance(self.filename, (str, bytes)):
                self.filename = None
            self._archive = _zub.Archive.open_object(file)
            self._file = file
        self._infos = [ZubInfo._from_fields(fields, i) for i, fields in enumerate(self._archive.entries())]
        damage = self._archive.damage
        self.damaged_headers = [] if damage is None else [DamagedHeader(*damage)]

    def _open_for_writing(self, file, mode):
        if _is_path(file):
            self._path = os.fspath(file)
            self.filename = os.fsdecode(self._path)
            if mode == "a":
                try:
                    out = open(self._path, "r+b")
                except FileNotFoundError:
                    out = open(self._path, "x+b")
            else:
                out = open(self._path, "wb" if mode == "w" else "xb")
            self._owns_out = True
        else:
            if not hasattr(file, "write"):
                raise TypeError("ZubFile needs a path or a binary file object with write")
            if mode == "a" and not (hasattr(file, "read") and hasattr(file, "seek")):
                raise TypeError("mode 'a' needs a binary file object with read, seek and write")
            out = file
            self.filename = getattr(file, "name", None)
            if not isinstance(self.filename, (str, bytes)):
                self.filename = None
        self._out = out
        try:
            if mode == "a":
                self._start_appending(out)
            else:
                # The archive starts where the object stands; a stream that
                # cannot tell counts from 0.
                self._start = _position(out)
                self._offset = 0
        except BaseException:
            if self._owns_out:
                out.close()
            raise

    def _start_appending(self, out):
        """Reads what the archive holds; its entries stay as they are."""
        self._start = 0
        size = out.seek(0, io.SEEK_END)
        if size > 0:
            out.seek(0)
            kind = _zub.Archive.identify(out)
            if kind != "archive":
                raise BadZubFile(f"{self.filename!r} is not a sound archive from its first header to its end "
                                 f"({kind}): entries added behind it could not be reached")
            archive = _zub.Archive.open_object(out)
            self._infos = [ZubInfo._from_fields(fields, i) for i, fields in enumerate(archive.entries())]
            for info in self._infos:
                info._index = -1  # listed only: reading needs mode "r"
        out.seek(size)
        self._offset = size

    # ---- the archive as a whole

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Gives the archive's file back; the ZubFile cannot be used after.
        In a writing mode an entry still open for writing is written first;
        nothing else is written (the format has no directory)."""
        if self._closed:
            return
        try:
            if self._writing is not None:
                self._writing.close()
            if self._out is not None:
                self._out.flush()
        finally:
            self._closed = True
            if self._owns_out and self._out is not None:
                self._out.close()
            self._out = None
            self._archive = None
            self._file = None

    def _open_archive(self):
        if self._closed:
            raise ValueError("Attempt to use a closed ZubFile")
        if self.mode != "r":
            raise ValueError("reading an archive requires mode 'r'")
        return self._archive

    def __reduce__(self):
        if self._path is None or self.mode != "r":
            raise TypeError("only a ZubFile opened for reading by path can be pickled")
        return (ZubFile, (self._path,))

    def __repr__(self):
        state = "closed" if self._closed else f"{len(self._infos)} entries"
        return f"<zub.ZubFile filename={self.filename!r} mode={self.mode!r} {state}>"

    # ---- writing

    def write(self, filename, arcname=None, method=None, key=None):
        """Puts the file `filename` into the archive, under its base name or
        `arcname` as an 8.3 name (a-z upper-cased; ValueError for a name
        that cannot be one, a folder, or a file over 2147483647 bytes),
        with its modification time as local time (none before 1980 or
        after 2107) and the read-only attribute when its owner may not
        write it. `method` and `key` default to the archive's."""
        st = os.stat(filename)
        if stat.S_ISDIR(st.st_mode):
            raise ValueError(f"{os.fsdecode(filename)!r} is a folder: an archive holds files only")
        if arcname is None:
            arcname = os.path.basename(os.fsdecode(os.fspath(filename)).rstrip("/" + os.sep))
        name = _entry_name(arcname)
        if st.st_size > _MAX_SIZE:
            raise ValueError(f"{os.fsdecode(filename)!r} is {st.st_size} bytes long; an entry holds at most "
                             f"{_MAX_SIZE}")
        self._check_writable()
        with open(filename, "rb") as source:
            data = source.read()
        attributes = _ARCHIVE | (0 if st.st_mode & stat.S_IWUSR else _READ_ONLY)
        dos = _pack_dos_time(time.localtime(st.st_mtime)[:6], strict=False)
        return self._add(name, data, method, key, dos, attributes)

    def writestr(self, name_or_info, data, method=None, key=None):
        """Puts `data` (bytes, or str as UTF-8) into the archive under the
        name (made an 8.3 name, a-z upper-cased) and the current local time,
        or under a ZubInfo's filename, date_time, attributes, key and
        compress_type. Returns the written entry's ZubInfo."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        if isinstance(name_or_info, ZubInfo):
            info = name_or_info
            name = _entry_name(info.filename)
            dos = _pack_dos_time(info.date_time)
            attributes = info.attributes
            key = info.key if key is None else key
            method = info.compress_type if method is None else method
        else:
            name = _entry_name(name_or_info)
            dos = _pack_dos_time(time.localtime()[:6], strict=False)
            attributes = _ARCHIVE
        self._check_writable()
        return self._add(name, data, method, key, dos, attributes)

    def _check_writable(self):
        if self._closed:
            raise ValueError("Attempt to write to ZUB archive that was already closed")
        if self.mode == "r":
            raise ValueError("write() requires mode 'w', 'x', or 'a'")
        if self._writing is not None:
            raise ValueError("Can't write to the ZUB archive while there is an open writing handle")

    def _add(self, name, data, method, key, dos, attributes):
        method = self._method if method is None else _check_method(method)
        key = self._key if key is None else _check_key(key)
        entry = _zub.make_entry(name, data, method, key, dos, attributes, self._offset)
        at = self._start + self._offset
        try:
            _write_all(self._out, entry)
            self._out.flush()
        except BaseException:
            # Taken back: the archive ends where it ended before.
            _cut_back(self._out, at)
            raise
        info = _info_from_header(entry, self._offset)
        if any(i.orig_filename == info.orig_filename for i in self._infos):
            import warnings
            warnings.warn(f"Duplicate name: {info.filename!r}", UserWarning, stacklevel=3)
        self._offset += len(entry)
        self._infos.append(info)
        return info

    # ---- entries

    def infolist(self):
        """Every entry's ZubInfo, in file order."""
        return list(self._infos)

    def namelist(self):
        """Every entry's name, in file order (a name may come more than once)."""
        return [i.filename for i in self._infos]

    def __iter__(self):
        return iter(list(self._infos))

    def __len__(self):
        return len(self._infos)

    def __contains__(self, name):
        """Whether an entry has that name (str as listed, or the stored
        bytes), or is that ZubInfo of this archive."""
        if isinstance(name, ZubInfo):
            return 0 <= name._index < len(self._infos) and self._infos[name._index] is name
        return any(info.filename == name or info.orig_filename == name for info in self._infos)

    def getinfo(self, name):
        """The first entry of that name (str as listed, or the stored bytes)."""
        for info in self._infos:
            if info.filename == name or info.orig_filename == name:
                return info
        raise KeyError(f"There is no item named {name!r} in the archive")

    def _info(self, member):
        if isinstance(member, ZubInfo):
            if not (0 <= member._index < len(self._infos)) or self._infos[member._index] is not member:
                # Another archive's info: the entry of the same name here.
                return self.getinfo(member.orig_filename)
            return member
        return self.getinfo(member)

    # ---- data

    def read(self, member, errors="strict"):
        """The entry's bytes, decoded straight into one bytes object of the
        entry's size (no copy after the decode). A damaged entry raises
        BadZubFile naming its status, unless errors="keep" returns what
        decoded."""
        keep = _errors(errors)
        info = self._info(member)
        data, word = self._open_archive().decode(info._index, True)
        if word != "done" and not keep:
            raise BadZubFile(f"{info.filename}: {word}")
        return data

    def open(self, member, mode="r", errors="strict"):
        """A binary stream that decodes the entry as it is read (mode "r"),
        or (mode "w", in a writing mode of the archive) a writable stream
        whose bytes become the entry `member` (a name or a ZubInfo, as for
        writestr) when it is closed; no other entry can be written while it
        is open."""
        if mode == "w":
            self._check_writable()
            if isinstance(member, ZubInfo):
                _entry_name(member.filename)
            else:
                _entry_name(member)
            self._writing = ZubWriteFile(self, member)
            return self._writing
        if mode != "r":
            raise ValueError("open() requires mode 'r' or 'w'")
        keep = _errors(errors)
        return ZubExtFile(self._open_archive(), self._info(member), keep)

    def test(self, workers=None):
        """[(info, status)] for every entry: the status words of zubtool test
        ("done", "CRC error", "damaged data", "data incomplete", "unknown
        method"); a stored entry's CRC-16 is checked too. The entries are
        decoded on `workers` threads (None: one per processor the process may
        use; 1: one after the other), without the GIL; the list is the same
        whatever their number."""
        archive = self._open_archive()
        words = archive.test([info._index for info in self._infos], _workers(workers))
        return list(zip(self._infos, words))

    def testzip(self):
        """The name of the first entry that is not sound; where every entry
        is sound but a damaged header ended the walk (entries after it may be
        lost), "damaged header at offset N", which no entry's name can be
        (names have at most 12 characters); None only for an archive found
        sound throughout, so that `if zf.testzip() is None:` means sound."""
        archive = self._open_archive()
        for info in self._infos:
            if archive.decode(info._index, False)[1] != "done":
                return info.filename
        for damage in self.damaged_headers:
            return f"damaged header at offset {damage.offset}"
        return None

    def records(self, test=True, hash=()):
        """The archive's records, as zubtool's JSON records (format
        RECORD_FORMAT, doc/zubtool-records.schema.json): one dict of type
        "entry" per entry, a "damaged_header" one where a damaged header
        ended the walk, and last one of type "archive". With `test` each
        entry is decoded and gets "status" and "sound" as zubtool test gives
        them; `hash` names digests of DIGESTS that each entry's decoded bytes
        get (None for an entry of an unknown method), which decodes the
        entries too. The archive's path is the one it was opened by ("" for
        a file object without a name)."""
        kinds = _digest_list(hash)
        archive = self._open_archive()
        where = _path_fields(self._path if self._path is not None else self.filename)
        # What each header shows to be wrong, by the rule zubtool lists them by.
        every_problems = archive.problems()
        decode = test or bool(kinds)
        out = []
        with_problems = not_sound = 0
        for info, problems in zip(self._infos, every_problems):
            record = {"type": "entry", "format": RECORD_FORMAT, **where, "offset": info.offset, "name": info.name,
                      "name_hex": info.name_hex, "method": info.method, "method_name": info.method_name,
                      "original_size": info.original_size, "compressed_size": info.compressed_size,
                      "ratio": info.ratio, "crc": info.crc, "key": info.key, "attributes": info.attributes,
                      "dos_datetime": info.dos_datetime, "datetime": info.datetime,
                      "datetime_valid": info.datetime_valid, "problems": problems}
            if decode:
                data, word = archive.decode(info._index, bool(kinds))
                record["status"] = word
                record["sound"] = word == "done"
                known = info.method in (ZUB_STORED, ZUB_LZW13)
                for kind in kinds:
                    record[kind] = _digest(kind, data) if known else None
                not_sound += word != "done"
            with_problems += bool(problems)
            out.append(record)
        for damage in self.damaged_headers:
            out.append({"type": "damaged_header", "format": RECORD_FORMAT, **where, "offset": damage.offset,
                        "reason": damage.reason})
        summary = {"type": "archive", "format": RECORD_FORMAT, **where, "entries": len(self._infos),
                   "entries_with_problems": with_problems}
        if decode:
            summary["not_sound"] = not_sound
        summary["walk_clean"] = not self.damaged_headers
        for damage in self.damaged_headers:
            summary["damaged_offset"] = damage.offset
        if decode:
            summary["sound"] = not_sound == 0 and not self.damaged_headers
        out.append(summary)
        return out

    # ---- extraction

    def extract(self, member, path=None, overwrite=False, errors="strict"):
        """Writes one entry into the folder `path` (the current one when
        None); returns the written path. Raises BadZubFile for a name that
        cannot be a file name there, for the archive itself as the output, for
        an unknown method and (once the file is written) for damaged data,
        a stored entry's CRC-16 included, unless errors="keep";
        FileExistsError when something stands at the name and overwrite is
        false, also something that came there while the entry was written.

        The file reaches its name only whole. When it cannot be completed
        (a read of the archive that fails, a full disk, a file size limit,
        the process ended by a signal) nothing of it is left: what stood at
        the name stays byte for byte, and where nothing stood nothing is
        there, nor a temporary name. A failure is raised as the OSError of
        the system's own error (ENOSPC, EFBIG, EPERM for a refused rename,
        EACCES for a file the user may not replace) with the path. The
        archive, known by its open file (the path it was opened by, or a
        file object's fileno()), is never written. A file that stands at
        its name is never written again: a program that holds it open keeps
        its bytes."""
        keep = _errors(errors)
        info = self._info(member)
        archive = self._open_archive()
        _make_folder(path)
        (_, outcome, word, written), = archive.extract([info._index], _folder(path), overwrite)
        if outcome == "written":
            if word != "done" and not keep:
                raise BadZubFile(f"{info.filename}: {word}")
            return os.fsdecode(written)
        if outcome == "exists":
            raise FileExistsError(17, "an entry is not written over an existing file without overwrite=True",
                                  os.fsdecode(written))
        if outcome == "bad name":
            raise BadZubFile(f"{info.filename!r}: the name cannot be written as a file")
        if outcome == "is the archive":
            raise BadZubFile(f"{info.filename}: the output path is the archive itself")
        raise BadZubFile(f"{info.filename}: {word}")

    def extractall(self, path=None, members=None, overwrite=False, errors="strict", workers=None):
        """Writes the entries (all, or `members`) into the folder `path`;
        returns the written paths. An entry that would replace an existing
        file is left out unless overwrite=True (the existing file is kept).
        Entries whose names cannot be file names or whose output would be the
        archive itself are passed over, as unzub passes them over. When any
        entry was damaged or passed over, or (extracting every entry) a
        damaged header ended the archive early, BadZubFile is raised after
        the others are written (its `paths` holds the written ones,
        `problems` pairs of name and what was wrong, the name None for the
        header), unless errors="keep". What is left where when a file cannot
        be completed is as for extract(): the files before it stay written,
        and OSError is raised.

        Extractions in several threads run at the same time (the GIL is
        released meanwhile), also into one folder: each then sees the
        other's files as files that stood there (kept, or with
        overwrite=True replaced), and each name ends up with one whole
        file. The umask is read once per call, without changing it; nothing
        process-wide (working folder, umask, signal handlers) is changed.

        The entries are decoded on `workers` threads (None: one per processor
        the process may use; 1: one after the other): entries whose names may
        be one file are written one after the other in archive order, so the
        files, the paths returned and what is raised are those of workers=1;
        only when an OSError ends the extraction may entries after the failed
        one stand written as well."""
        keep = _errors(errors)
        infos = self._infos if members is None else [self._info(m) for m in members]
        archive = self._open_archive()
        _make_folder(path)
        rows = archive.extract([i._index for i in infos], _folder(path), overwrite, _workers(workers))
        paths = []
        problems = []
        for (index, outcome, word, written) in rows:
            name = self._infos[index].filename
            if outcome == "written":
                paths.append(os.fsdecode(written))
                if word != "done":
                    problems.append((name, word))
            elif outcome != "exists":
                problems.append((name, outcome if outcome != "unknown method" else word))
        if members is None:
            problems += [(None, f"damaged header at offset {d.offset}: {d.reason}") for d in self.damaged_headers]
        if problems and not keep:
            error = BadZubFile("; ".join(w if n is None else f"{n}: {w}" for n, w in problems))
            error.paths = paths
            error.problems = problems
            raise error
        return paths


class ZubWriteFile(io.BufferedIOBase):
    """An entry being written (ZubFile.open(name, "w")): its bytes gather
    (in memory up to 16 MiB, then in a temporary file) and become the entry
    when the stream is closed."""

    def __init__(self, archive, member):
        super().__init__()
        self._archive = archive
        self._member = member
        self._spool = tempfile.SpooledTemporaryFile(max_size=16 << 20)
        self._size = 0
        self.name = member.filename if isinstance(member, ZubInfo) else member

    def writable(self):
        """True: the stream takes bytes."""
        return True

    def write(self, data):
        """Adds `data` (a bytes-like object) to the entry; returns its
        length. ValueError once the entry would pass 2147483647 bytes."""
        if self.closed:
            raise ValueError("write to closed file")
        data = memoryview(data).cast("B")
        if self._size + len(data) > _MAX_SIZE:
            raise ValueError(f"an entry holds at most {_MAX_SIZE} bytes")
        self._spool.write(data)
        self._size += len(data)
        return len(data)

    def tell(self):
        """The bytes written so far."""
        return self._size

    def close(self):
        """Writes the entry into the archive (once; later calls do nothing)."""
        if self.closed:
            return
        archive = self._archive
        try:
            self._spool.seek(0)
            data = self._spool.read()
            self._spool.close()
            archive._writing = None
            archive.writestr(self._member, data)
        finally:
            archive._writing = None
            super().close()


# The largest size of an entry and of an archive: sizes and offsets are
# signed 32-bit numbers.
_MAX_SIZE = 0x7FFFFFFF


def _check_method(method):
    if method not in (ZUB_AUTO, ZUB_STORED, ZUB_LZW13):
        raise ValueError("method must be ZUB_AUTO, ZUB_STORED or ZUB_LZW13")
    return method


def _check_key(key):
    if not isinstance(key, int) or not 0 <= key <= 255:
        raise ValueError("key must be an integer from 0 to 255")
    return key


def _entry_name(name):
    """The entry name (code page 437 bytes) for a name given as text; a
    name with a folder part, or that is no 8.3 name, raises ValueError."""
    if isinstance(name, bytes):
        name = name.decode("utf-8")
    if not isinstance(name, str):
        raise TypeError("an entry name is a str")
    return _zub.entry_name(name)


def _pack_dos_time(date_time, strict=True):
    """The packed MS-DOS date and time of (year, month, day, hour, minute,
    second), seconds rounded down to an even number. A time the form
    cannot hold (before 1980, after 2107) raises ValueError, or with
    strict=False gives 0, no time."""
    year, month, day, hour, minute, second = date_time
    if not 1980 <= year <= 2107:
        if not strict:
            return 0
        raise ValueError("the archive's dates run from 1980 to 2107")
    if not (1 <= month <= 12 and 1 <= day <= 31 and 0 <= hour <= 23 and 0 <= minute <= 59 and 0 <= second <= 61):
        raise ValueError(f"{date_time!r} is no date and time")
    second = min(second, 59)
    return ((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second // 2)


def _unpack_dos_time(packed):
    date, time_word = packed >> 16, packed & 0xFFFF
    fields = (1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time_word >> 11, (time_word >> 5) & 0x3F,
              (time_word & 0x1F) * 2)
    try:
        import datetime
        datetime.datetime(*fields)
    except ValueError:
        return None
    return None if fields[5] > 58 else fields


def _info_from_header(entry, offset):
    """The ZubInfo of an entry just written (its header's 34 bytes first)."""
    method = entry[3]
    original, compressed = struct.unpack_from("<ii", entry, 4)
    key = entry[12]
    attributes, packed, crc = struct.unpack_from("<HIH", entry, 13)
    raw = bytes(entry[22:22 + entry[21]])
    name = "".join(_CP437[b] for b in raw)
    return ZubInfo._from_fields((name, raw, original, compressed, method, crc, _unpack_dos_time(packed), packed,
                                 attributes, key, offset, offset + 34), -1)


# The glyphs of code page 437's upper half, for the names of written
# entries as the listing shows them (the lower half is ASCII in names).
_CP437 = [chr(b) for b in range(128)] + list(
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0")


def _position(out):
    try:
        return out.tell()
    except (OSError, AttributeError, io.UnsupportedOperation):
        return 0


def _write_all(out, data):
    view = memoryview(data)
    while view:
        written = out.write(view)
        if written is None:
            written = len(view)
        view = view[written:]


def _cut_back(out, at):
    """After a failed write: the file cut back to `at`, where the entry
    began (as far as the object lets itself be cut)."""
    try:
        out.seek(at)
        out.truncate(at)
        out.flush()
    except (OSError, AttributeError, io.UnsupportedOperation, ValueError):
        pass


def _digest_list(names):
    """The digests of `names` (a comma-separated text or a sequence), in the
    order of DIGESTS."""
    if isinstance(names, str):
        names = names.split(",") if names else []
    names = list(names)
    for name in names:
        if name not in DIGESTS or names.count(name) > 1:
            raise ValueError(f"digests are a list of {', '.join(DIGESTS)}, each once, not {name!r}")
    return [d for d in DIGESTS if d in names]


def _digest(kind, data):
    if kind == "crc32":
        return f"{zlib.crc32(data):08x}"
    return hashlib.new(kind, data).hexdigest()


def _path_fields(path):
    """The record fields naming an archive: "archive", its path as text
    (bytes that are no UTF-8 as U+FFFD), and "path_hex", its exact bytes,
    where they are no UTF-8."""
    if path is None:
        return {"archive": ""}
    raw = os.fsencode(path)
    try:
        return {"archive": raw.decode("utf-8")}
    except UnicodeDecodeError:
        return {"archive": raw.decode("utf-8", "replace"), "path_hex": raw.hex()}


def _workers(workers):
    """The threads of workers=: None for the native default (one per usable
    processor), else a positive int."""
    if workers is None:
        return None
    if isinstance(workers, bool) or not isinstance(workers, int):
        raise TypeError(f"workers must be an int or None, not {type(workers).__name__}")
    if workers < 1:
        raise ValueError("workers must be at least 1")
    return workers


def _errors(errors):
    if errors not in ("strict", "keep"):
        raise ValueError("errors must be 'strict' or 'keep'")
    return errors == "keep"


def _folder(path):
    return b"" if path is None else os.fsencode(path)


def _make_folder(path):
    """A destination that is missing is made, with the folders above it, as
    zipfile and zubtool extract make it."""
    if path is not None and os.fsencode(path) != b"" and not os.path.lexists(path):
        try:
            os.makedirs(path)
        except FileExistsError:
            pass  # made meanwhile: the extraction looks at what stands there


def identify(file):
    """What `file` (a path or a binary file object, left at its position) is
    by its headers alone, as zubtool identify says: "archive" (plausible
    headers from the start to the end exactly), "possibly-damaged" (a
    plausible first header, then something else) or "not-archive". Raises
    OSError when it cannot be read."""
    return _zub.Archive.identify(file)


def is_zubfile(file):
    """True when `file` (a path or a binary file object) is taken for an
    archive by zubtool identify, sound or possibly damaged; False for
    "not-archive" and for a file that cannot be read. (The format has no
    signature: ZubFile also opens files that identify calls no archive, such
    as one whose names cannot be written.)"""
    try:
        return identify(file) != "not-archive"
    except OSError:
        return False
