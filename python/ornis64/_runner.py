# SPDX-License-Identifier: LGPL-2.1-or-later
"""Starting and stopping one open camera, and what is kept of its frames.

A :class:`Runner` is the part of a Camera that every way of taking frames
shares: whether the camera runs, the loss reported so far, and the arrival
times of the frames read (for the frame rate). A Camera and the
acquisitions it makes (:mod:`ornis64._acquire`) both use it; its caller
holds the camera's lock.
"""

from __future__ import annotations

import collections
from ctypes import byref

from ._capi import StatsRecord
from ._device import OpenDevice
from ._loss import LossMonitor
from .records import StreamStats, stats_from

# Frame arrival times kept for the frame rate.
ARRIVALS_KEPT = 4096


class Runner:
    """The acquisition state of one open camera.

    Parameters
    ----------
    device : OpenDevice
        The camera's handle; calls on it are checked with
        :meth:`OpenDevice.check`.
    """

    def __init__(self, device: OpenDevice) -> None:
        self.device = device
        # True while an acquisition this Camera started runs.
        self.running = False
        # The library's monotonic_ns of the frames read lately.
        self.arrivals: collections.deque[int] = collections.deque(maxlen=ARRIVALS_KEPT)
        self._loss = LossMonitor()

    def read_stats(self) -> StreamStats:
        """The library's stream counters of the camera."""
        record = StatsRecord()
        self.device.check(self.device.lib.ornis64_get_stream_stats(self.device.handle, byref(record)),
                          "read stream counters")
        return stats_from(record)

    def count_loss_from_now(self) -> None:
        """Only what is lost from here on is reported."""
        self._loss.restart(self.read_stats())

    def report_loss(self) -> None:
        """Warns of what the counters say was lost since the last report."""
        self._loss.report(self.read_stats())

    def start(self) -> None:
        """Starts (or restarts) the acquisition; the library empties the
        camera's buffer and its own first, so only new frames are read."""
        self.device.check(self.device.lib.ornis64_start(self.device.handle), "start acquisition")
        self.running = True
        self.count_loss_from_now()

    def stop(self) -> int:
        """Stops the acquisition; returns the library's result code, for the
        caller to check or, while another failure is raised, to drop."""
        self.running = False
        return self.device.lib.ornis64_stop(self.device.handle)
