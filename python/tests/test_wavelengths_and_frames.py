# SPDX-License-Identifier: LGPL-2.1-or-later
"""Spectra on the camera: wavelengths from the calibration, dark and reference
frames kept per settings, and the stored frames' files."""

from __future__ import annotations

import os
import warnings

import numpy as np
import pytest

import ornis64
from ornis64 import calibration
from ornis64.calibration import CalibrationFileError, FrameSettings, StoredFrame

LAMP_FLAT, LAMP_DARK = 2, 3


@pytest.fixture
def config(tmp_path, monkeypatch):
    """An empty configuration folder of this user; returns the camera's folder in it."""
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path))
    return tmp_path / "ornis64" / "VC000001"


@pytest.fixture
def lamp(vbus):
    """Sets the light the shared camera sees; the fluorescent lamp again after the test."""
    yield lambda kind: vbus.set_lamp(0, kind)
    vbus.set_lamp(0, 0)


def test_wavelengths_follow_the_calibration_file(cam, config):
    assert cam.calibration is None and cam.wavelengths is None
    config.mkdir(parents=True)
    (config / "calibration.txt").write_text("serial VC000001\ncoefficients 350 0.25 -1e-6\n")
    assert cam.calibration.coefficients == (350.0, 0.25, -1e-6)
    p = np.arange(cam.pixels)
    np.testing.assert_allclose(cam.wavelengths, 350 + 0.25 * p - 1e-6 * p**2)
    (config / "calibration.txt").write_text("serial VC000002\ncoefficients 350 0.25\n")
    with pytest.raises(CalibrationFileError, match="is for the serial number 'VC000002'"):
        cam.wavelengths


def test_dark_and_reference_are_kept_per_settings(cam, config, lamp):
    assert cam.dark is None and cam.reference is None
    lamp(LAMP_DARK)
    dark = cam.take_dark(n=4)
    lamp(LAMP_FLAT)
    reference = cam.take_reference(n=4)
    assert dark.shape == (cam.pixels,) and (reference > dark + 100).all()
    settings = cam.frame_settings
    stored = calibration.load_frame("dark", "VC000001", settings)
    assert stored.frames == 4 and stored.settings == settings
    assert stored.path == str(config / f"dark-10000us-g{cam.gain}-o{cam.offset}.txt")
    np.testing.assert_array_equal(cam.dark, dark)
    np.testing.assert_array_equal(cam.reference, reference)
    assert sorted(os.listdir(config)) == sorted([settings.file_name("dark"),
                                                 settings.file_name("reference")])

    cam.exposure_us = 20000
    with pytest.warns(ornis64.FrameSettingsWarning) as caught:
        assert cam.dark is None
    text = str(caught[0].message)
    assert "exposure 20000 us" in text and "exposure 10000 us" in text, text
    cam.exposure_us = 10000
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        np.testing.assert_array_equal(cam.dark, dark)


def test_taking_needs_a_folder_before_any_frame(cam, monkeypatch):
    monkeypatch.delenv("XDG_CONFIG_HOME", raising=False)
    monkeypatch.delenv("HOME", raising=False)
    before = cam.stream_stats.frames_delivered
    with pytest.raises(ValueError, match="no configuration folder"):
        cam.take_dark(n=2)
    assert cam.stream_stats.frames_delivered == before


def test_a_serial_that_cannot_name_a_folder_stores_nothing(bus, config):
    bus.add(serial="../VC000001")
    with ornis64.Camera() as camera:
        with pytest.raises(ValueError, match="cannot name a folder"):
            camera.take_reference(n=2)
        assert camera.dark is None and camera.calibration is None
    assert not config.parent.exists()


def test_a_failed_write_keeps_the_stored_frame(cam, config, monkeypatch):
    first = cam.take_dark(n=2)

    def full(fd, data):
        raise OSError(28, "No space left on device")

    with monkeypatch.context() as patch:
        patch.setattr(calibration.os, "write", full)
        with pytest.raises(OSError, match="No space left"):
            cam.take_dark(n=2)
    assert os.listdir(config) == [cam.frame_settings.file_name("dark")]
    np.testing.assert_array_equal(calibration.load_frame("dark", "VC000001", cam.frame_settings).values,
                                  first)


def test_stored_frame_text_round_trip():
    frame = StoredFrame(serial="VC000001", settings=FrameSettings(1053, 63, -255), frames=20,
                        created="2027-01-02T09:31:00Z", values=np.array([0.1, 1e-300, 65535.0, 1 / 3]))
    back = calibration.parse_frame(calibration.format_frame(frame))
    assert (back.serial, back.settings, back.frames, back.created) == \
        (frame.serial, frame.settings, frame.frames, frame.created)
    np.testing.assert_array_equal(back.values, frame.values)


GOOD = "serial VC000001\nexposure_us 10000\ngain 0\noffset 0\nframes 2\nvalues 1 2 3 4\n"


@pytest.mark.parametrize("text, message", [
    (GOOD.replace("gain 0\n", ""), "needs serial, exposure_us, gain and offset"),
    (GOOD.replace("gain 0", "gain 0.5"), "needs serial, exposure_us, gain and offset"),
    (GOOD.replace("values 1 2 3 4", "values"), "one number per pixel"),
    (GOOD.replace("values 1 2 3 4", "values 1 2 x 4"), "one number per pixel"),
    (GOOD.replace("values 1 2 3 4", "values 1 2 nan 4"), "one number per pixel"),
    (GOOD.replace("exposure_us 10000", "exposure_us 20000"), "its settings differ from its name"),
    (GOOD.replace("VC000001", "VC000002"), "is for the serial number 'VC000002'"),
    (GOOD, "holds 4 values for a camera of 8 pixels"),
], ids=["no gain", "gain not whole", "no values", "not a number", "nan", "settings",
        "serial", "pixels"])
def test_unusable_stored_frames_are_refused(config, text, message):
    config.mkdir(parents=True)
    settings = FrameSettings(10000, 0, 0)
    (config / settings.file_name("dark")).write_text(text)
    with pytest.raises(CalibrationFileError, match=message):
        calibration.frame_for("dark", "VC000001", settings, pixels=8)


def test_saved_frames_are_listed_by_kind(config):
    settings = FrameSettings(10000, 0, 0)
    calibration.save_frame("reference", StoredFrame("VC000001", settings, 1, "", np.ones(3)))
    assert calibration.stored_settings("reference", "VC000001") == [settings]
    assert calibration.stored_settings("dark", "VC000001") == []
    np.testing.assert_array_equal(calibration.frame_for("reference", "VC000001", settings, 3).values,
                                  np.ones(3))
