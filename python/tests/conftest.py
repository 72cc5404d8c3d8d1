# SPDX-License-Identifier: LGPL-2.1-or-later
"""Fixtures: the virtual bus, and cameras on it.

Closing a camera takes up to a second (the library's reader finishes its
transfer first), so tests that leave the camera usable share one open camera
(`cam`), put back to known settings before each test; tests that
close, unplug or re-plug use a bus of their own (`bus`, `fresh_cam`).
"""

from __future__ import annotations

import numpy as np
import pytest

import ornis64
from ornis64 import _state
from vcam_control import VirtualBus

DEFAULT_READOUT_US = 1024  # 0.5 µs a pixel for 2048 pixels


def _close_leftover() -> None:
    for device in _state.open_devices():
        device.close()


@pytest.fixture(scope="session")
def vbus():
    """The virtual bus; the camera left open at the end is closed."""
    yield VirtualBus()
    _close_leftover()


@pytest.fixture
def bus(vbus):
    """An empty virtual bus; a camera a test leaves open is closed after it."""
    _close_leftover()
    vbus.reset()
    yield vbus
    _close_leftover()


@pytest.fixture
def fresh_cam(bus):
    """One ILX554B camera (2048 pixels) on an empty bus, open, for this test only."""
    bus.add(serial="VC000001")
    with ornis64.Camera() as camera:
        yield camera


_shared: dict[str, ornis64.Camera] = {}


@pytest.fixture
def cam(vbus):
    """A camera shared between tests, stopped, free running at 10 ms with real
    pixels; opened again when a test with its own bus closed it."""
    camera = _shared.get("camera")
    if camera is None or camera.closed:
        _close_leftover()
        vbus.reset()
        vbus.add(serial="VC000001")
        camera = _shared["camera"] = ornis64.Camera()
    # Through the camera: the library keeps the settings in effect.
    camera.stop()
    camera.mode = "free"
    camera.exposure_us = 10000
    vbus.set_stream_test(0, 0)
    vbus.set_readout_us(0, DEFAULT_READOUT_US)
    vbus.set_bus_rate(40e6)
    yield camera


def sequence_numbers(frames: np.ndarray) -> np.ndarray:
    """Sequence numbers of stream-test frames: a little-endian uint32 in the
    first two 16-bit values."""
    frames = np.atleast_2d(frames)
    return frames[:, 0].astype(np.int64) | (frames[:, 1].astype(np.int64) << 16)


def expected_frame(sequence: int, pixels: int) -> np.ndarray:
    """The stream-test frame with this sequence number."""
    data = ((sequence + np.arange(pixels * 2)) & 0xFF).astype(np.uint8)
    data[:4] = np.frombuffer(np.uint32(sequence).tobytes(), dtype=np.uint8)
    return data.view("<u2").astype(np.uint16)


def assert_stream_test_frames(frames: np.ndarray, consecutive: bool = True) -> np.ndarray:
    """Every frame is whole and uncorrupted and they are in order (and, with
    `consecutive`, without a gap); returns their sequence numbers."""
    frames = np.atleast_2d(frames)
    numbers = sequence_numbers(frames)
    for number, frame in zip(numbers, frames):
        np.testing.assert_array_equal(frame, expected_frame(int(number), frames.shape[1]))
    steps = np.diff(numbers)
    assert np.all(steps == 1) if consecutive else np.all(steps >= 1), numbers
    return numbers
