"""Wavelengths from the calibration file, and the processed spectrum:
counts, dark-subtracted counts, transmittance and absorbance against a
reference kept with its settings."""

from __future__ import annotations

import numpy as np
import pytest
import tango
from tango import AttrQuality, DevState

from helpers import Lamp, one_shot_average, valid_value
from server_process import wait_for
from ornis64_tango.processing import ProcessedQuantity as Q
from ornis64_tango.processing import Reference, process

PIXELS = 2048
SETTINGS = {"exposure_us": 10000, "gain": 0, "offset": 0, "full_scale": 4}


# ---- the arithmetic, without a camera ----------------------------------------

def test_transmittance_and_absorbance_are_nan_exactly_where_undefined():
    dark = np.array([100.0, 100.0, 100.0, 100.0, 100.0])
    reference = Reference.taken(np.array([1100.0, 600.0, 100.0, 90.0, 1100.0]), 10, SETTINGS)
    sample = np.array([600.0, 600.0, 500.0, 500.0, 100.0])
    t, reason = process(Q.TRANSMITTANCE, sample, dark, reference, SETTINGS)
    assert reason is None
    np.testing.assert_allclose(t, [50.0, 100.0, np.nan, np.nan, 0.0])
    a, _ = process(Q.ABSORBANCE, sample, dark, reference, SETTINGS)
    np.testing.assert_allclose(a, [np.log10(2.0), 0.0, np.nan, np.nan, np.nan])
    counts, _ = process(Q.COUNTS, sample, None, None, {})
    np.testing.assert_array_equal(counts, sample)
    subtracted, _ = process(Q.DARK_SUBTRACTED, sample, dark, None, SETTINGS)
    np.testing.assert_array_equal(subtracted, sample - dark)


@pytest.mark.parametrize("quantity, dark, reference_settings, why", [
    (Q.DARK_SUBTRACTED, None, None, "needs a dark frame: cover the light and use TakeDark"),
    (Q.TRANSMITTANCE, None, SETTINGS, "needs a dark frame"),
    (Q.ABSORBANCE, np.zeros(3), None, "needs a reference: use TakeReference"),
    (Q.TRANSMITTANCE, np.zeros(3), {**SETTINGS, "exposure_us": 20000},
     "the reference was taken at Exposure 20000 us, the camera is now at Exposure 10000 us; "
     "use TakeReference again or set it back"),
    (Q.ABSORBANCE, np.zeros(3), {**SETTINGS, "gain": 5, "full_scale": 2},
     "the reference was taken at Gain 5, FullScale 2 V, the camera is now at Gain 0, "
     "FullScale 4 V; use TakeReference again or set them back"),
    (Q.ABSORBANCE, None, {**SETTINGS, "offset": 9},
     "ABSORBANCE needs a dark frame: cover the light and use TakeDark; the reference was taken "
     "at Offset 9"),
])
def test_a_quantity_without_what_it_needs_has_no_value_but_a_reason(quantity, dark, reference_settings, why):
    reference = (None if reference_settings is None
                 else Reference.taken(np.full(3, 500.0), 4, reference_settings))
    values, reason = process(quantity, np.full(3, 300.0), dark, reference, SETTINGS)
    assert values is None
    assert why in reason


# ---- Wavelengths ----------------------------------------------------------------

def write_calibration(folder, serial: str, text: str) -> None:
    (folder / "ornis64" / serial).mkdir(parents=True)
    (folder / "ornis64" / serial / "calibration.txt").write_text(text)


def test_wavelengths_are_the_calibrations_of_the_camera_served(device, second, tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path))
    write_calibration(tmp_path, "VC000001", "serial VC000001\ncoefficients 350.5 0.25 -1e-6\n")
    write_calibration(tmp_path, "VC000002", "serial VC000002\ncoefficients 400 0.2\n")
    p = np.arange(PIXELS)
    first = device.read_attribute("Wavelengths")
    assert first.quality == AttrQuality.ATTR_VALID
    assert first.value.dtype == np.float64
    np.testing.assert_allclose(first.value, 350.5 + 0.25 * p - 1e-6 * p**2)
    np.testing.assert_allclose(second.Wavelengths, 400 + 0.2 * p)
    assert device.get_attribute_config("Wavelengths").unit == "nm"


