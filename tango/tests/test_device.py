"""The Ornis64Camera device on the virtual camera, through a Tango client."""

from __future__ import annotations

import re
import threading
import time

import numpy as np
import pytest
import tango
from tango import AttrQuality, DevState

from helpers import one_shot_average, valid_value
from server_process import wait_for
from ornis64_tango.server import AcquisitionMode

EVENT_INTERVAL_S = 0.1


def valid_attribute(device, name: str):
    attr = device.read_attribute(name)
    return attr if attr.quality == AttrQuality.ATTR_VALID else None


def assert_refused(action, reason: str) -> tango.DevError:
    with pytest.raises(tango.DevFailed) as failure:
        action()
    error = failure.value.args[0]
    assert error.reason == reason, error
    assert "Traceback" not in error.desc
    return error


def test_identity(device):
    assert device.Pixels == 2048
    assert device.SensorName == "ILX554B"
    assert device.SerialNumber == "VC000001"
    assert re.fullmatch(r"library \d\d\.\d\d, MCU1 \d\d\.\d\d, MCU2 \d\d\.\d\d", device.Versions)


def test_exposure_limits_are_the_sensors(device):
    config = device.get_attribute_config("Exposure")
    assert (config.min_value, config.max_value) == ("1053", "2100000000")


@pytest.mark.parametrize("name, value", [
    ("Exposure", 25000),
    ("Exposure", 1053),
    ("Gain", 10),
    ("Offset", -20),
    ("Offset", 37),
    ("FullScale", 2),
    ("Mode", AcquisitionMode.Trigger),
    ("Mode", AcquisitionMode.OneShot),
    ("Averaging", 7),
])
def test_setting_reads_back(device, name, value):
    device.write_attribute(name, value)
    assert device.read_attribute(name).value == value


def test_gain_and_offset_in_volts(device):
    device.Gain = 10
    device.Offset = -20
    assert device.GainVPerV == pytest.approx(6.0 / (1.0 + 5.0 * (53.0 / 63.0)))
    assert device.OffsetMilliVolts == pytest.approx(-24.0)


@pytest.mark.parametrize("name, value", [
    ("Exposure", 5),
    ("Exposure", 2100000001),
    ("Gain", 64),
    ("Gain", -1),
    ("Offset", 256),
    ("Offset", -256),
    ("FullScale", 3),
    ("Averaging", 0),
    ("Mode", 3),
])
def test_out_of_range_write_is_refused_and_changes_nothing(device, name, value):
    before = device.read_attribute(name).value
    with pytest.raises(tango.DevFailed) as failure:
        device.write_attribute(name, value)
    error = failure.value.args[0]
    assert "Traceback" not in error.desc
    assert error.desc.strip(), error
    assert device.read_attribute(name).value == before
    assert device.state() == DevState.ON


def test_state_machine(device):
    device.Start()
    assert device.state() == DevState.RUNNING
    assert_refused(device.Start, "ORNIS64_NOT_ALLOWED")
    device.Stop()
    assert device.state() == DevState.ON
    device.Stop()
    assert device.state() == DevState.ON
    # Init closes the camera and opens it again.
    device.Init()
    assert device.state() == DevState.ON, device.status()
    assert device.SerialNumber == "VC000001"


def test_one_shot_start_takes_one_frame_and_stops(device):
    device.Mode = AcquisitionMode.OneShot
    device.Start()
    wait_for(lambda: device.state() == DevState.ON, "the one-shot frame")
    spectrum = device.read_attribute("Spectrum")
    assert spectrum.quality == AttrQuality.ATTR_VALID
    assert spectrum.value.dtype == np.uint16 and spectrum.value.shape == (2048,)


@pytest.mark.parametrize("name, dtype", [("Spectrum", np.uint16), ("AveragedSpectrum", np.float64),
                                         ("ProcessedSpectrum", np.float64)])
