# SPDX-License-Identifier: LGPL-2.1-or-later
"""Cameras arriving and leaving: callbacks on the library's watcher thread,
an iterator of events, and the package's own tracking of unplugged Cameras."""

from __future__ import annotations

import atexit
import queue
import sys
import threading
import time
import traceback
from collections.abc import Callable
from ctypes import POINTER, byref, c_int32
from typing import Any

from . import _library, _state
from ._capi import HOTPLUG_ARRIVED, HOTPLUG_CALLBACK, HOTPLUG_LEFT, DeviceRecord
from .errors import check
from .info import CameraInfo
from .listing import info_from_record

EVENT_NAMES = {HOTPLUG_ARRIVED: "arrived", HOTPLUG_LEFT: "left"}
# Longest single wait of watch(): bounds the delay of Ctrl-C.
WAIT_SLICE_S = 0.1

_lock = threading.Lock()
# Registered subscriptions: the C callback object must outlive its
# registration, also when the caller drops the subscription.
_live: set["Subscription"] = set()
# Callback objects of subscriptions closed from inside their own callback:
# the library may still be returning through them, so they are kept.
_retired: list[Any] = []
_unplug_tracker: "Subscription | None" = None


class Subscription:
    """A callback registered with :func:`ornis64.on_hotplug`.

    Close it with :meth:`close` or a ``with`` block; dropping it does not
    deregister the callback.
    """

    def __init__(self, callback: Callable[[str, CameraInfo], Any]) -> None:
        self._callback = callback
        self._c_callback = HOTPLUG_CALLBACK(self._called)
        self._callback_thread: int | None = None
        self._id: int | None = None
        number = c_int32(-1)
        check(_library.load().ornis64_hotplug_register(self._c_callback, None, byref(number)),
              "register hot-plug callback")
        self._id = number.value
        with _lock:
            _live.add(self)

    def _called(self, event: int, record: "POINTER[DeviceRecord]", _user: object) -> None:
        name = EVENT_NAMES.get(event)
        if name is None or self._id is None:
            return
        self._callback_thread = threading.get_ident()
        try:
            self._callback(name, info_from_record(record.contents, -1))
        except BaseException:  # noqa: BLE001 - nothing may escape into the library's thread
            print(f"ornis64: exception in hot-plug callback {self._callback!r}:", file=sys.stderr)
            traceback.print_exc()
        finally:
            self._callback_thread = None

    @property
    def closed(self) -> bool:
        """True once :meth:`close` was called."""
        return self._id is None

    def close(self) -> None:
        """Deregisters the callback.

        Waits for a call of it in progress on the library's thread; from inside
        the callback it returns at once, and the callback is not called again.
        Safe to call more than once.
        """
        with _lock:
            number, self._id = self._id, None
        if number is None:
            return
        _library.load().ornis64_hotplug_deregister(number)
        with _lock:
            _live.discard(self)
            if self._callback_thread == threading.get_ident():
                _retired.append(self._c_callback)

    def __enter__(self) -> "Subscription":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def on_hotplug(callback: Callable[[str, CameraInfo], Any]) -> Subscription:
    """Calls ``callback(event, info)`` for each camera that arrives or leaves.

    Parameters
    ----------
    callback : callable
        Called with ``event`` ("arrived" or "left") and the camera's
        :class:`ornis64.CameraInfo` (``index`` -1). It runs on the library's
        watcher thread, outside libusb's event handling, so it may list and
        open cameras; it should return soon (later events wait for it). An
        exception it raises is printed to stderr.

    Returns
    -------
    Subscription
        ``close()`` (or leaving its ``with`` block) deregisters the callback.

    Raises
    ------
    ValueError
        `callback` is not callable.

    Notes
    -----
    Cameras present at registration are not announced: :func:`ornis64.cameras`
    lists them.
    """
    if not callable(callback):
        raise ValueError(f"callback must be callable, not {callback!r}")
    return Subscription(callback)


class EventStream:
    """The iterator :func:`ornis64.watch` returns; closing it ends the watch.

    Each item is an ``("arrived" | "left", CameraInfo)`` tuple.
    """

    def __init__(self, timeout: float | None) -> None:
        self._timeout = timeout
        self._events: queue.SimpleQueue[tuple[str, CameraInfo]] = queue.SimpleQueue()
        self._subscription = on_hotplug(lambda event, info: self._events.put((event, info)))

    def __iter__(self) -> "EventStream":
        return self

    def __next__(self) -> tuple[str, CameraInfo]:
        if self._subscription.closed:
            raise StopIteration
        deadline = None if self._timeout is None else time.monotonic() + self._timeout
        while True:
            wait = WAIT_SLICE_S if deadline is None else min(WAIT_SLICE_S, deadline - time.monotonic())
            try:
                return self._events.get(timeout=max(wait, 0.0))
            except queue.Empty:
                if deadline is not None and time.monotonic() >= deadline:
                    self.close()
                    raise StopIteration from None

    def close(self) -> None:
        """Ends the watch: the iteration stops."""
        self._subscription.close()

    def __enter__(self) -> "EventStream":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        subscription = getattr(self, "_subscription", None)
        if subscription is not None:
            subscription.close()


def watch(timeout: float | None = None) -> EventStream:
    """Cameras arriving and leaving, as they happen.

    Parameters
    ----------
    timeout : float, optional
        Seconds without an event after which the iteration ends; None (the
        default) watches for ever.

    Returns
    -------
    EventStream
        An iterator of ``("arrived" | "left", CameraInfo)`` tuples. Watching
        begins at the call, so a camera plugged in before the loop starts is
        not missed. ``close()`` or a ``with`` block ends it early.

    Raises
    ------
    ValueError
        `timeout` is not a number of seconds above 0.

    Examples
    --------
    >>> for event, info in ornis64.watch(timeout=60):
    ...     print(event, info.serial)
    """
    if timeout is not None and (isinstance(timeout, bool) or not isinstance(timeout, (int, float))
                                or not timeout > 0):
        raise ValueError(f"timeout must be a number of seconds above 0, not {timeout!r}")
    return EventStream(timeout)


def _mark_unplugged(event: str, info: CameraInfo) -> None:
    if event == "left":
        _state.mark_left(info.bus, info.address)


def track_unplugs() -> None:
    """Registers, once per process, the callback that marks unplugged Cameras.

    A Camera whose camera left fails its next call at once.
    """
    global _unplug_tracker
    with _lock:
        if _unplug_tracker is not None:
            return
    tracker = Subscription(_mark_unplugged)
    with _lock:
        if _unplug_tracker is None:
            _unplug_tracker = tracker
            return
    tracker.close()  # another thread registered one meanwhile


@atexit.register
def _close_all() -> None:
    """No callback may run into an interpreter that is shutting down."""
    with _lock:
        live = list(_live)
    for subscription in live:
        subscription.close()
