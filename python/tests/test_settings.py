# SPDX-License-Identifier: LGPL-2.1-or-later
"""Settings: each setter reaches the camera and reads back; bad values are
refused before anything is sent; a change while acquiring never lets a frame
taken with the old value through."""

from __future__ import annotations

import time

import numpy as np
import pytest

import ornis64
from vcam_control import REG_INTTIME, REG_MODE

ADC_CONFIG, ADC_GAIN1, ADC_OFFSET1 = 0, 2, 5


def camera_register(bus, attribute):
    """What the virtual camera holds for a setting, in its own encoding."""
    return {
        "exposure_us": lambda: bus.get_register(0, REG_INTTIME),
        "mode": lambda: bus.get_register(0, REG_MODE),
        "gain": lambda: bus.get_adc_register(0, ADC_GAIN1),
        "offset": lambda: bus.get_adc_register(0, ADC_OFFSET1),
        "full_scale": lambda: bus.get_adc_register(0, ADC_CONFIG) & 0x80,
    }[attribute]()


@pytest.mark.parametrize("attribute, value, on_camera", [
    ("exposure_us", 5000, 5000),
    ("exposure_us", 123457, 123457),
    ("mode", "oneshot", 0),
    ("mode", "trigger", 1),
    ("mode", "free", 2),
    ("gain", 0, 0),
    ("gain", 63, 63),
    ("offset", -5, 0x105),
    ("offset", 255, 0xFF),
    ("offset", -255, 0x1FF),
    ("full_scale", 2, 0),
    ("full_scale", 4, 0x80),
])
def test_setting_reaches_the_camera_and_reads_back(cam, vbus, attribute, value, on_camera):
    setattr(cam, attribute, value)
    assert camera_register(vbus, attribute) == on_camera
    assert getattr(cam, attribute) == value


@pytest.mark.parametrize("gain, volts_per_volt", [(0, 1.0), (63, 6.0), (32, 6 / (1 + 5 * 31 / 63))])
def test_gain_in_volts_per_volt(cam, gain, volts_per_volt):
    cam.gain = gain
    assert cam.gain_v_per_v == pytest.approx(volts_per_volt)


@pytest.mark.parametrize("offset, millivolts", [(-5, -6.0), (0, 0.0), (255, 300.0), (-255, -300.0)])
def test_offset_in_millivolts(cam, offset, millivolts):
    cam.offset = offset
    assert cam.offset_mv == pytest.approx(millivolts)


@pytest.mark.parametrize("attribute, value", [
    ("gain", 64), ("gain", -1), ("gain", 1.5), ("gain", True), ("gain", "3"),
    ("offset", 256), ("offset", -256), ("offset", None),
    ("mode", "fast"), ("mode", 2), ("mode", "Free"),
    ("full_scale", 3), ("full_scale", 0), ("full_scale", True),
    ("exposure_us", -1), ("exposure_us", 2**32), ("exposure_us", 0.5),
])
def test_bad_setting_is_refused_before_anything_is_sent(cam, vbus, attribute, value):
    vbus.log_clear()
    with pytest.raises(ValueError):
        setattr(cam, attribute, value)
    assert not [e for e in vbus.control_log() if e.bm_request_type == 0x40]


@pytest.mark.parametrize("attribute, value", [
    ("exposure_us", 5000.0), ("gain", 3.0), ("offset", -5.0), ("full_scale", 2.0),
    ("full_scale", 4.0), ("gain", np.float64(3.0)),
])
def test_every_number_setting_refuses_floats_with_one_message(cam, vbus, attribute, value):
    vbus.log_clear()
    with pytest.raises(ValueError, match=rf"^{attribute} must be an integer, not {value!r}$"):
        setattr(cam, attribute, value)
    assert not [e for e in vbus.control_log() if e.bm_request_type == 0x40]


def test_numpy_integers_are_taken(cam):
    cam.gain, cam.exposure_us = np.int64(5), np.uint32(7000)
    assert (cam.gain, cam.exposure_us) == (5, 7000)


def test_exposure_outside_the_sensor_limits_is_refused(cam):
    assert cam.exposure_limits_us == (1053, 2100000000)  # the ILX554B's
    low, high = cam.exposure_limits_us
    for value in (low - 1, high + 1):
        with pytest.raises(ValueError, match="exposure_us"):
            cam.exposure_us = value


def test_saved_settings_survive_a_power_cycle(bus):
    camera = bus.add(serial="VC000001")
    with ornis64.Camera() as cam:
        cam.exposure_us, cam.gain, cam.offset = 7000, 40, -12
        cam.save_settings()
        cam.exposure_us, cam.gain, cam.offset = 9000, 10, 3  # not saved
    bus.unplug(camera)
    bus.plug(camera)
    with ornis64.Camera() as cam:
        assert (cam.exposure_us, cam.gain, cam.offset) == (7000, 40, -12)


def test_change_while_acquiring_lets_no_old_frame_through(cam):
    """Frames of a 20 ms exposure are far brighter than those of 2 ms; after
    the change every frame read must be a dim one, although the camera was
    running and its FIFO and the library's held bright ones."""
    cam.exposure_us = 20000
    bright = cam.read().mean()
    cam.exposure_us = 2000
    dim = cam.read().mean()
    assert bright > 2 * dim  # the fixture tells the two apart
    threshold = (bright + dim) / 2
    cam.exposure_us = 20000
    cam.start()
    time.sleep(0.2)  # bright frames pile up in the FIFOs
    cam.exposure_us = 2000
    assert cam.running
    frames = cam.read(5)
    assert np.all(frames.mean(axis=1) < threshold)
    cam.stop()
    assert not cam.running
