"""The commands that wait for the camera thread, queued as jobs.

Everything that touches a camera runs on its device's camera thread; a
client's command is handed to it as a job, which it runs between two
frames. A client that waits too long withdraws its job, so that a command
either runs whole or not at all.

Notes
-----
Threads:

* Client threads call `JobQueue.call`: it queues a job and waits for it.
  So does a device's thread that asks another device to hand over its
  camera.
* The library's hot-plug thread calls `JobQueue.post`, which never waits.
* The thread that shuts the device down calls `JobQueue.wake`.
* The camera thread alone calls `JobQueue.serve`, and so runs every job and
  the failure hook.

Locks:

* A job's ``_lock`` guards its ``_state``, so that a caller that gives up
  (`_Job.cancel`) and the camera thread (`_Job.begin`) agree on whether it
  runs.
* A job's ``result`` and ``error`` are written by the camera thread before
  it sets ``done``, and read by the caller after ``done`` is set.
"""

from __future__ import annotations

import queue
import threading
from typing import Any, Callable


class CameraBusyError(RuntimeError):
    """The camera thread did not take up a command in time."""


class _Job:
    """One function to run on the camera thread, and what came of it."""

    def __init__(self, fn: Callable[[], Any]) -> None:
        self.fn = fn
        self.done = threading.Event()
        self.result: Any = None
        self.error: BaseException | None = None
        self._lock = threading.Lock()
        self._state = "queued"  # queued -> running -> done, or queued -> cancelled

    def begin(self) -> bool:
        """Marks the job running; False when its caller withdrew it."""
        with self._lock:
            if self._state != "queued":
                return False
            self._state = "running"
            return True

    def cancel(self) -> bool:
        """Withdraws a job the worker has not begun; False once it runs."""
        with self._lock:
            if self._state == "queued":
                self._state = "cancelled"
                return True
            return False


class JobQueue:
    """Jobs for one camera thread.

    Parameters
    ----------
    on_error : callable
        Called on the camera thread with the exception a job raised, before
        the job's caller is woken, so that the caller sees what the failure
        did to the device (for instance its FAULT).
    """

    def __init__(self, on_error: Callable[[Exception], None]) -> None:
        self._on_error = on_error
        # None wakes the camera thread without a job.
        self._jobs: queue.SimpleQueue[_Job | None] = queue.SimpleQueue()

    def call(self, fn: Callable[[], Any], what: str, wait_s: float) -> Any:
        """Runs `fn` on the camera thread and waits for it.

        Parameters
        ----------
        fn : callable
            The job; it takes no argument.
        what : str
            The command, for the message of a `CameraBusyError`.
        wait_s : float
            How long the job may wait for the camera thread to begin it.
            Once begun, it is waited for to its end.

        Returns
        -------
        object
            What `fn` returned.

        Raises
        ------
        CameraBusyError
            The camera thread did not begin the job within `wait_s`; it was
            withdrawn and does not run.
        Exception
            Whatever `fn` raised.
        """
        job = _Job(fn)
        self._jobs.put(job)
        if not job.done.wait(wait_s) and job.cancel():
            raise CameraBusyError(f"{what}: the camera thread did not take the command "
                                  f"within {wait_s:.1f} s; nothing was changed")
        job.done.wait()  # begun in time: a control transfer has its own timeout
        if job.error is not None:
            raise job.error
        return job.result

    def post(self, fn: Callable[[], Any]) -> None:
        """Queues `fn` for the camera thread without waiting for it."""
        self._jobs.put(_Job(fn))

    def wake(self) -> None:
        """Ends a wait of `serve` without a job."""
        self._jobs.put(None)

    def serve(self, wait_s: float | None) -> None:
        """Runs the queued jobs, in order, on the calling (camera) thread.

        Parameters
        ----------
        wait_s : float or None
            How long to wait for a first job when none is queued: 0 not at
            all, None until one comes (or `wake`).
        """
        try:
            job = self._jobs.get_nowait() if wait_s == 0 else self._jobs.get(timeout=wait_s)
        except queue.Empty:
            return
        while True:
            if job is not None and job.begin():
                self._run(job)
            try:
                job = self._jobs.get_nowait()
            except queue.Empty:
                return

    def _run(self, job: _Job) -> None:
        try:
            job.result = job.fn()
        except Exception as error:  # handed to the client that asked
            job.error = error
            self._on_error(error)
        finally:
            job.done.set()