def test_change_events_carry_spectra_at_most_ten_a_second(device, name, dtype):
    received = []
    lock = threading.Lock()

    def on_event(event):
        if not event.err and event.attr_value is not None and event.attr_value.value is not None:
            with lock:
                received.append((time.monotonic(), event.attr_value.value))

    device.Averaging = 2
    event_id = device.subscribe_event(name, tango.EventType.CHANGE_EVENT, on_event)
    try:
        device.Mode = AcquisitionMode.Free
        started = time.monotonic()
        device.Start()
        wait_for(lambda: len(received) >= 6, f"six {name} events")
        device.Stop()
        stopped = time.monotonic()
    finally:
        device.unsubscribe_event(event_id)
    with lock:
        during = [value for at, value in received if started <= at <= stopped]
    assert all(v.dtype == dtype and v.shape == (2048,) for v in during)
    # The camera runs at about 100 frames/s; the server sends at most one
    # event per interval, so a run of T seconds brings at most T/interval + 1.
    assert len(during) <= (stopped - started) / EVENT_INTERVAL_S + 2


def test_spectrum_is_invalid_until_a_frame_with_the_new_settings(device):
    device.Mode = AcquisitionMode.OneShot
    device.Start()
    valid_value(device, "Spectrum")
    wait_for(lambda: device.state() == DevState.ON, "the one-shot frame")
    device.Gain = 20
    for name in ("Spectrum", "Saturated", "AveragedSpectrum"):
        assert device.read_attribute(name).quality == AttrQuality.ATTR_INVALID, name


def test_exposure_change_while_running_shows_no_frame_of_the_old_exposure(device):
    device.Mode = AcquisitionMode.Free
    device.Exposure = 2000
    device.Start()
    short = valid_value(device, "Spectrum").mean()
    device.Exposure = 8000
    assert device.state() == DevState.RUNNING
    first_after = wait_for(lambda: valid_attribute(device, "Spectrum"), "a frame")

    def later_frame():
        attr = valid_attribute(device, "Spectrum")
        return attr if attr and attr.time.totime() > first_after.time.totime() + 0.1 else None
    later = wait_for(later_frame, "a frame 0.1 s later")
    assert later.value.mean() > 1.5 * short
    assert first_after.value.mean() == pytest.approx(later.value.mean(), rel=0.1)
    device.Stop()


@pytest.mark.parametrize("full_scale, gain, expected", [(4, 31, False), (2, 63, True)])
def test_saturated(device, full_scale, gain, expected):
    device.FullScale = full_scale
    device.Gain = gain
    spectrum = one_shot_average(device, 1)
    assert valid_value(device, "Saturated") is expected
    assert bool(spectrum.max() >= 65535) is expected


def test_average_dark_subtraction_and_clearing(device):
    plain = one_shot_average(device, 4)
    assert plain.dtype == np.float64 and plain.shape == (2048,)
    assert plain.mean() == pytest.approx(valid_value(device, "Spectrum").mean(), rel=0.05)

    # No shutter on the virtual camera: the dark is the same light, so the
    # dark-subtracted average is noise around zero.
    device.TakeDark()
    wait_for(lambda: device.DarkFrames == 4, "the dark frame")
    assert device.state() == DevState.ON
    corrected = one_shot_average(device, 4)
    assert abs(corrected.mean()) < 0.02 * plain.mean()

    device.ClearDark()
    assert device.DarkFrames == 0
    assert one_shot_average(device, 4).mean() == pytest.approx(plain.mean(), rel=0.05)


def test_dark_taken_while_running_and_dropped_when_the_exposure_changes(device):
    device.Mode = AcquisitionMode.Free
    device.Averaging = 3
    device.Start()
    device.TakeDark()
    wait_for(lambda: device.DarkFrames == 3, "the dark frame")
    assert device.state() == DevState.RUNNING
    corrected = valid_value(device, "AveragedSpectrum")
    assert abs(corrected.mean()) < 0.02 * valid_value(device, "Spectrum").mean()
    device.Exposure = 12000
    assert device.DarkFrames == 0
    assert "dark" in device.status().lower()
    device.Stop()


def assert_no_frame_rate(device):
    assert device.read_attribute("FrameRate").quality == AttrQuality.ATTR_INVALID


