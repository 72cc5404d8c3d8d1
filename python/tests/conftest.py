# SPDX-License-Identifier: LGPL-2.1-or-later
"""Fixtures: the virtual bus, emptied before each test, and a camera on it."""

from __future__ import annotations

import numpy as np
import pytest

import ornis64
from ornis64 import _state
from vcam_control import VirtualBus

_BUS: VirtualBus | None = None


@pytest.fixture
def bus():
    """An empty virtual bus; any camera a test leaves open is closed after it."""
    global _BUS
    if _BUS is None:
        _BUS = VirtualBus()
    _BUS.reset()
    yield _BUS
    if _state.open_camera is not None:
        _state.open_camera.close()


@pytest.fixture
def cam(bus):
    """One ILX554B camera (2048 pixels), open."""
    bus.add(serial="VC000001")
    with ornis64.Camera() as camera:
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
