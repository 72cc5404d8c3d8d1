# SPDX-License-Identifier: LGPL-2.1-or-later
"""DataLossWarning from the library's counters: what was lost since the
acquisition started, or since it was last reported."""

from __future__ import annotations

import dataclasses

from .records import StreamStats
from ._warn import warn
from .errors import DataLossWarning


def _times(count: int) -> str:
    return "once" if count == 1 else f"{count} times"


def loss_text(before: StreamStats, now: StreamStats) -> str:
    """What the counters say was lost between two readings ("" for nothing)."""
    drops = now.camera_drops - before.camera_drops
    short = now.transfers_short - before.transfers_short
    overflow = now.transfers_overflow - before.transfers_overflow
    errors = now.transfer_errors - before.transfer_errors
    full = now.ring_full - before.ring_full
    parts = []
    if drops:
        parts.append(f"the camera reported frames it could not hold {_times(drops)} "
                     "(they were not collected in time)")
    if short or overflow or errors:
        dropped = short + overflow + errors
        parts.append(("1 transfer was" if dropped == 1 else f"{dropped} transfers were")
                     + f" dropped ({short} short, {overflow} overflowing, {errors} failed)")
    if full:
        parts.append(f"the library's frame buffer was full {_times(full)}: read more often")
    if not parts:
        return ""
    return ("frames were lost: " + "; ".join(parts)
            + f" (seen after {now.frames_delivered} frames of this camera); the frames read "
            "are whole and in order but not all consecutive")


class LossMonitor:
    """Warns of each new loss once, with the numbers."""

    def __init__(self) -> None:
        self.seen = StreamStats(*[0] * len(dataclasses.fields(StreamStats)))

    def restart(self, now: StreamStats) -> None:
        """A new acquisition run: only what is lost from here on counts."""
        self.seen = now

    def report(self, now: StreamStats) -> None:
        """Warns of what was lost between the last reading and `now`."""
        text = loss_text(self.seen, now)
        self.seen = now
        if text:
            warn(text, DataLossWarning)
