"""The frame rate of one run, measured from the arrival times of its frames."""

from __future__ import annotations

import collections

# The rate is of the frames that arrived in the last second...
WINDOW_S = 1.0
# ...and is given once the frames span this long, so that the first few
# frames of a run, whose arrival times carry the start-up's jitter, do not
# give a rate far off.
MIN_SPAN_S = 0.25


class FrameRateMeter:
    """Frames per second over the newest frames of a run (those of the last
    WINDOW_S, and at least two, so that slow triggers give a rate too).
    `reset` begins a new run: no frame from before counts."""

    def __init__(self) -> None:
        self._times: collections.deque[float] = collections.deque()

    def reset(self) -> None:
        self._times.clear()

    def add(self, arrived_at: float) -> None:
        """A frame arrived at `arrived_at` (monotonic seconds)."""
        times = self._times
        times.append(arrived_at)
        while len(times) > 2 and arrived_at - times[1] >= WINDOW_S:
            times.popleft()

    def rate(self) -> float | None:
        """Frames per second; None until the run's frames span MIN_SPAN_S."""
        times = self._times
        if len(times) < 2 or times[-1] - times[0] < MIN_SPAN_S:
            return None
        return (len(times) - 1) / (times[-1] - times[0])
