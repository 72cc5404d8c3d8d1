# SPDX-License-Identifier: LGPL-2.1-or-later
"""Library version and the list of attached cameras."""

from __future__ import annotations

from . import _library
from ._capi import DeviceRecord
from .errors import check
from .info import CameraInfo, version_text


def library_version() -> str:
    """The version of the loaded libornis64.

    Returns
    -------
    str
        "major.minor", e.g. "01.01".
    """
    return version_text(_library.load().ls_libversion())


def _text(raw: bytes) -> str:
    return raw.decode("utf-8", "replace")


def info_from_record(record: DeviceRecord, index: int) -> CameraInfo:
    """A CameraInfo from the library's record of a camera at `index` of the listing."""
    depth = max(0, min(record.port_depth, len(record.port_path)))
    return CameraInfo(index=index, serial=_text(record.serial), product=_text(record.product),
                      vendor=_text(record.manufacturer),
                      mcu1_version=version_text(record.mcu1_version), bus=record.bus,
                      address=record.address, port_path=tuple(record.port_path[:depth]),
                      is_open=bool(record.is_open), access=record.access)


def cameras() -> list[CameraInfo]:
    """The cameras on the USB buses, also those this process may not open.

    Returns
    -------
    list of CameraInfo
        In the library's order (``Camera(index=i)`` opens entry ``i``). A
        camera that may not be opened has ``accessible`` False and its cause
        in ``access_text``; one open in this process has ``is_open`` True.
        Listing is allowed while cameras are open and disturbs none of them.
    """
    lib = _library.load()
    capacity = 8
    while True:
        records = (DeviceRecord * capacity)()
        count = lib.ornis64_list(records, capacity)
        if count < 0:
            check(count, "list cameras")
        if count <= capacity:
            return [info_from_record(records[i], i) for i in range(count)]
        capacity = count  # more than room for: ask again with enough
