"""Ending the server on SIGTERM or SIGINT: the cameras are stopped and
closed, then the process ends at once with status 0.

libtango blocks these signals in every thread and takes them on a thread of
its own, whose teardown of the server races the main thread's teardown of
the interpreter and the library once the ORB returns: the process sometimes
ends with a segmentation fault. Tango calls the signal handlers of devices
registered for a signal on that thread before its own teardown begins, so
the devices register, and the first handler called does the whole stop here
and leaves the process without the library's teardown.
"""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import threading
from typing import Callable, NoReturn

import tango

STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM)
STOPPED_BY_SIGNAL = 0

# Per live device: what stops its camera; True when the camera is closed.
_shutdowns: dict[int, Callable[[], bool]] = {}
_lock = threading.Lock()


def watch(device: object, shutdown: Callable[[], bool]) -> None:
    with _lock:
        _shutdowns[id(device)] = shutdown


def forget(device: object) -> None:
    with _lock:
        _shutdowns.pop(id(device), None)


def stop_and_exit(signo: int) -> NoReturn:
    """Stops every watched device's camera, takes the server out of the
    database (as Tango's own shutdown does), says so on standard error and
    ends the process."""
    with _lock:
        shutdowns = list(_shutdowns.values())
        _shutdowns.clear()
    closed = True
    for shutdown in shutdowns:
        try:
            closed = shutdown() and closed
        except Exception:
            closed = False
    util = tango.Util.instance()
    with contextlib.suppress(Exception):
        util.unregister_server()
    outcome = ("the camera is stopped and closed" if closed
               else "the camera thread did not end in time; the camera may not be stopped")
    name = f"{util.get_ds_exec_name()} {util.get_ds_inst_name()}"
    print(f"{name}: stopped by {signal.Signals(signo).name}; {outcome}", file=sys.stderr)
    with contextlib.suppress(Exception):
        sys.stdout.flush()
        sys.stderr.flush()
    os._exit(STOPPED_BY_SIGNAL)
