"""Waiting for the device and driving the virtual camera, shared by the tests."""

from __future__ import annotations

import ctypes
import enum
import time
from typing import Any

import numpy as np
import pytest
import tango

from ornis64_tango.server import AcquisitionMode
from server_process import wait_for

VCAM_BULK_OK = 0
VCAM_BULK_TIMEOUT = 1
VCAM_BULK_SHORT = 2
VCAM_BULK_NO_DEVICE = 5
LIBUSB_ERROR_ACCESS = -3


class LogEntry(ctypes.Structure):
    """vcam_log_entry: one transfer of the virtual camera's wire log."""

    _fields_ = [("kind", ctypes.c_int), ("device", ctypes.c_int),
                ("bm_request_type", ctypes.c_uint8), ("b_request", ctypes.c_uint8),
                ("w_value", ctypes.c_uint16), ("w_index", ctypes.c_uint16),
                ("w_length", ctypes.c_uint16), ("endpoint", ctypes.c_uint8),
                ("length", ctypes.c_int), ("timeout", ctypes.c_uint), ("result", ctypes.c_int),
                ("transferred", ctypes.c_int), ("data_length", ctypes.c_int),
                ("data", ctypes.c_uint8 * 64)]


class Lamp(enum.IntEnum):
    """vcam_lamp: the light the virtual camera sees."""

    FLUORESCENT = 0
    HG_AR = 1
    FLAT = 2
    DARK = 3


class VirtualCamera:
    """The preloaded virtual camera's test API: unplugging and plugging in."""

    def __init__(self, number: int = 0) -> None:
        try:
            self._lib = ctypes.CDLL(None)
            self._lib.vcam_unplug
        except (OSError, AttributeError):
            pytest.skip("the virtual camera is not preloaded (run under vcam/vcam-run)")
        self.id = self._camera_id(number)

    def _camera_id(self, number: int) -> int:
        """Our number-th camera on the bus (foreign devices report no sensor)."""
        ids = [device_id for device_id in range(16) if self._lib.vcam_get_register(device_id, 254) != 0]
        assert len(ids) > number, f"camera {number} is not on the virtual bus (VCAM_CAMERAS)"
        return ids[number]

    def unplug_after(self, transfers: int) -> None:
        """The camera is unplugged at a bulk transfer, as with VCAM_UNPLUG_AFTER."""
        self._lib.vcam_bulk_fault(self.id, VCAM_BULK_NO_DEVICE, transfers, 1)

    def starve(self, starving: bool = True) -> None:
        """Every bulk transfer times out (the camera answers commands but no
        frame arrives), or again delivers."""
        if starving:
            self._lib.vcam_bulk_fault(self.id, VCAM_BULK_TIMEOUT, 0, -1)
        else:
            self._lib.vcam_bulk_fault(self.id, VCAM_BULK_OK, 0, 0)

    def short_transfers(self, after: int, count: int) -> None:
        """`count` frames arrive short (and are dropped) after `after` good ones."""
        self._lib.vcam_bulk_fault(self.id, VCAM_BULK_SHORT, after, count)

    def control_transfers_during(self, seconds: float) -> int:
        """Control transfers this camera received in the next `seconds`."""
        self._lib.vcam_log_clear()
        time.sleep(seconds)
        entry = LogEntry()
        return sum(1 for i in range(self._lib.vcam_log_count())
                   if self._lib.vcam_log_get(i, ctypes.byref(entry)) == 0 and entry.device == self.id)

    def unplug(self) -> None:
        self._lib.vcam_unplug(self.id)

    def set_lamp(self, lamp: Lamp) -> None:
        """The light from the next frame on."""
        self._lib.vcam_set_lamp(self.id, int(lamp))

    def plug(self) -> None:
        self._lib.vcam_plug(self.id)

    def exposure_after_power_cycle(self) -> int:
        """Plugs the unplugged camera in and reads the integration time it
        starts with (its saved one); meanwhile it refuses to be opened, so
        that the device cannot reopen it and write its own settings first."""
        self._lib.vcam_get_register.restype = ctypes.c_uint32
        self._lib.vcam_fail_open(self.id, LIBUSB_ERROR_ACCESS)
        try:
            self._lib.vcam_plug(self.id)
            return self._lib.vcam_get_register(self.id, 3)
        finally:
            self._lib.vcam_fail_open(self.id, 0)


def valid_value(device: tango.DeviceProxy, name: str) -> Any:
    """The attribute's value once its quality is valid (waits for it)."""
    def read() -> Any:
        attr = device.read_attribute(name)
        return attr if attr.quality == tango.AttrQuality.ATTR_VALID else None
    return wait_for(read, f"a valid {name}").value


def one_shot_average(device: tango.DeviceProxy, frames: int) -> np.ndarray:
    """Takes one average of `frames` one-shot frames and returns it."""
    device.Mode = AcquisitionMode.OneShot
    device.Averaging = frames
    device.Start()
    wait_for(lambda: device.state() == tango.DevState.ON, "the one-shot average")
    return valid_value(device, "AveragedSpectrum")
