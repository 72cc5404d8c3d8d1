# SPDX-License-Identifier: LGPL-2.1-or-later
"""The library's device as one Camera has it open.

Everything closing needs is kept here, and nothing here refers back to the
Camera: a Camera dropped without close() can then be collected, and its
finalizer (:meth:`OpenDevice.release_dropped`) closes the device.
"""

from __future__ import annotations

import ctypes
import threading

from . import _state
from ._acquire import COMMAND_TIMEOUT_MS
from ._warn import warn


class OpenDevice:
    def __init__(self, lib: ctypes.CDLL) -> None:
        self.lib = lib
        # Taken by every call of the Camera: the library takes device commands
        # and frame fetches from one thread at a time.
        self.lock = threading.RLock()
        self.is_open = False
        # True while an acquisition that this Camera started may run: closing
        # stops it, so the next Camera finds the camera as this one found it.
        self.started = False
        # The Camera's repr, for the warning when it is dropped open.
        self.description = ""

    def close(self) -> None:
        """Closes the device; waits for a call in progress in another thread."""
        with self.lock, _state.held():
            self.release()

    def release(self) -> None:
        """Stops what the Camera started and closes the device (with the
        registry held). The library's results are not looked at: a camera
        that is gone is closed all the same."""
        if not self.is_open:
            return
        self.is_open = False
        try:
            if self.started:
                self.started = False
                self.lib.ls_setstate(0, COMMAND_TIMEOUT_MS)
            self.lib.ls_closedevice()
        finally:
            if _state.open_device is self:
                _state.open_device = None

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
            if _state.held_by_this_thread():
                # Collected while this thread opens or closes a camera.
                _state.release_later(self)
            else:
                with _state.held():
                    self.release()
        finally:
            self.lock.release()
        warn(f"unclosed camera {self.description}", ResourceWarning)
