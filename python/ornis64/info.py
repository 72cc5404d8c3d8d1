# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the package reports about cameras: the listing and the open camera."""

from __future__ import annotations

from dataclasses import dataclass


def version_text(version: int) -> str:
    """A 16-bit version word as "major.minor" in two hex digits each ("01.02")."""
    return f"{(version >> 8) & 0xFF:02X}.{version & 0xFF:02X}"


@dataclass(frozen=True)
class CameraInfo:
    """One camera found on the USB buses, as listed by :func:`ornis64.cameras`."""

    index: int
    serial: str
    product: str
    vendor: str
    mcu1_version: str


@dataclass(frozen=True)
class CameraDetails(CameraInfo):
    """The open camera: its listing plus what it reported when it was opened.

    ``pixels`` is the number of 16-bit values in each frame (the camera's packet
    length in bytes divided by 2); ``sensor_pixels`` is the pixel count the
    sensor head reports (normally the same).
    """

    sensor_name: str
    sensor_code: int
    pixels: int
    sensor_pixels: int
    mcu2_version: str
    packet_bytes: int
