# SPDX-License-Identifier: LGPL-2.1-or-later
"""Process-wide state: the library holds one open camera per process."""

from __future__ import annotations

import threading
from collections.abc import Iterator
from contextlib import contextmanager
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from ._device import OpenDevice

_lock = threading.Lock()
# The thread inside held(), so that a finalizer run by the garbage collector
# on that same thread does not wait for it (it would wait for ever).
_holder: int | None = None
# Devices of Cameras collected on the thread inside held(): closed when it
# leaves.
_dropped: list[OpenDevice] = []

# The device of the Camera that has the library's device open, or None. It
# does not refer to the Camera, so a Camera dropped without close() can be
# collected (and is closed then).
open_device: OpenDevice | None = None
# The transfer length the library will use at the next open (it has no
# getter, so the package keeps track of what it set).
library_packet_bytes = 4096


@contextmanager
def held() -> Iterator[None]:
    """Held while a camera is opened, closed or the device table rebuilt."""
    global _holder
    with _lock:
        _holder = threading.get_ident()
        try:
            yield
        finally:
            while _dropped:
                _dropped.pop().release()
            _holder = None


def held_by_this_thread() -> bool:
    return _holder == threading.get_ident()


def release_later(device: OpenDevice) -> None:
    """Closes the device when this thread leaves held()."""
    _dropped.append(device)
