# SPDX-License-Identifier: LGPL-2.1-or-later
"""The records of the library's camera API, as ctypes structures, and the
signatures of its functions.

The layouts follow ``ornis64.h`` field by field; ctypes gives them the same
natural alignment as the C compiler.
"""

from __future__ import annotations

from ctypes import (CFUNCTYPE, POINTER, Structure, c_char, c_int32, c_size_t, c_uint8, c_uint16,
                    c_uint32, c_uint64, c_int64, c_void_p)

FRAME_LOSS_BEFORE = 0x1
HOTPLUG_ARRIVED = 1
HOTPLUG_LEFT = 2


class DeviceRecord(Structure):
    """``ornis64_device``: a camera on the bus."""

    _fields_ = [("serial", c_char * 64), ("product", c_char * 64), ("manufacturer", c_char * 64),
                ("mcu1_version", c_uint16), ("bus", c_uint8), ("address", c_uint8),
                ("port_path", c_uint8 * 8), ("port_depth", c_int32), ("is_open", c_int32),
                ("access", c_int32)]


class InfoRecord(Structure):
    """``ornis64_info``: what the library tells of an open camera."""

    _fields_ = [("serial", c_char * 64), ("product", c_char * 64), ("sensor_name", c_char * 32),
                ("sensor_type", c_uint16), ("mcu1_version", c_uint16), ("mcu2_version", c_uint16),
                ("reserved", c_uint16), ("pixel_count", c_int32), ("packet_length", c_int32),
                ("exposure_min_us", c_uint32), ("exposure_max_us", c_uint32),
                ("reader_priority", c_int32)]


class FrameRecord(Structure):
    """``ornis64_frame``: the record of one frame."""

    _fields_ = [("sequence", c_uint64), ("time_ns", c_int64), ("monotonic_ns", c_int64),
                ("exposure_us", c_uint32), ("mode", c_uint8), ("reserved", c_uint8),
                ("gain", c_uint16), ("offset", c_uint16), ("reserved2", c_uint16),
                ("pixels", c_uint32), ("flags", c_uint32)]


STATS_FIELDS = ("frames_delivered", "bytes_delivered", "transfers_completed", "transfers_short",
                "transfers_overflow", "transfer_errors", "ring_full", "camera_drops",
                "frames_discarded")


class StatsRecord(Structure):
    """``ornis64_stream_stats``: a camera's counters since it was opened."""

    _fields_ = [(name, c_uint64) for name in STATS_FIELDS]


HOTPLUG_CALLBACK = CFUNCTYPE(None, c_int32, POINTER(DeviceRecord), c_void_p)

_handle = c_void_p
SIGNATURES: list[tuple[str, object, list[object]]] = [
    ("ornis64_list", c_int32, [POINTER(DeviceRecord), c_int32]),
    ("ornis64_open", c_int32, [c_void_p, POINTER(c_void_p)]),
    ("ornis64_open_index", c_int32, [c_int32, POINTER(c_void_p)]),
    ("ornis64_close", None, [_handle]),
    ("ornis64_get_info", c_int32, [_handle, POINTER(InfoRecord)]),
    ("ornis64_set_exposure", c_int32, [_handle, c_uint32]),
    ("ornis64_get_exposure", c_int32, [_handle, POINTER(c_uint32)]),
    ("ornis64_set_mode", c_int32, [_handle, c_uint8]),
    ("ornis64_get_mode", c_int32, [_handle, POINTER(c_uint8)]),
    ("ornis64_set_gain", c_int32, [_handle, c_uint16]),
    ("ornis64_get_gain", c_int32, [_handle, POINTER(c_uint16)]),
    ("ornis64_set_offset", c_int32, [_handle, c_uint16]),
    ("ornis64_get_offset", c_int32, [_handle, POINTER(c_uint16)]),
    ("ornis64_set_adc_config", c_int32, [_handle, c_uint16]),
    ("ornis64_get_adc_config", c_int32, [_handle, POINTER(c_uint16)]),
    ("ornis64_save_settings", c_int32, [_handle]),
    ("ornis64_i2c_read", c_int32,
     [_handle, c_uint8, POINTER(c_uint8), POINTER(c_uint16), POINTER(c_uint8)]),
    ("ornis64_i2c_write", c_int32,
     [_handle, c_uint8, POINTER(c_uint8), c_uint16, POINTER(c_uint8)]),
    ("ornis64_start", c_int32, [_handle]),
    ("ornis64_stop", c_int32, [_handle]),
    ("ornis64_read_frame", c_int32, [_handle, c_void_p, c_size_t, POINTER(FrameRecord), c_int32]),
    ("ornis64_snap", c_int32, [_handle, c_void_p, c_size_t, POINTER(FrameRecord), c_int32]),
    ("ornis64_get_stream_stats", c_int32, [_handle, POINTER(StatsRecord)]),
    ("ornis64_hotplug_register", c_int32, [HOTPLUG_CALLBACK, c_void_p, POINTER(c_int32)]),
    ("ornis64_hotplug_deregister", None, [c_int32]),
]
