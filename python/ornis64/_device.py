# SPDX-License-Identifier: LGPL-2.1-or-later
"""The library's handle of one camera, as one Camera has it open.

Everything closing needs is kept here, and nothing here refers back to the
Camera: a Camera dropped without close() can then be collected, and its
finalizer (:meth:`OpenDevice.release_dropped`) closes the handle.
"""

from __future__ import annotations

import ctypes
import threading

from . import _state
from ._warn import warn
from .errors import LIBUSB_ERROR_NO_DEVICE, error


class OpenDevice:
    """The handle of one open camera, its lock, and what closing and hot-plug need of it."""

    def __init__(self, lib: ctypes.CDLL) -> None:
        self.lib = lib
        # The library's ornis64_camera pointer, None once closed.
        self.handle: int | None = None
        # Taken by every call of the Camera, so that closing never runs while
        # another thread is inside a call on the handle.
        self.lock = threading.RLock()
        # Set when the camera left the bus (hot-plug) or a call said so.
        self.gone = False
        # Where the camera sits on the bus, to recognise it when it leaves.
        self.bus = self.address = -1
        # The Camera's repr, for the warning when it is dropped open.
        self.description = ""

    @property
    def is_open(self) -> bool:
        """True until the handle is closed."""
        return self.handle is not None

    def check(self, code: int, operation: str) -> None:
        """Raises the error of a failed library call on the handle; a code
        saying that the camera is gone also marks it gone."""
        if code == 0:
            return
        if code == LIBUSB_ERROR_NO_DEVICE:
            self.gone = True
        raise error(code, operation)

    def close(self) -> None:
        """Closes the handle; waits for a call in progress in another thread."""
        with self.lock:
            self.release()

    def release(self) -> None:
        """Closes the handle: the library stops an acquisition this handle
        started, also when the camera is gone."""
        handle, self.handle = self.handle, None
        if handle is None:
            return
        try:
            self.lib.ornis64_close(handle)
        finally:
            _state.forget(self)

    def release_dropped(self) -> None:
        """The Camera's finalizer: it runs on whatever thread drops the last
        reference or collects the garbage, or at interpreter exit."""
        if not self.is_open:
            return
        if not self.lock.acquire(blocking=False):
            # Nobody can be inside a call of a collected Camera; only at exit
            # can a daemon thread still be. It is not waited for: the end of
            # the process ends its call.
            return
        try:
            self.release()
        finally:
            self.lock.release()
        warn(f"unclosed camera {self.description}", ResourceWarning)
