"""Change events of the spectra, sent from a thread of their own.

Tango takes the device's lock to push an event, and a client's command holds
that lock while it waits for the camera thread; so the camera thread never
pushes itself: it hands each new value here and goes on. Each attribute gets
at most one event per interval, always with the newest value: one held back
goes out as soon as the interval has passed.
"""

from __future__ import annotations

import contextlib
import threading
import time
from typing import Any, Callable, ContextManager

PushFunction = Callable[[str, Any, float], None]


class EventPusher:
    def __init__(self, push: PushFunction, interval_s: float,
                 thread_context: Callable[[], ContextManager[Any]] = contextlib.nullcontext,
                 on_error: Callable[[str, BaseException], None] | None = None) -> None:
        self._push = push
        self._interval_s = interval_s
        self._thread_context = thread_context
        self._on_error = on_error
        self._cond = threading.Condition()
        self._latest: dict[str, tuple[Any, float]] = {}
        self._next_due: dict[str, float] = {}
        self._closing = False
        self._thread = threading.Thread(target=self._run, name="ornis64-tango-events", daemon=True)

    def start(self) -> None:
        self._thread.start()

    def close(self, timeout_s: float = 5.0) -> None:
        with self._cond:
            self._closing = True
            self._cond.notify()
        if self._thread.is_alive():
            self._thread.join(timeout_s)

    def offer(self, name: str, value: Any, taken_at: float) -> None:
        """The newest value of an attribute; replaces one not yet sent."""
        with self._cond:
            self._latest[name] = (value, taken_at)
            self._cond.notify()

    def _run(self) -> None:
        with self._thread_context():
            while True:
                with self._cond:
                    ready = self._wait_for_ready()
                    if ready is None:
                        return
                for name, (value, taken_at) in ready.items():
                    try:
                        self._push(name, value, taken_at)
                    except Exception as error:  # a failed push must not end the events
                        if self._on_error is not None:
                            self._on_error(name, error)

    def _wait_for_ready(self) -> dict[str, tuple[Any, float]] | None:
        """Waits (holding the condition) until some value is due; None at close."""
        while not self._closing:
            now = time.monotonic()
            ready = {name: self._latest.pop(name) for name in list(self._latest)
                     if self._next_due.get(name, 0.0) <= now}
            if ready:
                for name in ready:
                    self._next_due[name] = now + self._interval_s
                return ready
            waits = [self._next_due[name] - now for name in self._latest]
            self._cond.wait(min(waits) if waits else None)
        return None
