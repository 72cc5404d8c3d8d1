# SPDX-License-Identifier: LGPL-2.1-or-later
"""Frames with their records, a camera's stream counters, and recordings."""

from __future__ import annotations

import datetime
from dataclasses import dataclass

import numpy as np

from ._capi import FRAME_LOSS_BEFORE, STATS_FIELDS, FrameRecord, StatsRecord

MODE_NAMES = {0: "oneshot", 1: "trigger", 2: "free"}
_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def mode_name(code: int) -> str:
    """The name of an acquisition mode code ("unknown (N)" for another code)."""
    return MODE_NAMES.get(code, f"unknown ({code})")


def offset_steps(word: int) -> int:
    """The ADC's offset word (bit 8 the sign) as signed steps."""
    return -(word & 0xFF) if word & 0x100 else word & 0xFF


@dataclass(frozen=True)
class Frame:
    """One frame and the library's record of it.

    Attributes
    ----------
    pixels : numpy.ndarray
        The pixel values, uint16, shape (pixels,).
    sequence : int
        0 for the first frame after a start (a settings change while running
        restarts the camera, and the count), +1 for each frame delivered.
    time : datetime.datetime
        When the frame's transfer ended, in UTC (time zone aware).
    time_ns : int
        The same moment in nanoseconds since the epoch (CLOCK_REALTIME).
    monotonic_ns : int
        The same moment on CLOCK_MONOTONIC (``time.monotonic_ns()``'s clock).
    exposure_us : int
        Integration time in effect when the frame was taken.
    mode : str
        "oneshot", "trigger" or "free", as :attr:`ornis64.Camera.mode`.
    gain, offset : int
        Gain code and offset steps, as :attr:`ornis64.Camera.gain` and
        :attr:`ornis64.Camera.offset`.
    loss_before : bool
        Frames were lost between the previous frame delivered and this one.
    """

    pixels: np.ndarray
    sequence: int
    time: datetime.datetime
    time_ns: int
    monotonic_ns: int
    exposure_us: int
    mode: str
    gain: int
    offset: int
    loss_before: bool


def frame_from(record: FrameRecord, pixels: np.ndarray) -> Frame:
    """A Frame of `pixels` with the library's record of it."""
    time_ns = record.time_ns
    return Frame(pixels=pixels, sequence=record.sequence,
                 time=_EPOCH + datetime.timedelta(microseconds=time_ns // 1000),
                 time_ns=time_ns, monotonic_ns=record.monotonic_ns,
                 exposure_us=record.exposure_us, mode=mode_name(record.mode),
                 gain=record.gain & 0x3F, offset=offset_steps(record.offset),
                 loss_before=bool(record.flags & FRAME_LOSS_BEFORE))


@dataclass(frozen=True)
class StreamStats:
    """A camera's counters since it was opened, as the library keeps them.

    Attributes
    ----------
    frames_delivered, bytes_delivered : int
        Frames (and their bytes) handed to the caller.
    transfers_completed : int
        Whole transfers stored in the library's buffer.
    transfers_short, transfers_overflow, transfer_errors : int
        Transfers dropped: fewer bytes than a frame, more than a frame, failed.
    ring_full : int
        Times a transfer waited for room in the library's buffer.
    camera_drops : int
        Times the camera reported frames it could not hold.
    frames_discarded : int
        Frames thrown away at a start or a settings change (not a loss).
    """

    frames_delivered: int
    bytes_delivered: int
    transfers_completed: int
    transfers_short: int
    transfers_overflow: int
    transfer_errors: int
    ring_full: int
    camera_drops: int
    frames_discarded: int

    @property
    def lost_transfers(self) -> int:
        """Transfers dropped: short, overflowing and failed ones."""
        return self.transfers_short + self.transfers_overflow + self.transfer_errors


def stats_from(record: StatsRecord) -> StreamStats:
    """StreamStats from the library's counters record."""
    return StreamStats(**{name: getattr(record, name) for name in STATS_FIELDS})


@dataclass(frozen=True)
class Recording:
    """A run that :meth:`ornis64.Camera.record` wrote.

    Attributes
    ----------
    path : str
        The NeXus file.
    frames : int
        The frames in it.
    start_time, end_time : str
        ISO 8601 in UTC, as the file has them.
    processed : str or None
        The name of the processed spectrum written, if one was.
    """

    path: str
    frames: int
    start_time: str
    end_time: str
    processed: str | None = None
