"""Which camera each device of this server process has.

A device whose SerialNumber is empty takes the first camera that no other
device of the process has open or names. A device that names a camera held
by such a device gets it: the other one hands it over and takes another, so
the order in which Tango creates the devices does not matter.
"""

from __future__ import annotations

import threading
from typing import Any, Callable, Iterable

# Asks a device without a SerialNumber to give up `serial`; returns once
# it has closed the camera.
HandOver = Callable[[str, str], None]


class CameraTakenError(RuntimeError):
    """Another device of this server process has the camera open."""


class CameraClaims:
    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._named: dict[str, str] = {}  # device -> the serial it names ("" for any)
        self._held: dict[str, str] = {}  # device -> the serial it has open or is opening
        self._hand_over: dict[str, HandOver] = {}

    def join(self, device: str, named: str, hand_over: HandOver) -> None:
        with self._lock:
            self._named[device] = named
            self._hand_over[device] = hand_over

    def leave(self, device: str) -> None:
        with self._lock:
            self._named.pop(device, None)
            self._held.pop(device, None)
            self._hand_over.pop(device, None)

    def release(self, device: str) -> None:
        with self._lock:
            self._held.pop(device, None)

    def choose(self, device: str, listed: Iterable[Any]) -> Any | None:
        """The first listed camera that no other device holds or names,
        preferring those this process may open; it is held for `device`
        until released. None when every listed camera is taken."""
        with self._lock:
            others = {serial for name, serial in [*self._held.items(), *self._named.items()]
                      if name != device and serial}
            free = [info for info in listed if info.serial not in others]
            free.sort(key=lambda info: not getattr(info, "accessible", True))
            if not free:
                return None
            self._held[device] = free[0].serial
            return free[0]

    def take(self, device: str, serial: str) -> None:
        """Holds `serial` for a device that names it; a device that took it
        without naming it hands it over first. Raises CameraTakenError when
        another device that names it has it."""
        with self._lock:
            holder = self._holder(serial, device)
            if holder is None:
                self._held[device] = serial
                return
            if self._named.get(holder):
                raise CameraTakenError(
                    f"camera {serial} is open in device {holder} of this server, whose "
                    f"SerialNumber names it too; give each device its own camera")
            hand_over = self._hand_over[holder]
        # Outside the lock: the holder's thread releases the claim itself.
        try:
            hand_over(serial, device)
        except Exception as error:
            raise CameraTakenError(f"camera {serial} is open in device {holder} of this "
                                   f"server, which could not give it up: {error}") from error
        with self._lock:
            holder = self._holder(serial, device)
            if holder is not None:
                raise CameraTakenError(f"camera {serial} is open in device {holder} of this "
                                       "server, which did not give it up")
            self._held[device] = serial

    def _holder(self, serial: str, device: str) -> str | None:
        return next((name for name, held in self._held.items()
                     if held == serial and name != device), None)

    def holders(self) -> dict[str, str]:
        """Device -> serial of every camera held, for messages."""
        with self._lock:
            return dict(self._held)


# The server process's one registry.
CLAIMS = CameraClaims()
