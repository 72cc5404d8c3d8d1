# SPDX-License-Identifier: LGPL-2.1-or-later
"""The camera's I2C bus: the EEPROM at 0xA0 and a missing slave."""

from __future__ import annotations

import array

import numpy as np
import pytest

import ornis64


@pytest.mark.parametrize("as_given", [
    bytes, bytearray, memoryview,
    lambda data: np.frombuffer(data, dtype=np.uint8),
    lambda data: np.frombuffer(data, dtype=np.uint8).copy(),
    lambda data: array.array("B", data),
], ids=["bytes", "bytearray", "memoryview", "numpy read-only", "numpy", "array"])
def test_eeprom_write_then_read_back(cam, as_given):
    cam.i2c_write(0xA0, as_given(b"\x10" + b"spectrum"))  # word address 0x10, then the bytes
    cam.i2c_write(0xA0, as_given(b"\x10"))                # set the address to read from
    assert cam.i2c_read(0xA1, 8) == b"spectrum"  # bit 0 of the address is ignored


@pytest.mark.parametrize("exchange", [
    lambda cam: cam.i2c_read(0x42, 1),
    lambda cam: cam.i2c_write(0x42, b"\x00"),
])
def test_a_missing_slave_raises_with_the_bus_status(cam, exchange):
    with pytest.raises(ornis64.I2CError) as raised:
        exchange(cam)
    assert (raised.value.code, raised.value.name) == (7, "I2C_NACK")
    assert "0x42" in str(raised.value)


@pytest.mark.parametrize("exchange", [
    lambda cam: cam.i2c_read(0xA0, 0),
    lambda cam: cam.i2c_read(0xA0, 65),
    lambda cam: cam.i2c_read(256, 1),
    lambda cam: cam.i2c_read(-1, 1),
    lambda cam: cam.i2c_write(0xA0, b""),
    lambda cam: cam.i2c_write(0xA0, bytes(65)),
    lambda cam: cam.i2c_write(0xA0, "text"),
    lambda cam: cam.i2c_write(0xA0, [0x10, 0x20]),
    lambda cam: cam.i2c_write(0xA0, np.array([0x10, 0x20], dtype=np.uint16)),  # not bytes
])
def test_bad_i2c_arguments_are_refused_before_anything_is_sent(cam, vbus, exchange):
    vbus.log_clear()
    with pytest.raises(ValueError):
        exchange(cam)
    assert not vbus.control_log()
