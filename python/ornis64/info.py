# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the package reports about cameras: the listing and the open camera."""

from __future__ import annotations

from dataclasses import dataclass

from . import _library
from .errors import LIBUSB_ERROR_ACCESS

NO_UDEV_RULE = ("not accessible: permission denied \u2014 install the udev rule "
                "(docs/install.md) or re-plug the camera")


def version_text(version: int) -> str:
    """A 16-bit version word as "major.minor" in two hex digits each ("01.02")."""
    return f"{(version >> 8) & 0xFF:02X}.{version & 0xFF:02X}"


def access_text(access: int) -> str:
    """Why a camera may not be opened, with the remedy; "" when it may."""
    if access == 0:
        return ""
    if access == LIBUSB_ERROR_ACCESS:
        return NO_UDEV_RULE
    return "not accessible: " + _library.text(access)


@dataclass(frozen=True)
class CameraInfo:
    """One camera on the USB buses, as :func:`ornis64.cameras` lists it.

    Attributes
    ----------
    index : int
        Its place in the listing (``Camera(index=...)``); -1 in a hot-plug
        event, where the listing is not known.
    serial, product, vendor : str
        The camera's texts ("" for a camera that may not be opened).
    mcu1_version : str
        Firmware version of the USB controller, "major.minor".
    bus, address : int
        USB bus number and device address (the address changes on re-plug).
    port_path : tuple of int
        Ports from the root hub.
    is_open : bool
        This process has the camera open.
    access : int
        0, or the library's (libusb's) code with which it could not be opened,
        e.g. ``LIBUSB_ERROR_ACCESS`` (-3) when the udev rule is missing.
    """

    index: int
    serial: str
    product: str
    vendor: str
    mcu1_version: str
    bus: int
    address: int
    port_path: tuple[int, ...]
    is_open: bool
    access: int

    @property
    def accessible(self) -> bool:
        """True when this process may open the camera."""
        return self.access == 0

    @property
    def access_text(self) -> str:
        """Why this process may not open the camera, with the remedy.

        "" when accessible, else the cause and the remedy, e.g. "not accessible:
        permission denied — install the udev rule (docs/install.md) or re-plug
        the camera".
        """
        return access_text(self.access)


@dataclass(frozen=True)
class CameraDetails(CameraInfo):
    """The open camera: its listing plus what it reported when it was opened.

    The attributes of :class:`CameraInfo`, and these.

    Attributes
    ----------
    sensor_name : str
        The fitted sensor's name ("" for an unknown sensor).
    sensor_code : int
        The sensor's catalogue code (0x1000..).
    pixels : int
        The number of 16-bit values in each frame (the camera's packet length
        in bytes divided by 2).
    sensor_pixels : int
        The pixel count of the sensor (the same: the library makes each
        transfer one frame).
    mcu2_version : str
        Firmware version of the sensor-side controller, "major.minor".
    packet_bytes : int
        The camera's packet length in bytes.
    """

    sensor_name: str
    sensor_code: int
    pixels: int
    sensor_pixels: int
    mcu2_version: str
    packet_bytes: int
