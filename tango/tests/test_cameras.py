"""Two devices of one server process on two virtual cameras: each its own
camera, acquiring at once; a camera pulled and plugged in again through
hot-plug; the records of the frames (number, time, losses)."""

from __future__ import annotations

import threading
import time

import pytest
import tango
from tango import AttrQuality, DevState

from helpers import valid_value
from server_process import wait_for
from ornis64_tango.server import AcquisitionMode

# The settings a client reads; none may read as valid from a camera that is
# gone (Mode, an enumeration, raises instead).
SETTINGS = ("Exposure", "Gain", "Offset", "FullScale", "GainVPerV", "OffsetMilliVolts")
# Hot-plug turns the device to FAULT within the watcher's reaction, far
# below the second that the state polling took.
HOTPLUG_S = 0.5


def frame_numbers(device, seconds: float) -> list[int]:
    numbers = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        attr = device.read_attribute("FrameNumber")
        if attr.quality == AttrQuality.ATTR_VALID:
            numbers.append(attr.value)
        time.sleep(0.02)
    return numbers


def test_each_device_serves_its_own_camera(device, second):
    assert device.SerialNumber == "VC000001"
    # Declared first without a SerialNumber, it took VC000001 and handed it
    # over to the device that names it (Status says so until a Start).
    assert second.SerialNumber == "VC000002"
    assert "handed over to device test/ornis64/first" in second.status()
    for proxy in (device, second):
        proxy.Mode = AcquisitionMode.Free
        proxy.Start()
    try:
        runs = [frame_numbers(proxy, 0.6) for proxy in (device, second)]
    finally:
        for proxy in (device, second):
            proxy.Stop()
    for numbers in runs:
        assert numbers and numbers == sorted(numbers) and numbers[-1] > numbers[0], numbers


def test_unplug_of_one_camera_leaves_the_other_running(device, second, second_vcam):
    second.Exposure = 3000  # written through the device: re-applied on return
    second.Gain = 12
    device.Mode = AcquisitionMode.Free
    device.Start()
    try:
        second_vcam.unplug()
        pulled = time.monotonic()
        wait_for(lambda: second.state() == DevState.FAULT, "FAULT after the unplug")
        assert time.monotonic() - pulled < HOTPLUG_S + 1.0
        assert "left the bus" in second.status() and "(-4)" in second.status()
        for name in SETTINGS:
            assert second.read_attribute(name).quality == AttrQuality.ATTR_INVALID, name
            assert getattr(second, name) is None
        with pytest.raises(tango.DevFailed, match="Mode cannot be read from the camera: camera VC000002 left"):
            second.Mode
        for name in ("Spectrum", "FrameNumber", "FrameTime"):
            assert second.read_attribute(name).quality == AttrQuality.ATTR_INVALID, name

        before = valid_value(device, "FrameNumber")
        wait_for(lambda: device.FrameNumber > before + 5, "frames of the other camera")
        assert device.state() == DevState.RUNNING

        second_vcam.plug()
        wait_for(lambda: second.state() == DevState.ON, "the automatic return")
        assert "came back" in second.status()
        assert (second.SerialNumber, second.Exposure, second.Gain) == ("VC000002", 3000, 12)
        assert device.state() == DevState.RUNNING
    finally:
        device.Stop()


def test_a_stopped_device_does_not_poll_its_camera(device, vcam):
    """Hot-plug tells of an unplug, so nothing asks the camera its state."""
    device.Start()
    device.Stop()
    assert vcam.control_transfers_during(1.5) == 0


def test_setting_of_a_camera_in_fault_is_refused(second, second_vcam):
    second_vcam.unplug()
    wait_for(lambda: second.state() == DevState.FAULT, "FAULT after the unplug")
    with pytest.raises(tango.DevFailed) as failure:
        second.Gain = 5
    assert failure.value.args[0].reason == "ORNIS64_NOT_ALLOWED"
    second_vcam.plug()
    wait_for(lambda: second.state() == DevState.ON, "the automatic return")


def test_frame_time_is_the_spectrums_time_stamp_and_that_of_its_event(device):
    received = []
    lock = threading.Lock()

    def on_event(event):
        if not event.err and event.attr_value is not None and event.attr_value.value is not None:
            with lock:
                received.append(event.attr_value.time.totime())

    event_id = device.subscribe_event("Spectrum", tango.EventType.CHANGE_EVENT, on_event)
    try:
        device.Mode = AcquisitionMode.Free
        device.Start()
        wait_for(lambda: len(received) >= 3, "Spectrum events")
        device.Stop()
        time.sleep(0.3)  # the newest frame's event, held back at most an interval
    finally:
        device.unsubscribe_event(event_id)
    frame_time = device.read_attribute("FrameTime")
    spectrum = device.read_attribute("Spectrum")
    assert frame_time.quality == AttrQuality.ATTR_VALID
    # Tango time stamps are of microseconds.
    assert frame_time.time.totime() == pytest.approx(frame_time.value, abs=1e-6)
    assert spectrum.time.totime() == pytest.approx(frame_time.value, abs=1e-6)
    with lock:
        assert received[-1] == pytest.approx(frame_time.value, abs=1e-6)
        assert received == sorted(received)
    assert abs(time.time() - frame_time.value) < 5


def test_frame_numbers_start_at_zero_with_each_run(device):
    device.Mode = AcquisitionMode.OneShot
    device.Averaging = 3
    device.Start()
    wait_for(lambda: device.state() == DevState.ON, "three one-shot frames")
    assert valid_value(device, "FrameNumber") == 2
    device.Averaging = 1
    device.Start()
    wait_for(lambda: device.state() == DevState.ON, "one one-shot frame")
    assert valid_value(device, "FrameNumber") == 0


def test_dropped_frames_are_counted_and_noted(device, vcam):
    before = device.LostFrames
    device.Mode = AcquisitionMode.Free
    vcam.short_transfers(after=10, count=2)
    device.Start()
    try:
        wait_for(lambda: device.LostFrames >= before + 2, "the two dropped frames")
        assert device.state() == DevState.RUNNING
        assert "lost" in device.status()
    finally:
        device.Stop()
    assert device.LostFrames == before + 2
