# SPDX-License-Identifier: MIT
# Types of the quorvin package (its documentation is in __init__.py).
import enum
import io
import os
from typing import IO, Any, Literal, NamedTuple, Union, overload

# The buffer-protocol type of the stubs that type checkers carry; read by
# checkers only, never imported.
from _typeshed import ReadableBuffer as Buffer

from ._quorvin import Compressor as Compressor
from ._quorvin import CorruptError as CorruptError
from ._quorvin import Decompressor as Decompressor
from ._quorvin import Error as Error
from ._quorvin import TrailingDataError as TrailingDataError
from ._quorvin import TruncatedError as TruncatedError

__version__: str

class Method(enum.IntEnum):
    LZH = 1
    LZARI = 2
    LZW = 3
    @property
    def suffix(self) -> str: ...
    @property
    def summary(self) -> str: ...
    @property
    def detects(self) -> str: ...
    @property
    def marks_end(self) -> bool: ...
    @property
    def max_input(self) -> int: ...
    @property
    def identified(self) -> bool: ...
    @property
    def proves_end(self) -> bool: ...

LZH: Literal[Method.LZH]
LZARI: Literal[Method.LZARI]
LZW: Literal[Method.LZW]

MethodLike = Union[Method, int, str]
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_BinaryMode = Literal["", "r", "rb", "w", "wb", "x", "xb"]
_TextMode = Literal["rt", "wt", "xt"]

def compress(data: Buffer, method: MethodLike = ..., *, threads: int = 1) -> bytes: ...
def decompress(data: Buffer, method: MethodLike = ..., *, max_length: int = -1) -> bytes: ...
class Identification(NamedTuple):
    method: str | None
    proof: str | None
    evidence: str

@overload
def identify(data: Buffer, *, evidence: Literal[False] = False) -> str | None: ...
@overload
def identify(data: Buffer, *, evidence: Literal[True]) -> Identification: ...

class Hit:
    offset: int
    end: int
    method: str
    expanded_size: int
    weak: bool
    end_min: int
    end_max: int
    later_start: bool
    end_rule: str
    def __init__(self, image: Buffer, offset: int, end: int, method: str, expanded_size: int, weak: bool,
                 end_min: int, end_max: int, later_start: bool = False, end_rule: str = "marked") -> None: ...
    def data(self) -> bytes: ...
    def expand(self) -> bytes: ...

def scan(data: Buffer | str | os.PathLike[str], methods: list[MethodLike] | None = None, threads: int = 0,
         weak: bool = False) -> list[Hit]: ...

class QuorvinFile(io.BufferedIOBase, IO[bytes]):
    def __init__(self, filename: _Path | IO[bytes], mode: _BinaryMode = "r", *,
                 method: MethodLike | None = None, threads: int = 1, size: int | None = None) -> None: ...
    def __enter__(self) -> QuorvinFile: ...
    @property
    def mode(self) -> str: ...
    @property
    def name(self) -> Any: ...  # str, bytes or None: the name of the file object
    def peek(self, n: int = 0) -> bytes: ...
    def read(self, size: int | None = -1) -> bytes: ...
    def read1(self, size: int = -1) -> bytes: ...
    def readinto(self, b: Buffer) -> int: ...
    def readline(self, size: int | None = -1) -> bytes: ...
    def readlines(self, hint: int = -1) -> list[bytes]: ...
    def seek(self, offset: int, whence: int = 0) -> int: ...
    def tell(self) -> int: ...
    def write(self, data: Buffer) -> int: ...

@overload
def open(filename: _Path | IO[bytes], mode: _BinaryMode = "rb", method: MethodLike | None = None, *,
         threads: int = 1, size: int | None = None, encoding: None = None, errors: None = None,
         newline: None = None) -> QuorvinFile: ...
@overload
def open(filename: _Path | IO[bytes], mode: _TextMode, method: MethodLike | None = None, *,
         threads: int = 1, size: int | None = None, encoding: str | None = None, errors: str | None = None,
         newline: str | None = None) -> io.TextIOWrapper: ...
