"""The frame rate of a run, from arrival times (no camera needed)."""

from __future__ import annotations

import pytest

from ornis64_tango.frame_rate import FrameRateMeter


def steady(rate_hz: float, seconds: float, start: float = 0.0) -> list[float]:
    return [start + i / rate_hz for i in range(int(seconds * rate_hz) + 1)]


@pytest.mark.parametrize("arrivals, expected", [
    (steady(500, 3), 500),
    (steady(0.2, 20), 0.2),                          # slow triggers: the last two frames
    (steady(500, 2) + steady(50, 3, start=2.5), 50),  # a slower second second: the last one counts
    (steady(500, 0.1), None),                        # too short a span for a rate
    ([7.0], None),
], ids=["steady", "slow-trigger", "rate-change", "short", "one-frame"])
def test_rate(arrivals, expected):
    meter = FrameRateMeter()
    for at in arrivals:
        meter.add(at)
    assert meter.rate() == (None if expected is None else pytest.approx(expected, rel=0.01))