@pytest.mark.parametrize("text, reason, words", [
    (None, "ORNIS64_NO_CALIBRATION",
     ["There is no wavelength calibration for camera VC000001",
      "make one with: ornis64 calibrate --lamp fluorescent --save"]),
    ("serial VC000001\ncoefficients 350\n", "ORNIS64_BAD_CALIBRATION", ["'coefficients' must be"]),
    ("serial VC000009\ncoefficients 350 0.25\n", "ORNIS64_BAD_CALIBRATION", ["VC000009"]),
])
def test_wavelengths_without_a_usable_calibration_fail_with_the_reason(device, tmp_path, monkeypatch,
                                                                       text, reason, words):
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path))
    if text is not None:
        write_calibration(tmp_path, "VC000001", text)
    with pytest.raises(tango.DevFailed) as failure:
        device.read_attribute("Wavelengths")
    error = failure.value.args[0]
    assert error.reason == reason
    for word in words:
        assert word in error.desc
    assert "Traceback" not in error.desc


# ---- ProcessedSpectrum on the virtual camera ----------------------------------

def take(device, command: str, frames_attribute: str, frames: int) -> None:
    getattr(device, command)()
    wait_for(lambda: device.read_attribute(frames_attribute).value == frames, f"{command}")
    assert device.state() == DevState.ON


def processed(device, quantity: Q):
    device.ProcessedQuantity = quantity
    attr = device.read_attribute("ProcessedSpectrum")
    return attr.value if attr.quality == AttrQuality.ATTR_VALID else None


def dark_and_reference(device, vcam, dark_lamp=Lamp.DARK, reference_lamp=Lamp.FLAT, frames=8) -> None:
    device.Mode = "OneShot"
    device.Averaging = frames
    vcam.set_lamp(dark_lamp)
    take(device, "TakeDark", "DarkFrames", frames)
    vcam.set_lamp(reference_lamp)
    take(device, "TakeReference", "ReferenceFrames", frames)


def test_absorbance_of_the_fluorescent_lamp_against_a_flat_reference(device, vcam):
    dark_and_reference(device, vcam)
    vcam.set_lamp(Lamp.FLUORESCENT)
    averaged = one_shot_average(device, 8)

    # One block, read as each quantity in turn.
    counts = processed(device, Q.COUNTS)
    subtracted = processed(device, Q.DARK_SUBTRACTED)
    t = processed(device, Q.TRANSMITTANCE)
    a = processed(device, Q.ABSORBANCE)
    assert device.get_attribute_config("ProcessedSpectrum").unit == "AU"
    np.testing.assert_array_equal(subtracted, averaged)
    assert np.all(np.isfinite(counts)) and counts.mean() > subtracted.mean()
    # The flat lamp is half the fluorescent lamp's brightest line.
    assert 185 < np.nanmax(t) < 215
    assert -0.34 < np.nanmin(a) < -0.27
    np.testing.assert_array_equal(np.isnan(a), ~(t > 0))
    np.testing.assert_allclose(a[t > 0], -np.log10(t[t > 0] / 100))
    # Where the lamp shines (its brightest tenth), every value is there.
    bright = subtracted > 0.1 * subtracted.max()
    assert bright.sum() > 50 and np.all(np.isfinite(a[bright]))
    assert np.all(a[bright] < 1.5)


def test_reference_not_above_the_dark_gives_nan(device, vcam):
    dark_and_reference(device, vcam, dark_lamp=Lamp.FLAT, reference_lamp=Lamp.DARK)
    one_shot_average(device, 8)
    for quantity in (Q.TRANSMITTANCE, Q.ABSORBANCE):
        values = processed(device, quantity)
        assert values.shape == (PIXELS,) and np.isnan(values).sum() == PIXELS
    assert np.all(np.isfinite(processed(device, Q.DARK_SUBTRACTED)))


@pytest.mark.parametrize("quantity, missing", [
    (Q.DARK_SUBTRACTED, "needs a dark frame"),
    (Q.TRANSMITTANCE, "needs a dark frame"),
    (Q.ABSORBANCE, "needs a dark frame"),
])
def test_quantity_without_its_dark_is_invalid_and_status_says_why(device, quantity, missing):
    one_shot_average(device, 2)
    assert processed(device, Q.COUNTS) is not None
    assert processed(device, quantity) is None
    assert f"ProcessedSpectrum ({quantity.name}) is invalid: {quantity.name} {missing}" in device.status()


