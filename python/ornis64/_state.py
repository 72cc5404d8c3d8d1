# SPDX-License-Identifier: LGPL-2.1-or-later
"""Process-wide state: the cameras this process has open through the package.

The library keeps each open camera apart; the package only needs to know
which are open, so that a camera that leaves the bus marks its Camera at
once, and so that tests can close what a test left open. The lock is
re-entrant: a Camera collected by the garbage collector while this thread
holds it is closed there and then.
"""

from __future__ import annotations

import threading
from collections.abc import Iterator
from contextlib import contextmanager
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from ._device import OpenDevice

_lock = threading.RLock()
_open: dict[int, OpenDevice] = {}


@contextmanager
def held() -> Iterator[None]:
    """Held while the table of open devices is read or changed."""
    with _lock:
        yield


def register(device: OpenDevice) -> None:
    with _lock:
        _open[id(device)] = device


def forget(device: OpenDevice) -> None:
    with _lock:
        _open.pop(id(device), None)


def open_devices() -> list[OpenDevice]:
    """The devices of the Cameras open now."""
    with _lock:
        return list(_open.values())


def mark_left(bus: int, address: int) -> None:
    """The camera at this bus address left: its Camera's next call fails."""
    with _lock:
        for device in _open.values():
            if (device.bus, device.address) == (bus, address):
                device.gone = True
