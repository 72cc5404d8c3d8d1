# SPDX-License-Identifier: LGPL-2.1-or-later
"""Frames: whole, in order, fresh, and never lost silently; the camera left
as it was found; waits that end with a clear error."""

from __future__ import annotations

import builtins
import gc
import inspect
import time
import warnings
from pathlib import Path

import numpy as np
import pytest

import ornis64
from conftest import assert_stream_test_frames, expected_frame
from vcam_control import BULK_NO_DEVICE, LIBUSB_ERROR_NO_DEVICE, REG_STATE

COLLECTORS = {
    "read": lambda cam: cam.read(5),
    "read one": lambda cam: np.stack([cam.read() for _ in range(3)]),
    "read_into": lambda cam: cam.read_into(np.zeros((5, cam.pixels), dtype=np.uint16)),
    "stream n": lambda cam: np.stack(list(cam.stream(n=5))),
    "stream seconds": lambda cam: np.stack(list(cam.stream(seconds=0.4))),
}


@pytest.mark.parametrize("name", COLLECTORS.keys())
@pytest.mark.parametrize("mode", ["free", "oneshot"])
def test_frames_arrive_whole_and_in_order(cam, vbus, name, mode):
    vbus.stream_test(0)
    cam.mode = mode
    frames = COLLECTORS[name](cam)
    assert frames.dtype == np.uint16 and frames.shape[1] == cam.pixels
    assert len(frames) >= 3
    # One-shot frames are triggered one by one and are consecutive too. A
    # free-running camera read a frame at a time is stopped after each read;
    # frames it makes before the stop are emptied out at the next start, so
    # there the frames are in order but need not be consecutive.
    assert_stream_test_frames(frames, consecutive=not (mode == "free" and name == "read one"))
    assert not cam.running


def test_loss_is_never_silent(cam, vbus):
    """A camera far faster than the bus can carry: whatever arrives is whole
    and in order, and every gap is reported."""
    vbus.stream_test(0, period_us=100)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        frames = np.concatenate([cam.read(500), np.stack(list(cam.stream(n=500)))])
    losses = [w for w in caught if issubclass(w.category, ornis64.DataLossWarning)]
    for part in (frames[:500], frames[500:]):
        numbers = assert_stream_test_frames(part, consecutive=False)
        if np.any(np.diff(numbers) > 1):
            assert losses, "frames were lost without a DataLossWarning"


def test_a_full_library_buffer_is_reported(cam, vbus):
    vbus.stream_test(0, period_us=100)
    vbus.set_bus_rate(0)
    cam.start()
    try:
        time.sleep(1.5)  # nobody collects: the library's buffer fills
        with pytest.warns(ornis64.DataLossWarning):
            cam.read(10)
    finally:
        cam.stop()


def stream_in_a_loop(cam):
    for _ in cam.stream(seconds=0.5):
        pass


@pytest.mark.parametrize("collect", [
    lambda cam: cam.read(40),
    lambda cam: cam.read_into(np.zeros((40, cam.pixels), dtype=np.uint16)),
    lambda cam: cam.average(40),
    lambda cam: list(cam.stream(n=40)),
    stream_in_a_loop,
], ids=["read", "read_into", "average", "stream n", "stream loop"])
def test_data_loss_warning_points_at_the_callers_line(cam, vbus, monkeypatch, collect):
    """The camera makes frames four times faster than the bus carries them,
    so it drops some; the warning names the line that collects the frames,
    not the package or the line above it, also when a stream finds the loss
    between its frames."""
    monkeypatch.setattr(ornis64.camera, "LOSS_CHECK_S", 0)
    vbus.stream_test(0, period_us=1000)
    vbus.set_bus_rate(1e6)
    lines, first = inspect.getsourcelines(collect)
    with pytest.warns(ornis64.DataLossWarning) as caught:
        collect(cam)
    for warning in caught:
        assert Path(warning.filename) == Path(__file__)
        assert first <= warning.lineno < first + len(lines)


def test_frames_from_before_a_read_never_reach_it(cam, vbus):
    """Frames taken while the camera ran without the package (left in the
    camera's buffer and the library's) are emptied out before the start."""
    vbus.stream_test(0)
    vbus.set_register(0, REG_STATE, 1)
    time.sleep(0.3)
    vbus.set_register(0, REG_STATE, 0)
    made_before = vbus.frames_produced(0)
    numbers = assert_stream_test_frames(cam.read(4))
    assert numbers[0] >= made_before


