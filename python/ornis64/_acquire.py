# SPDX-License-Identifier: LGPL-2.1-or-later
"""Moving frames from the library's FIFO into numpy arrays.

Frames go from ``ls_getpipe`` straight into the caller's array: one copy out
of the library's buffer and none more. Waits are cut into short slices so
that Ctrl-C is seen promptly (the library call releases the GIL, but Python
handles signals only between calls), and a camera that falls silent is asked
its state, so that one that was unplugged is reported at once instead of at
the end of the timeout.
"""

from __future__ import annotations

import time
from ctypes import byref, c_uint8
from typing import TYPE_CHECKING

import numpy as np

from ._warn import warn
from .errors import (KT_ERR_GET_INVALID_FORMAT, DataLossWarning, Ornis64Error, TimeoutError,
                     check)

if TYPE_CHECKING:
    from .camera import Camera

COMMAND_TIMEOUT_MS = 1000
# Longest single wait inside the library: bounds the delay of Ctrl-C.
WAIT_SLICE_S = 0.1
# Silence after which the camera is asked whether it is still there.
PROBE_AFTER_S = 0.3
# Bit of the camera's endpoint status byte that says frames were dropped in the
# camera (its buffer was full) since its FIFO was last reset.
EP6_FRAMES_DROPPED = 0x04
# How often a long stream asks the camera whether it dropped frames.
LOSS_CHECK_S = 0.5

MODE_ONESHOT = 0


def check_timeout(timeout: float | None) -> None:
    """A wait's timeout in seconds: None (the default) or a number above 0."""
    if timeout is None:
        return
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) \
            or not timeout > 0:  # also refuses NaN
        raise ValueError(f"timeout must be a number of seconds above 0, not {timeout!r}")


class FrameReader:
    """One acquisition on an open camera: starts it when it is stopped (with
    the camera's FIFO and the library's emptied first), fills arrays, and
    leaves the camera as it was found."""

    def __init__(self, camera: "Camera", timeout: float | None) -> None:
        self.camera = camera
        self.device = camera._device
        self.lib = camera._lib
        self.frame_bytes = camera._packet_bytes
        self.mode = camera._get_mode_code()
        self.timeout = timeout if timeout is not None else camera._default_timeout()
        self.started = False
        # Bytes held above this mean the FIFO had no room for another frame:
        # the reader was waiting and the camera may have dropped frames.
        self.full_mark = camera._pipe_bytes - self.frame_bytes

    # -- starting and stopping ---------------------------------------------

    def begin(self) -> None:
        if self.mode == MODE_ONESHOT:
            return  # triggered once per frame
        if not self.camera._get_running():
            self.camera._fresh_start("start acquisition")
            self.mark_started()

    def mark_started(self) -> None:
        """This acquisition started the camera: it stops it at its end, and
        closing the Camera stops it before that end."""
        self.started = self.device.started = True

    def _stop(self) -> int:
        self.started = self.device.started = False
        return self.lib.ls_setstate(0, COMMAND_TIMEOUT_MS)

    def end(self, failing: bool) -> None:
        """Stops the camera if this acquisition started it, and reports frames
        the camera dropped. A failure here after good frames is raised; during
        another failure it is not allowed to hide the first one."""
        if failing:
            if self.started:
                self._stop()
            return
        self.check_loss()
        if self.started:
            check(self._stop(), "stop acquisition")

    def check_loss(self) -> None:
        """Warns once per acquisition run when the camera says it dropped
        frames (its buffer overflowed before the library collected them)."""
        status = c_uint8(0)
        check(self.lib.ls_ep6stat(byref(status), COMMAND_TIMEOUT_MS), "read endpoint status")
        if status.value & EP6_FRAMES_DROPPED:
            self.report_loss("the camera dropped frames before they could be collected, so "
                             "the frames read are not all consecutive")

    def report_loss(self, what: str) -> None:
        if not self.camera._loss_reported:
            self.camera._loss_reported = True
            warn(what, DataLossWarning)

    def stop_now(self) -> None:
        """Stops the camera whatever started it (used on Ctrl-C)."""
        self._stop()

    # -- frames ----------------------------------------------------------------

    def fill(self, out: np.ndarray, deadline: float | None = None) -> int:
        """Fills the rows of `out` (C-contiguous uint16, shape (k, pixels)) in
        arrival order and returns how many were filled: all of them, or fewer
        when `deadline` (a time.monotonic() value) passes first."""
        count = out.shape[0]
        base = out.ctypes.data
        size = self.frame_bytes
        got = 0
        last_frame = last_probe = time.monotonic()
        triggered = False
        while got < count:
            if self.mode == MODE_ONESHOT and not triggered:
                self.camera._fresh_start("trigger one-shot frame")
                # Until its frame comes the camera counts as started here, so
                # that an acquisition that ends first stops it.
                triggered = True
                self.mark_started()
            wait_s = WAIT_SLICE_S
            if deadline is not None:
                wait_s = min(wait_s, max(deadline - time.monotonic(), 0.0))
            held = self.lib.ls_waitforpipe(max(int(wait_s * 1000), 1))
            if held >= size:
                if held > self.full_mark:
                    self.report_loss("the library's frame buffer was full: the camera may "
                                     "have dropped frames meanwhile; read more often")
                frames = min(held // size, count - got)
                if self.mode == MODE_ONESHOT:
                    frames = 1
                taken = self.lib.ls_getpipe(base + got * size, frames * size)
                if taken % size != 0:
                    raise Ornis64Error(KT_ERR_GET_INVALID_FORMAT, "read frames", name="partial frame",
                                       detail=f"{taken} bytes taken, frames are {size}")
                got += taken // size
                if taken:
                    last_frame = last_probe = time.monotonic()
                    if self.mode == MODE_ONESHOT:
                        triggered = self.started = False
                continue
            now = time.monotonic()
            if deadline is not None and now >= deadline:
                break
            if now - last_probe >= PROBE_AFTER_S:
                self._probe()
                last_probe = now
            if now - last_frame >= self.timeout:
                raise TimeoutError(
                    f"no frame from the camera in {self.timeout:g} s "
                    f"({got} of {count} frames arrived; mode {self.camera_mode_name()})")
        return got

    def _probe(self) -> None:
        """Asks the camera its state: a camera that is gone fails here."""
        state = c_uint8(0)
        check(self.lib.ls_getstate(byref(state), COMMAND_TIMEOUT_MS), "wait for frames")

    def camera_mode_name(self) -> str:
        from .camera import MODE_NAMES
        return MODE_NAMES.get(self.mode, str(self.mode))
