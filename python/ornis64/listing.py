# SPDX-License-Identifier: LGPL-2.1-or-later
"""Library version and the list of attached cameras."""

from __future__ import annotations

from . import _library, _state
from .errors import CameraInUseError
from .info import CameraInfo, version_text


def library_version() -> str:
    """Version of the loaded libornis64 as "major.minor", e.g. "01.01"."""
    return version_text(_library.load().ls_libversion())


def _text(raw: bytes | None) -> str:
    return raw.decode("utf-8", "replace") if raw else ""


def table_entry(index: int) -> CameraInfo:
    """Entry `index` of the library's device table (no transfer)."""
    lib = _library.load()
    return CameraInfo(index=index,
                      serial=_text(lib.ls_getserialnumber(index)),
                      product=_text(lib.ls_getproductname(index)),
                      vendor=_text(lib.ls_getvendorname(index)),
                      mcu1_version=version_text(lib.ls_getmcu1version(index)))


def cameras() -> list[CameraInfo]:
    """The cameras on the USB buses that this process may open.

    Listing rebuilds the library's device table, which closes an open camera;
    so it is refused while a :class:`ornis64.Camera` is open in this process
    (``camera.info`` describes the open one).
    """
    lib = _library.load()
    with _state.held():
        if _state.open_device is not None:
            raise CameraInUseError(
                "cannot list cameras while a Camera is open in this process: listing "
                "would close it; close the camera first (its .info describes it)")
        count = lib.ls_enumdevices()
        return [table_entry(i) for i in range(max(count, 0))]
