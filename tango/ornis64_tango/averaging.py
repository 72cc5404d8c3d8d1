"""What the server derives from frames: block averages, the dark frame that
is subtracted from them, and saturation."""

from __future__ import annotations

import numpy as np

# The ADC's largest code: a pixel there is clipped, its true value unknown.
FULL_SCALE_COUNTS = 65535


def saturated(frame: np.ndarray) -> bool:
    """True when some pixel of the frame sits at the ADC's full scale."""
    return bool(frame.size) and int(frame.max()) >= FULL_SCALE_COUNTS


class FrameAverager:
    """Sums frames and hands out their mean once `count` frames are in.

    The averages are of consecutive blocks, so each one holds frames taken
    with one set of settings only: `reset` drops a block that is partly
    summed when the settings change or frames may have been lost.
    """

    def __init__(self, count: int) -> None:
        if count < 1:
            raise ValueError(f"frames to average must be at least 1, not {count}")
        self.count = count
        self._sum: np.ndarray | None = None
        self._frames = 0

    @property
    def frames(self) -> int:
        """Frames summed into the block so far."""
        return self._frames

    def reset(self) -> None:
        self._sum = None
        self._frames = 0

    def add(self, frame: np.ndarray) -> np.ndarray | None:
        """Adds a frame; returns the block's float64 mean when it is complete."""
        if self._sum is None or self._sum.shape != frame.shape:
            self._sum = np.zeros(frame.shape, dtype=np.float64)
            self._frames = 0
        self._sum += frame
        self._frames += 1
        if self._frames < self.count:
            return None
        mean = self._sum / self._frames
        self.reset()
        return mean


def subtract_dark(mean: np.ndarray, dark: np.ndarray | None) -> np.ndarray:
    """The mean less the dark frame; a dark of another length is refused."""
    if dark is None:
        return mean
    if dark.shape != mean.shape:
        raise ValueError(f"the dark frame has {dark.size} pixels, the spectrum {mean.size}")
    return mean - dark
