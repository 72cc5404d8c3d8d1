# SPDX-License-Identifier: LGPL-2.1-or-later
"""Several cameras open at once, each used from its own thread."""

from __future__ import annotations

import threading

import numpy as np
import pytest

import ornis64
from conftest import assert_stream_test_frames

PERIOD_US = 5000
FRAMES = 60


@pytest.fixture
def two_cams(bus):
    """Two cameras sending numbered frames every 5 ms, both open."""
    for serial in ("LAB-1", "LAB-2"):
        camera = bus.add(serial=serial)
        bus.stream_test(camera, period_us=PERIOD_US)
    with ornis64.Camera(serial="LAB-1") as first, ornis64.Camera(serial="LAB-2") as second:
        for cam in (first, second):
            cam.exposure_us = PERIOD_US
        yield first, second


def run_in_threads(work, cameras):
    """Runs work(cam) for each camera on a thread of its own; returns the
    results in order, or raises the first failure."""
    results: list[object] = [None] * len(cameras)
    failures: list[BaseException] = []

    def run(i: int) -> None:
        try:
            results[i] = work(cameras[i])
        except BaseException as failure:  # noqa: BLE001 - handed to the test
            failures.append(failure)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(cameras))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
        assert not thread.is_alive()
    if failures:
        raise failures[0]
    return results


def test_two_cameras_stream_at_once_every_frame_in_order(two_cams):
    streams = run_in_threads(lambda cam: list(cam.stream(n=FRAMES, records=True)), two_cams)
    for frames in streams:
        assert [f.sequence for f in frames] == list(range(FRAMES))
        assert not any(f.loss_before for f in frames)
        assert_stream_test_frames(np.stack([f.pixels for f in frames]))
    # They ran side by side: each one's frames span the other's.
    first, second = ([f.monotonic_ns for f in frames] for frames in streams)
    assert first[0] < second[-1] and second[0] < first[-1]
    overlap = min(first[-1], second[-1]) - max(first[0], second[0])
    assert overlap > 0.5 * (first[-1] - first[0])


def test_each_camera_keeps_its_own_settings_and_acquisition(two_cams):
    first, second = two_cams
    first.gain, second.gain = 10, 50
    first.start()
    try:
        assert (first.running, second.running) == (True, False)
        assert second.read_frame().gain == 50
        assert first.read_frame().gain == 10
        assert first.running and not second.running
    finally:
        first.stop()


def test_read_into_on_two_threads(two_cams):
    def read(cam):
        out = np.zeros((20, cam.pixels), dtype=np.uint16)
        return cam.read_into(out)

    for frames in run_in_threads(read, two_cams):
        assert_stream_test_frames(frames)
