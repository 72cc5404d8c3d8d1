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
from ctypes import c_char_p, c_int32, c_uint8, c_uint16
from pathlib import Path

from ._capi import SIGNATURES

LIBRARY_FILE = "libornis64.so.1"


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


# (name, result type, argument types) of the ls_ functions the package calls;
# the camera API's are in _capi.
_SIGNATURES: list[tuple[str, object, list[object]]] = [
    ("ls_libversion", c_uint16, []),
    ("ls_geterrorstring", c_char_p, [c_int32]),
    ("ls_geti2cstring", c_char_p, [c_uint8]),
] + SIGNATURES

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
