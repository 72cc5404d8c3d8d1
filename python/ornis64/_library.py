# SPDX-License-Identifier: LGPL-2.1-or-later
"""Finding and loading libornis64, and the ctypes signatures of its functions.

The library is looked for in this order: the file named by
``$ORNIS64_LIBRARY``; a copy next to the package (``ornis64/libornis64.so.1``)
or the location recorded when the package was installed with CMake; the
system's dynamic loader (``libornis64.so.1``).

The library is loaded with :class:`ctypes.CDLL`, so every call releases the
GIL while it runs: other Python threads keep going during a blocking wait.
"""

from __future__ import annotations

import ctypes
import os
import threading
from ctypes import POINTER, c_char_p, c_int32, c_uint8, c_uint16, c_uint32, c_void_p
from pathlib import Path

LIBRARY_FILE = "libornis64.so.1"

# FIFO capacity handed to the library before the first open: room for about
# a second of the fastest camera's frames, so that a consumer that pauses
# briefly loses nothing.
PIPE_BYTES = 16 * 1024 * 1024
# Transfer length the library starts with; opening a camera replaces it with
# the camera's frame length.
INITIAL_PACKET_BYTES = 4096


class LibraryNotFoundError(OSError):
    """libornis64 could not be loaded from any of the places searched."""


def _installed_location() -> Path | None:
    """The library path that a CMake install recorded next to the package."""
    try:
        from . import _install_location  # written by the install step only
    except ImportError:
        return None
    return (Path(__file__).parent / _install_location.LIBRARY).resolve()


def candidates() -> list[str]:
    """Places to load the library from, in the order they are tried."""
    places: list[str] = []
    explicit = os.environ.get("ORNIS64_LIBRARY")
    if explicit:
        # An explicit choice is the only one: falling back to another copy
        # would hide a mistake in the variable.
        return [explicit]
    beside = Path(__file__).parent / LIBRARY_FILE
    if beside.exists():
        places.append(str(beside))
    installed = _installed_location()
    if installed is not None and installed.exists():
        places.append(str(installed))
    places.append(LIBRARY_FILE)
    return places


# (name, result type, argument types) of every function the package calls.
_SIGNATURES: list[tuple[str, object, list[object]]] = [
    ("ls_libversion", c_uint16, []),
    ("ls_initialize", None, [c_int32, c_int32]),
    ("ls_geterrorstring", c_char_p, [c_int32]),
    ("ls_enumdevices", c_int32, []),
    ("ls_devicecount", c_uint8, []),
    ("ls_currentdeviceindex", c_int32, []),
    ("ls_getvendorname", c_char_p, [c_int32]),
    ("ls_getproductname", c_char_p, [c_int32]),
    ("ls_getserialnumber", c_char_p, [c_int32]),
    ("ls_getmcu1version", c_uint16, [c_int32]),
    ("ls_opendevicebyindex", c_int32, [c_int32]),
    ("ls_opendevicebyserial", c_int32, [c_char_p]),
    ("ls_closedevice", c_int32, []),
    ("ls_getpipe", c_int32, [c_void_p, c_int32]),
    ("ls_waitforpipe", c_int32, [c_int32]),
    ("ls_getfps", c_uint32, []),
    ("ls_setpacketlength", c_int32, [c_int32]),
    ("ls_setmode", c_int32, [c_uint8, c_uint32]),
    ("ls_getmode", c_int32, [POINTER(c_uint8), c_uint32]),
    ("ls_setstate", c_int32, [c_uint8, c_uint32]),
    ("ls_getstate", c_int32, [POINTER(c_uint8), c_uint32]),
    ("ls_setinttime", c_int32, [c_uint32, c_uint32]),
    ("ls_getinttime", c_int32, [POINTER(c_uint32), c_uint32]),
    ("ls_getpacketlength", c_int32, [POINTER(c_int32), c_uint32]),
    ("ls_getmcu2version", c_int32, [POINTER(c_uint16), c_uint32]),
    ("ls_savesettings", c_int32, [c_uint32]),
    ("ls_resetfifo", c_int32, [c_uint32]),
    ("ls_ep6stat", c_int32, [POINTER(c_uint8), c_uint32]),
    ("ls_setadcconfig", c_int32, [c_uint16, c_uint32]),
    ("ls_getadcconfig", c_int32, [POINTER(c_uint16), c_uint32]),
    ("ls_setadcpga1", c_int32, [c_uint16, c_uint32]),
    ("ls_getadcpga1", c_int32, [POINTER(c_uint16), c_uint32]),
    ("ls_setadcoffset1", c_int32, [c_uint16, c_uint32]),
    ("ls_getadcoffset1", c_int32, [POINTER(c_uint16), c_uint32]),
    ("ls_readi2c", c_int32,
     [c_uint8, POINTER(c_uint8), POINTER(c_uint16), POINTER(c_uint8), c_uint32]),
    ("ls_writei2c", c_int32,
     [c_uint8, POINTER(c_uint8), c_uint16, POINTER(c_uint8), c_uint32]),
    ("ls_geti2cstring", c_char_p, [c_uint8]),
    ("ls_getsensortype", c_int32, [POINTER(c_uint16), POINTER(c_uint16), c_uint32]),
    ("ls_getsensorname", c_char_p, [c_uint16]),
    ("ls_getminmaxtime", c_int32, [c_uint16, POINTER(c_uint32), POINTER(c_uint32)]),
]

_lock = threading.Lock()
_library: ctypes.CDLL | None = None
_path: str | None = None


def _declare(library: ctypes.CDLL) -> None:
    for name, restype, argtypes in _SIGNATURES:
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes


def load() -> ctypes.CDLL:
    """The loaded library; loads and initialises it on first use."""
    global _library, _path
    with _lock:
        if _library is not None:
            return _library
        tried: list[str] = []
        for place in candidates():
            try:
                library = ctypes.CDLL(place)
            except OSError as error:
                tried.append(f"{place} ({error})")
                continue
            _declare(library)
            library.ls_initialize(PIPE_BYTES, INITIAL_PACKET_BYTES)
            _library, _path = library, place
            return library
        raise LibraryNotFoundError(
            "cannot load libornis64; tried: " + "; ".join(tried)
            + ". Set ORNIS64_LIBRARY to the path of libornis64.so.1.")


def path() -> str | None:
    """Where the loaded library came from (None before it is loaded)."""
    return _path


def text(code: int) -> str:
    """The library's name or text for a result code."""
    raw = load().ls_geterrorstring(code)
    return raw.decode("utf-8", "replace") if raw else f"code {code}"