def test_reference_of_other_settings_is_not_used_until_they_are_back(device, vcam, startup_settings):
    dark_and_reference(device, vcam, frames=4)
    assert processed(device, Q.TRANSMITTANCE) is None  # no average yet
    status = device.status()
    assert "ProcessedSpectrum" not in status
    assert f"Reference of 4 frames, taken at Exposure {startup_settings['Exposure']} us, Gain" in status
    one_shot_average(device, 4)
    assert processed(device, Q.TRANSMITTANCE) is not None

    exposure = startup_settings["Exposure"]
    device.Exposure = 2 * exposure
    vcam.set_lamp(Lamp.DARK)
    take(device, "TakeDark", "DarkFrames", 4)
    one_shot_average(device, 4)
    assert processed(device, Q.TRANSMITTANCE) is None
    assert device.read_attribute("AveragedSpectrum").quality == AttrQuality.ATTR_VALID
    assert (f"the reference was taken at Exposure {exposure} us, the camera is now at "
            f"Exposure {2 * exposure} us; use TakeReference again") in device.status()
    assert device.ReferenceFrames == 4  # kept, for when the settings are back

    device.Exposure = exposure
    take(device, "TakeDark", "DarkFrames", 4)
    one_shot_average(device, 4)
    assert processed(device, Q.TRANSMITTANCE) is not None
    assert "ProcessedSpectrum" not in device.status()


def test_each_device_keeps_its_own_reference(device, second, vcam):
    dark_and_reference(device, vcam, frames=2)
    second.Mode = "OneShot"
    take(second, "TakeDark", "DarkFrames", 1)
    one_shot_average(device, 2)
    one_shot_average(second, 1)
    assert processed(device, Q.ABSORBANCE) is not None
    assert second.ReferenceFrames == 0
    assert processed(second, Q.ABSORBANCE) is None
    assert "needs a reference" in second.status()
    device.TakeReference()
    wait_for(lambda: device.state() == DevState.ON, "the new reference")
    assert processed(device, Q.ABSORBANCE) is None  # until an average taken after it
    device.ClearReference()
    assert device.ReferenceFrames == 0 and processed(device, Q.ABSORBANCE) is None


@pytest.mark.parametrize("command, frames_attribute, other", [
    ("TakeDark", "DarkFrames", "TakeReference"),
    ("TakeReference", "ReferenceFrames", "TakeDark"),
])
def test_dark_or_reference_has_the_frames_asked_for_when_it_began(device, command, frames_attribute, other):
    device.Mode = "OneShot"
    device.Averaging = 30
    getattr(device, command)()
    with pytest.raises(tango.DevFailed) as failure:
        getattr(device, other)()  # one at a time
    assert failure.value.args[0].reason == "ORNIS64_NOT_ALLOWED"
    device.Averaging = 2
    wait_for(lambda: device.read_attribute(frames_attribute).value, command)
    assert device.read_attribute(frames_attribute).value == 30
    assert device.state() == DevState.ON


def test_processed_events_follow_the_averages_with_their_times_and_quality(device, vcam):
    received = []

    def on_event(event):
        if not event.err:
            received.append(event.attr_value)

    dark_and_reference(device, vcam, frames=2)
    device.ProcessedQuantity = Q.ABSORBANCE
    event_id = device.subscribe_event("ProcessedSpectrum", tango.EventType.CHANGE_EVENT, on_event)
    try:
        received.clear()  # the subscription's own first reading
        one_shot_average(device, 2)
        wait_for(lambda: received, "an event")
        attr = device.read_attribute("ProcessedSpectrum")
        assert received[-1].quality == AttrQuality.ATTR_VALID
        assert received[-1].time.totime() == attr.time.totime()
        np.testing.assert_array_equal(received[-1].value, attr.value)

        device.ClearReference()
        received.clear()
        one_shot_average(device, 2)
        wait_for(lambda: received, "an event")
        assert received[-1].quality == AttrQuality.ATTR_INVALID
    finally:
        device.unsubscribe_event(event_id)


def test_processed_quantity_outside_the_enumeration_is_refused(device):
    with pytest.raises(tango.DevFailed):
        device.ProcessedQuantity = 4
    assert device.ProcessedQuantity == Q.COUNTS
