# SPDX-License-Identifier: LGPL-2.1-or-later
"""Moving frames from the library into numpy arrays.

Each frame goes from ``ornis64_read_frame`` straight into the caller's
array, with its record beside it: one copy out of the library's buffer and
none more. Waits are cut into short slices so that Ctrl-C is seen promptly
(the library call releases the GIL, but Python handles signals only between
calls). A camera that is unplugged ends the wait at once: the library says
so as soon as no frame of it is left.
"""

from __future__ import annotations

import math
import time
from collections.abc import Callable
from ctypes import byref

import numpy as np

from ._capi import FRAME_LOSS_BEFORE, FrameRecord
from ._runner import Runner
from .errors import LIBUSB_ERROR_TIMEOUT, Ornis64Error, TimeoutError
from .records import Frame, frame_from

# Longest single wait inside the library: bounds the delay of Ctrl-C.
WAIT_SLICE_S = 0.1


def check_timeout(timeout: float | None) -> None:
    """A wait's timeout in seconds: None (the default) or a number above 0."""
    if timeout is None:
        return
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) \
            or not timeout > 0:  # also refuses NaN
        raise ValueError(f"timeout must be a number of seconds above 0, not {timeout!r}")


class Acquisition:
    """One acquisition on an open camera: starts it when it is stopped, fills
    arrays with frames, reports loss, and leaves the camera as it was found.
    The caller holds the camera's lock around each call.

    Parameters
    ----------
    runner : Runner
        The camera's handle and acquisition state.
    pixels : int
        Pixel values per frame.
    timeout : float
        Longest wait for any one frame, in seconds.
    loss_check_s : float
        Shortest time between two looks at the loss counters.
    mode_name : callable
        Reads the camera's mode, for the message of a timeout.
    """

    def __init__(self, runner: Runner, pixels: int, timeout: float, loss_check_s: float,
                 mode_name: Callable[[], str]) -> None:
        self.runner = runner
        self.device = runner.device
        self.lib = runner.device.lib
        self.handle = runner.device.handle
        self.pixels = pixels
        self.frame_bytes = 2 * self.pixels
        self.timeout = timeout
        self.loss_check_s = loss_check_s
        self.mode_name = mode_name
        self.started = False
        self.record = FrameRecord()
        self.record_ref = byref(self.record)
        self.last_loss_check = -math.inf
        self.loss_pending = False
        # A failure met after frames of the same fill: raised at the next
        # fill, so that the frames before it are handed out first.
        self.failure: BaseException | None = None

    # -- starting and stopping ---------------------------------------------

    def begin(self) -> None:
        """Starts the camera unless it runs already (then it is left running at the end)."""
        if not self.runner.running:
            self.runner.start()
            self.started = True

    def end(self, failing: bool) -> None:
        """Stops the camera if this acquisition started it, and reports loss.
        A failure here after good frames is raised; during another failure it
        is not allowed to hide the first one."""
        if failing:
            if self.started:
                self.runner.stop()
            return
        self.runner.report_loss()
        if self.started:
            self.device.check(self.runner.stop(), "stop acquisition")

    def stop_now(self) -> None:
        """Stops the camera whatever started it (used on Ctrl-C)."""
        self.runner.stop()

    # -- frames ----------------------------------------------------------------

    def fill(self, out: np.ndarray, deadline: float | None = None, wait: bool = True,
             frames: list[Frame] | None = None) -> int:
        """Fills the rows of `out` (C-contiguous uint16, shape (k, pixels)) in
        arrival order and returns how many were filled: all of them, or fewer
        when `deadline` (a time.monotonic() value) passes first, or, without
        `wait`, when no more frames are there. With `frames`, appends each
        frame with its record. A failure after frames, and any failure without
        `wait` (which follows frames of the caller's), is raised by the next
        fill, so that those frames are handed out first."""
        if self.failure is not None:
            failure, self.failure = self.failure, None
            raise failure
        read = self.lib.ornis64_read_frame
        handle, record, record_ref = self.handle, self.record, self.record_ref
        pixels, size, base = self.pixels, self.frame_bytes, out.ctypes.data
        arrivals = self.runner.arrivals
        count = out.shape[0]
        got = 0
        last_frame = time.monotonic()
        while got < count:
            if wait:
                left = last_frame + self.timeout - time.monotonic()
                if deadline is not None:
                    left = min(left, deadline - time.monotonic())
                wait_ms = math.ceil(max(min(WAIT_SLICE_S, left), 0.0) * 1000)
            else:
                wait_ms = 0
            code = read(handle, base + got * size, pixels, record_ref, wait_ms)
            if code == 0:
                if frames is not None:
                    frames.append(frame_from(record, out[got]))
                got += 1
                arrivals.append(record.monotonic_ns)
                if record.flags & FRAME_LOSS_BEFORE:
                    self.loss_pending = True
                if self.loss_pending:
                    self.report_loss_soon()
                last_frame = time.monotonic()
                continue
            if code != LIBUSB_ERROR_TIMEOUT:
                try:
                    self.device.check(code, "wait for frames")
                except Ornis64Error as failure:
                    if wait and not got:
                        raise
                    self.failure = failure
                    break
            if not wait:
                break
            now = time.monotonic()
            if deadline is not None and now >= deadline:
                break
            if now - last_frame >= self.timeout:
                raise TimeoutError(
                    f"no frame from the camera in {self.timeout:g} s "
                    f"({got} of {count} frames arrived; mode {self.mode_name()})")
        return got

    def report_loss_soon(self) -> None:
        """Reports a loss a frame record announced, at most once per check
        interval (a camera far faster than the reader marks many frames)."""
        now = time.monotonic()
        if now - self.last_loss_check >= self.loss_check_s:
            self.last_loss_check = now
            self.loss_pending = False
            self.runner.report_loss()
