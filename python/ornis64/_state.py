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
from typing import Protocol


class Tracked(Protocol):
    """What the table knows of an open device.

    Where it sits on the bus, whether it left, and how to close it.
    """

    bus: int
    address: int
    gone: bool

    def close(self) -> None:
        """Closes the device's handle, which forgets it here."""


_lock = threading.RLock()
_open: dict[int, Tracked] = {}


@contextmanager
def held() -> Iterator[None]:
    """Held while the table of open devices is read or changed."""
    with _lock:
        yield


def register(device: Tracked) -> None:
    """Enters a device that was just opened."""
    with _lock:
        _open[id(device)] = device


def forget(device: Tracked) -> None:
    """Removes a device whose handle was closed (nothing when it is not entered)."""
    with _lock:
        _open.pop(id(device), None)


def open_devices() -> list[Tracked]:
    """The devices of the Cameras open now."""
    with _lock:
        return list(_open.values())


def mark_left(bus: int, address: int) -> None:
    """The camera at this bus address left: its Camera's next call fails."""
    with _lock:
        for device in _open.values():
            if (device.bus, device.address) == (bus, address):
                device.gone = True
