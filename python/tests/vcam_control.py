# SPDX-License-Identifier: LGPL-2.1-or-later
"""The virtual camera's control functions, reached through ctypes.

The tests run under vcam/vcam-run, which preloads libvcam.so into the Python
process, so its vcam_ functions are visible in the process's own symbol
table next to the libusb functions that libornis64 calls.
"""

from __future__ import annotations

import ctypes
from ctypes import POINTER, Structure, c_char_p, c_double, c_int, c_uint8, c_uint16, c_uint32, c_uint64

LIBUSB_ERROR_ACCESS = -3
LIBUSB_ERROR_NO_DEVICE = -4
LIBUSB_ERROR_BUSY = -6
BULK_SHORT, BULK_OVERFLOW, BULK_NO_DEVICE, BULK_IO = 2, 3, 5, 6
REG_MODE, REG_STATE, REG_INTTIME = 1, 2, 3


class CameraConfig(Structure):
    _fields_ = [("manufacturer", c_char_p), ("product", c_char_p), ("serial", c_char_p),
                ("sensor_type", c_uint16), ("pixel_count", c_uint16), ("bcd_device", c_uint16)]


class LogEntry(Structure):
    _fields_ = [("kind", c_int), ("device", c_int), ("bm_request_type", c_uint8),
                ("b_request", c_uint8), ("w_value", c_uint16), ("w_index", c_uint16),
                ("w_length", c_uint16), ("endpoint", c_uint8), ("length", c_int),
                ("timeout", ctypes.c_uint), ("result", c_int), ("transferred", c_int),
                ("data_length", c_int), ("data", c_uint8 * 64)]


_SIGNATURES = {
    "vcam_reset": (None, []),
    "vcam_add_camera": (c_int, [POINTER(CameraConfig)]),
    "vcam_unplug": (None, [c_int]),
    "vcam_plug": (None, [c_int]),
    "vcam_set_bus_rate": (None, [c_double]),
    "vcam_set_register": (None, [c_int, c_int, c_uint32]),
    "vcam_get_register": (c_uint32, [c_int, c_int]),
    "vcam_get_adc_register": (c_uint16, [c_int, c_int]),
    "vcam_set_readout_us": (None, [c_int, c_uint32]),
    "vcam_set_trigger_rate": (None, [c_int, c_double]),
    "vcam_set_stream_test": (None, [c_int, c_int]),
    "vcam_frames_produced": (c_uint64, [c_int]),
    "vcam_bulk_fault": (None, [c_int, c_int, c_int, c_int]),
    "vcam_fail_open": (None, [c_int, c_int]),
    "vcam_fail_claim": (None, [c_int, c_int]),
    "vcam_frames_dropped": (c_uint64, [c_int]),
    "vcam_open_handles": (c_int, [c_int]),
    "vcam_log_clear": (None, []),
    "vcam_log_count": (c_int, []),
    "vcam_log_get": (c_int, [c_int, POINTER(LogEntry)]),
}


class VirtualBus:
    """The preloaded virtual camera's bus."""

    def __init__(self) -> None:
        process = ctypes.CDLL(None)
        if not hasattr(process, "vcam_reset"):
            raise RuntimeError("the virtual camera is not loaded: run the tests under "
                               "vcam/vcam-run (it preloads libvcam.so)")
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(process, name)
            function.restype, function.argtypes = restype, argtypes
        self._c = process

    def __getattr__(self, name: str):
        return getattr(self._c, "vcam_" + name)

    def add(self, serial: str | None = None, sensor: int = 0, pixels: int = 0) -> int:
        config = CameraConfig(serial=None if serial is None else serial.encode(),
                              sensor_type=sensor, pixel_count=pixels)
        return self._c.vcam_add_camera(ctypes.byref(config))

    def control_log(self) -> list[LogEntry]:
        entries = []
        for i in range(self._c.vcam_log_count()):
            entry = LogEntry()
            self._c.vcam_log_get(i, ctypes.byref(entry))
            if entry.kind == 1:
                entries.append(entry)
        return entries

    def stream_test(self, camera: int, period_us: int = 50000) -> None:
        """Frames carry sequence numbers and come every `period_us`. The default is
        slow enough that the camera never drops a frame: its buffer of 4 frames
        outlasts any pause of the library's reader."""
        self._c.vcam_set_stream_test(camera, 1)
        self._c.vcam_set_readout_us(camera, period_us)
        self._c.vcam_set_register(camera, REG_INTTIME, period_us)