def stop_then_start(device, mode, exposure):
    device.Stop()
    assert_no_frame_rate(device)
    device.Mode = mode
    device.Exposure = exposure
    device.Start()


def change_while_running(device, mode, exposure):
    device.Mode = mode
    device.Exposure = exposure  # the camera starts again with it


@pytest.mark.parametrize("next_run, mode, exposure", [
    (stop_then_start, AcquisitionMode.Free, 100000),
    (stop_then_start, AcquisitionMode.Trigger, 2000),  # the virtual trigger comes at 10 Hz
    (change_while_running, AcquisitionMode.Free, 100000),
])
def test_frame_rate_is_of_the_current_run_only(device, next_run, mode, exposure):
    """A fast run, then a run at about 10 frames/s: no reading of the second
    run gives the first one's rate."""
    assert_no_frame_rate(device)
    device.Mode = AcquisitionMode.Free
    device.Exposure = 2000
    device.Start()
    first_rate = valid_value(device, "FrameRate")

    next_run(device, mode, exposure)
    readings = []
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        readings.append(device.read_attribute("FrameRate"))
        time.sleep(0.02)
    rates = [r.value for r in readings if r.quality == AttrQuality.ATTR_VALID]
    assert rates, "no frame rate in 1.5 s of the second run"
    assert max(rates) < first_rate / 3, (first_rate, rates)
    device.Stop()
    assert_no_frame_rate(device)


@pytest.mark.parametrize("save", [False, True])
def test_saved_settings_outlive_a_power_cycle(device, vcam, startup_settings, save):
    device.Exposure = 4321
    if save:
        device.SaveSettings()
    vcam.unplug()
    wait_for(lambda: device.state() == DevState.FAULT, "FAULT after the unplug")
    expected = 4321 if save else startup_settings["Exposure"]
    assert vcam.exposure_after_power_cycle() == expected
    if save:  # the camera's store back as the session found it
        wait_for(lambda: device.state() == DevState.ON, "the reopening")
        device.Exposure = startup_settings["Exposure"]
        device.SaveSettings()


def test_unplug_gives_fault_and_reconnect_brings_back_the_written_settings(device, vcam):
    device.Exposure = 3000
    device.Mode = AcquisitionMode.Free
    device.Start()
    vcam.unplug_after(20)
    wait_for(lambda: device.state() == DevState.FAULT, "FAULT after the unplug")
    assert "(-4)" in device.status()  # the library's no-device code and its text
    assert device.read_attribute("Spectrum").quality == AttrQuality.ATTR_INVALID
    assert_refused(device.Start, "ORNIS64_NOT_ALLOWED")

    with pytest.raises(tango.DevFailed) as failure:
        device.Reconnect()
    assert failure.value.args[0].reason.startswith(("KT_", "LIBUSB_")), failure.value
    assert device.state() == DevState.FAULT

    vcam.plug()  # a power cycle: the camera forgets unsaved settings
    device.Reconnect()
    assert device.state() == DevState.ON, device.status()
    assert device.Exposure == 3000


def test_free_running_camera_sending_nothing_gives_fault(device, vcam):
    device.Mode = AcquisitionMode.Free
    vcam.starve()
    try:
        device.Start()
        wait_for(lambda: device.state() == DevState.FAULT, "FAULT without frames", timeout_s=20)
    finally:
        vcam.starve(False)
    assert "no frame" in device.status()
    # The camera still answers: its settings are read from it, valid.
    assert device.read_attribute("Exposure").quality == AttrQuality.ATTR_VALID
    device.Reconnect()
    assert device.state() == DevState.ON


def test_camera_unplugged_while_stopped_gives_fault_and_is_reopened_when_back(device, vcam):
    vcam.unplug()
    wait_for(lambda: device.state() == DevState.FAULT, "FAULT after the unplug")
    assert "(-4)" in device.status()
    vcam.plug()
    wait_for(lambda: device.state() == DevState.ON, "the automatic reopening")
    assert "came back" in device.status()
