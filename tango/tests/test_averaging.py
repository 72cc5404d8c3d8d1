"""Averaging blocks, dark subtraction, saturation and the pacing of events,
without a camera."""

from __future__ import annotations

import threading

import numpy as np
import pytest

from server_process import wait_for
from ornis64_tango.events import EventPusher
from ornis64_tango.averaging import FrameAverager, saturated, subtract_dark


def frame(value: int, pixels: int = 4) -> np.ndarray:
    return np.full(pixels, value, dtype=np.uint16)


def test_averages_are_of_consecutive_blocks():
    averager = FrameAverager(3)
    means = [averager.add(frame(v)) for v in (1, 2, 6, 10, 20, 30)]
    assert [m is None for m in means] == [True, True, False, True, True, False]
    np.testing.assert_array_equal(means[2], np.full(4, 3.0))
    np.testing.assert_array_equal(means[5], np.full(4, 20.0))


def test_reset_drops_a_partial_block():
    averager = FrameAverager(2)
    averager.add(frame(1000))
    averager.reset()
    averager.add(frame(4))
    np.testing.assert_array_equal(averager.add(frame(6)), np.full(4, 5.0))


def test_sum_does_not_wrap_at_uint16():
    averager = FrameAverager(2)
    averager.add(frame(65535))
    np.testing.assert_array_equal(averager.add(frame(65535)), np.full(4, 65535.0))


@pytest.mark.parametrize("count", [0, -1])
def test_averaging_count_below_one_is_refused(count):
    with pytest.raises(ValueError):
        FrameAverager(count)


def test_dark_subtraction():
    np.testing.assert_array_equal(subtract_dark(np.full(4, 5.0), np.full(4, 1.5)), np.full(4, 3.5))
    np.testing.assert_array_equal(subtract_dark(np.full(4, 5.0), None), np.full(4, 5.0))
    with pytest.raises(ValueError):
        subtract_dark(np.full(4, 5.0), np.full(3, 1.0))


@pytest.mark.parametrize("values, expected", [
    ([0, 100, 65534], False),
    ([0, 65535, 3], True),
    ([], False),
])
def test_saturated(values, expected):
    assert saturated(np.array(values, dtype=np.uint16)) is expected


def test_pusher_paces_each_attribute_and_always_sends_the_newest():
    pushed = []
    lock = threading.Lock()

    def push(name, value, taken_at):
        with lock:
            pushed.append((name, value))

    pusher = EventPusher(push, interval_s=0.2)
    pusher.start()
    try:
        for value in range(1, 101):
            pusher.offer("A", value, 0.0)
        pusher.offer("B", -1, 0.0)
        wait_for(lambda: ("A", 100) in pushed and ("B", -1) in pushed, "the newest values")
    finally:
        pusher.close()
    a_values = [value for name, value in pushed if name == "A"]
    # The first value goes at once; those offered within the interval give
    # way to the newest, which goes when the interval has passed.
    assert a_values[-1] == 100
    assert len(a_values) <= 3
    assert a_values == sorted(a_values)


def test_pusher_goes_on_after_a_failed_push():
    pushed, errors = [], []

    def push(name, value, taken_at):
        if value == 1:
            raise RuntimeError("client gone")
        pushed.append(value)

    pusher = EventPusher(push, interval_s=0.0, on_error=lambda name, error: errors.append(error))
    pusher.start()
    try:
        pusher.offer("A", 1, 0.0)
        wait_for(lambda: errors, "the failed push")
        pusher.offer("A", 2, 0.0)
        wait_for(lambda: pushed == [2], "the next push")
    finally:
        pusher.close()