@pytest.mark.parametrize("acquire", [
    lambda cam: cam.read(2),
    lambda cam: cam.average(2),
    lambda cam: list(cam.stream(n=2)),
    lambda cam: next(iter(cam.stream())),  # a stream left after one frame
])
@pytest.mark.parametrize("running", [False, True])
def test_camera_is_left_as_it_was_found(cam, acquire, running):
    if running:
        cam.start()
    acquire(cam)
    gc.collect()  # an abandoned stream ends when it is collected
    assert cam.running == running
    cam.stop()


@pytest.mark.parametrize("block", [256, 3])  # 3: the sum runs over blocks of 3, 3 and 1
def test_average_is_the_mean_of_consecutive_frames_minus_dark(cam, vbus, monkeypatch, block):
    monkeypatch.setattr(ornis64.camera, "AVERAGE_BLOCK_FRAMES", block)
    vbus.stream_test(0)
    dark = np.arange(cam.pixels, dtype=np.float64)
    for subtract in (None, dark):
        mean = cam.average(7, dark=subtract)
        assert mean.dtype == np.float64 and mean.shape == (cam.pixels,)
        if subtract is not None:
            mean = mean + dark
        first = int(round(mean[0] - 3))  # pixel 0 counts up by one a frame
        expected = np.mean([expected_frame(first + k, cam.pixels) for k in range(7)], axis=0)
        np.testing.assert_allclose(mean, expected)


def test_trigger_mode_without_triggers_times_out(cam, vbus):
    vbus.set_trigger_rate(0, 0.01)
    cam.mode = "trigger"
    try:
        with pytest.raises(ornis64.TimeoutError, match="no frame from the camera in 0.5 s"):
            cam.read(timeout=0.5)
        with pytest.raises(builtins.TimeoutError):
            next(cam.stream(timeout=0.5))
        assert not cam.running
    finally:
        vbus.set_trigger_rate(0, 10)


@pytest.mark.parametrize("call", [
    lambda cam: cam.read(0),
    lambda cam: cam.read(-1),
    lambda cam: cam.read(2.0),
    lambda cam: cam.read(timeout=0),
    lambda cam: cam.read(timeout=float("nan")),
    lambda cam: cam.stream(n=0),
    lambda cam: cam.stream(seconds=0),
    lambda cam: cam.stream(seconds=float("nan")),
    lambda cam: cam.stream(seconds=1, n=1),
    lambda cam: cam.average(0),
    lambda cam: cam.average(2, dark=np.zeros(5)),
    lambda cam: cam.read_into(np.zeros((2, cam.pixels), dtype=np.float64)),
    lambda cam: cam.read_into(np.zeros((2, cam.pixels - 1), dtype=np.uint16)),
    lambda cam: cam.read_into(np.zeros(cam.pixels, dtype=np.uint16)),
    lambda cam: cam.read_into(np.zeros((cam.pixels, 2), dtype=np.uint16).T),
    lambda cam: cam.read_into(np.zeros((0, cam.pixels), dtype=np.uint16)),
])
def test_bad_acquisition_arguments_are_refused_before_anything_is_sent(cam, vbus, call):
    vbus.log_clear()
    with pytest.raises(ValueError):
        call(cam)
    assert not vbus.control_log()


def test_a_second_consumer_is_refused_while_a_stream_runs(cam):
    stream = cam.stream(n=5)
    next(stream)
    with pytest.raises(RuntimeError, match="in progress"):
        cam.read()
    stream.close()
    assert not cam.running
    assert cam.read().shape == (cam.pixels,)


def test_frame_rate_is_measured(cam):
    cam.exposure_us = 20000
    for _ in cam.stream(seconds=1.5):
        pass
    assert cam.frame_rate == pytest.approx(50, rel=0.3)


@pytest.mark.parametrize("collect", [
    lambda cam, frames: frames.extend(cam.stream(n=100)),
    lambda cam, frames: frames.extend(cam.read(100)),
], ids=["stream", "read"])
def test_unplug_during_acquisition_raises_at_once_and_closes(fresh_cam, bus, collect):
    bus.stream_test(0, period_us=5000)
    bus.bulk_fault(0, BULK_NO_DEVICE, 10, 1)
    frames: list[np.ndarray] = []
    with pytest.raises(ornis64.Ornis64Error) as raised:
        collect(fresh_cam, frames)
    assert raised.value.code == LIBUSB_ERROR_NO_DEVICE
    assert "wait for frames" in str(raised.value)
    if frames:  # a stream hands out what came before the camera went away
        assert_stream_test_frames(np.stack(frames))
        assert len(frames) == 10
    fresh_cam.close()
    assert fresh_cam.closed
