import io
import os
from typing import IO, Any, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Member = Union[str, bytes, "ZubInfo"]

__version__: str
ZUB_STORED: int
ZUB_LZW13: int
RECORD_FORMAT: int
DIGESTS: Tuple[str, ...]

class BadZubFile(Exception):
    paths: List[str]
    problems: List[Tuple[str, str]]

class DamagedHeader(NamedTuple):
    offset: int
    reason: str

class ZubInfo:
    filename: str
    orig_filename: bytes
    file_size: int
    compress_size: int
    compress_type: int
    CRC: int
    date_time: Optional[Tuple[int, int, int, int, int, int]]
    dos_datetime: int
    attributes: int
    key: int
    header_offset: int
    name: str
    name_hex: str
    offset: int
    method: int
    method_name: str
    original_size: int
    compressed_size: int
    ratio: Optional[float]
    crc: str
    datetime: Optional[str]
    datetime_valid: bool
    def is_dir(self) -> bool: ...

class ZubExtFile(io.BufferedIOBase):
    name: str
    def read(self, size: Optional[int] = ...) -> bytes: ...
    def read1(self, size: int = ...) -> bytes: ...
    def readinto(self, buffer: bytearray | memoryview) -> int: ...  # type: ignore[override]
    def tell(self) -> int: ...

class ZubFile:
    filename: Optional[Union[str, bytes]]
    damaged_headers: List[DamagedHeader]
    def __init__(self, file: Union[_Path, IO[bytes]], mode: str = ...) -> None: ...
    def __enter__(self) -> "ZubFile": ...
    def __exit__(self, *exc: object) -> None: ...
    def close(self) -> None: ...
    def infolist(self) -> List[ZubInfo]: ...
    def namelist(self) -> List[str]: ...
    def getinfo(self, name: Union[str, bytes]) -> ZubInfo: ...
    def __iter__(self) -> Iterator[ZubInfo]: ...
    def __len__(self) -> int: ...
    def __contains__(self, name: object) -> bool: ...
    def read(self, member: _Member, errors: str = ...) -> bytes: ...
    def open(self, member: _Member, mode: str = ..., errors: str = ...) -> ZubExtFile: ...
    def test(self, workers: Optional[int] = ...) -> List[Tuple[ZubInfo, str]]: ...
    def testzip(self) -> Optional[str]: ...
    def records(self, test: bool = ..., hash: Union[str, Sequence[str]] = ...) -> List[Dict[str, Any]]: ...
    def extract(self, member: _Member, path: Optional[_Path] = ..., overwrite: bool = ...,
                errors: str = ...) -> str: ...
    def extractall(self, path: Optional[_Path] = ..., members: Optional[Sequence[_Member]] = ...,
                   overwrite: bool = ..., errors: str = ..., workers: Optional[int] = ...) -> List[str]: ...

def identify(file: Union[_Path, IO[bytes]]) -> str: ...
def is_zubfile(file: Union[_Path, IO[bytes]]) -> bool: ...
