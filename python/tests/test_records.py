# SPDX-License-Identifier: LGPL-2.1-or-later
"""Frames with the library's records, snap, the stream counters, and loss
told from them with the numbers."""

from __future__ import annotations

import dataclasses
import datetime
import time
import warnings

import numpy as np
import pytest

import ornis64
from conftest import assert_stream_test_frames, expected_frame, sequence_numbers
from vcam_control import BULK_IO, BULK_OVERFLOW, BULK_SHORT, REG_STATE

PERIOD_US = 5000


@pytest.fixture
def test_cam(cam, vbus):
    """The shared camera sending numbered frames every 5 ms, with the
    exposure the library knows matching the camera's."""
    vbus.stream_test(0, period_us=PERIOD_US)
    cam.exposure_us = PERIOD_US
    return cam


def test_read_frame_carries_the_settings_and_times_of_its_frame(test_cam):
    cam = test_cam
    cam.gain, cam.offset, cam.mode = 12, -5, "oneshot"
    before_ns, before_monotonic = time.time_ns(), time.monotonic_ns()
    frame = cam.read_frame()
    after_ns, after_monotonic = time.time_ns(), time.monotonic_ns()

    assert frame.pixels.dtype == np.uint16 and frame.pixels.shape == (cam.pixels,)
    np.testing.assert_array_equal(frame.pixels, expected_frame(int(sequence_numbers(frame.pixels)[0]),
                                                               cam.pixels))
    assert frame.sequence == 0  # the read started the camera
    assert (frame.exposure_us, frame.mode, frame.gain, frame.offset) == (PERIOD_US, "oneshot", 12, -5)
    assert not frame.loss_before
    assert before_ns <= frame.time_ns <= after_ns
    assert before_monotonic <= frame.monotonic_ns <= after_monotonic
    assert frame.time.tzinfo is not None and frame.time.utcoffset() == datetime.timedelta(0)
    assert frame.time == datetime.datetime.fromtimestamp(frame.time_ns // 1000 / 1e6,
                                                         datetime.timezone.utc)
    with pytest.raises(dataclasses.FrozenInstanceError):
        frame.sequence = 5  # type: ignore[misc]
    assert not cam.running


@pytest.mark.parametrize("mode", ["free", "oneshot"])
def test_stream_of_records_is_numbered_like_its_frames(test_cam, mode):
    test_cam.mode = mode
    frames = list(test_cam.stream(n=12, records=True))
    assert all(isinstance(f, ornis64.Frame) for f in frames)
    assert [f.sequence for f in frames] == list(range(12))
    assert_stream_test_frames(np.stack([f.pixels for f in frames]))
    monotonic = [f.monotonic_ns for f in frames]
    assert monotonic == sorted(monotonic)


def test_a_settings_change_mid_stream_applies_from_the_next_frame(test_cam):
    """The library restarts the camera on a change while it runs: every frame
    after the change carries the new exposure, counts from 0 again and is
    newer than every frame before it."""
    frames: list[ornis64.Frame] = []
    changed_at = None
    for frame in test_cam.stream(n=16, records=True):
        frames.append(frame)
        if len(frames) == 6:
            test_cam.exposure_us = 2 * PERIOD_US
            changed_at = len(frames)
    before, after = frames[:changed_at], frames[changed_at:]
    assert {f.exposure_us for f in before} == {PERIOD_US}
    assert {f.exposure_us for f in after} == {2 * PERIOD_US}
    assert [f.sequence for f in after] == list(range(len(after)))
    numbers = sequence_numbers(np.stack([f.pixels for f in frames]))
    assert np.all(np.diff(numbers) >= 1)  # nothing from before the change after it


@pytest.mark.parametrize("mode, running", [("free", False), ("free", True), ("oneshot", False),
                                           ("trigger", False), ("trigger", True)])
def test_snap_takes_one_fresh_frame_and_leaves_the_camera_as_it_was(test_cam, vbus, mode, running):
    cam = test_cam
    cam.mode = mode
    if running:
        cam.start()
    try:
        made_before = vbus.frames_produced(0)
        frame = cam.snap()
        assert isinstance(frame, ornis64.Frame) and frame.mode == mode
        assert int(sequence_numbers(frame.pixels)[0]) >= made_before
        assert cam.running == running
        if running and mode == "free":
            assert_stream_test_frames(cam.read(3))  # and it still streams
    finally:
        cam.stop()
    assert vbus.get_register(0, REG_STATE) == 0


def test_stream_stats_count_what_was_delivered(test_cam):
    before = test_cam.stream_stats
    test_cam.read(7)
    after = test_cam.stream_stats
    assert isinstance(after, ornis64.StreamStats)
    assert after.frames_delivered - before.frames_delivered == 7
    assert after.bytes_delivered - before.bytes_delivered == 7 * 2 * test_cam.pixels
    assert after.lost_transfers == before.lost_transfers == 0
    assert [f.name for f in dataclasses.fields(after)] == [
        "frames_delivered", "bytes_delivered", "transfers_completed", "transfers_short",
        "transfers_overflow", "transfer_errors", "ring_full", "camera_drops", "frames_discarded"]


@pytest.mark.parametrize("fault, counter, text", [
    (BULK_SHORT, "transfers_short", "1 transfer was dropped (1 short, 0 overflowing, 0 failed)"),
    (BULK_OVERFLOW, "transfers_overflow", "1 transfer was dropped (0 short, 1 overflowing, 0 failed)"),
    (BULK_IO, "transfer_errors", "1 transfer was dropped (0 short, 0 overflowing, 1 failed)"),
])
def test_a_dropped_transfer_is_warned_with_its_numbers_and_marks_the_next_frame(
        test_cam, vbus, fault, counter, text):
    before = getattr(test_cam.stream_stats, counter)
    vbus.bulk_fault(0, fault, 3, 1)
    with pytest.warns(ornis64.DataLossWarning, match=r"frames were lost: " + text.replace("(", r"\(")
                      .replace(")", r"\)")) as caught:
        frames = list(test_cam.stream(n=8, records=True))
    assert len(caught) == 1
    assert [f.loss_before for f in frames] == [False] * 3 + [True] + [False] * 4
    assert getattr(test_cam.stream_stats, counter) == before + 1
    numbers = assert_stream_test_frames(np.stack([f.pixels for f in frames]), consecutive=False)
    assert np.count_nonzero(np.diff(numbers) != 1) == 0  # the fault took no frame: none missing


def test_the_cameras_own_drops_are_warned_also_after_a_short_read(test_cam, vbus):
    """A bus slower than the camera: its drops are reported by a read far
    shorter than the library's periodic look at them."""
    vbus.stream_test(0, period_us=1000)
    vbus.set_bus_rate(1e6)
    with pytest.warns(ornis64.DataLossWarning, match="the camera reported frames it could not hold"):
        test_cam.read(5)
    assert test_cam.stream_stats.camera_drops >= 1


def test_no_warning_without_loss(test_cam):
    with warnings.catch_warnings():
        warnings.simplefilter("error", ornis64.DataLossWarning)
        assert_stream_test_frames(np.stack([f.pixels for f in test_cam.stream(n=10, records=True)]))
