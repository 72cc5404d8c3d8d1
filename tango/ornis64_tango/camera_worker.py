"""The thread that owns one camera.

Each device of the server has its own worker, and each worker its own
ornis64.Camera, so that devices acquire in parallel. Everything that
touches the camera runs on the worker's thread: the acquisition loop, and
the clients' commands, queued as jobs that run between two frames. A client
therefore waits at most one frame time (one read slice while free-running or
waiting for a trigger) plus the command itself.

A setting changed while acquiring stops the camera, applies the setting and
starts again; starting empties the camera's and the library's buffers, so no
frame taken with the old settings reaches a spectrum, an average or a dark.

The worker wires four parts together: the `job_queue` the commands wait
in, the `fault_recovery` state machine that holds the camera, the
`frame_pipeline` that averages the frames, and the `client_view` that
clients read without waiting for the camera thread.

Notes
-----
Threads:

* The thread that creates the device calls `CameraWorker.start_thread`; the
  one that deletes it calls `CameraWorker.shutdown`.
* Client threads call the commands (`reconnect` to `clear_reference`) and
  read `CameraWorker.view`. Another device's thread calls the hand-over
  that the process's claims were given.
* The worker's thread, ``ornis64-tango DEVICE``, runs the loop: the jobs,
  the reads of frames and the attempts to reopen the camera.

Locks:

* ``_closing`` is written once by `shutdown` and read by the worker's
  thread; ``_last_frame_at`` is the worker's thread's own.
* How long a command waits is worked out on the client's thread from the
  view's ``settings``, without the lock (it is only ever replaced whole).
"""

from __future__ import annotations

import threading
import time
import warnings
from typing import Any, Callable

import ornis64

from .averaging import FrameAverager
from .claims import CLAIMS
from .client_view import ClientView, NotAllowedError, Snapshot
from .fault_recovery import FaultRecovery
from .frame_pipeline import FramePipeline, Listener
from .job_queue import CameraBusyError, JobQueue

WRITABLE_SETTINGS = ("exposure_us", "mode", "gain", "offset", "full_scale")

# The server tells of losses from the frames' records (Status, LostFrames);
# the package's warnings of them would only reach the server's stderr. A
# filter set once, since catching warnings around each read is not safe with
# a worker thread per device.
warnings.filterwarnings("ignore", category=ornis64.DataLossWarning)

# Longest single wait for a frame while free-running or waiting for a
# trigger, so that queued commands are served promptly.
READ_SLICE_S = 0.5
# Longest wait for a settings change or open (USB control transfers).
COMMAND_TIMEOUT_S = 5.0


class FrameTimeoutError(ornis64.TimeoutError):
    """A free-running or one-shot camera delivered no frame in time."""


class CameraWorker:
    """One device's camera, its thread and what clients read of it.

    Parameters
    ----------
    device : str
        The Tango device's name; it names the thread.
    serial : str
        The device's SerialNumber; "" for the first free camera.
    listener : Listener
        Told of each frame, average and processed spectrum, on the
        worker's thread.
    averaging : int, optional
        Frames in each average until Averaging is written.
    recovery_interval_s : float, optional
        Seconds between attempts to reopen a camera that cannot be opened
        yet; 0: a camera that went away is reopened only by Reconnect.
    """

    def __init__(self, device: str, serial: str, listener: Listener, *, averaging: int = 1,
                 recovery_interval_s: float = 2.0) -> None:
        self._device = device
        self._named = serial
        self.view = ClientView(serial, averaging)
        self._pipeline = FramePipeline(self.view, listener, averaging)
        self._recovery = FaultRecovery(device, serial, self.view, self._pipeline,
                                       recovery_interval_s)
        self._jobs = JobQueue(on_error=self._job_failed)
        self._closing = False
        self._last_frame_at = 0.0
        self._thread = threading.Thread(target=self._run, name=f"ornis64-tango {device}", daemon=True)

    # ---- life cycle (the device's thread) -------------------------------------

    def start_thread(self) -> None:
        """Joins the process's claims, watches the bus and starts the thread."""
        CLAIMS.join(self._device, self._named, self._hand_over)
        self._recovery.watch_bus(self._jobs.post)
        self._thread.start()

    def shutdown(self) -> None:
        """Stops acquisition, closes the camera and ends the thread."""
        self._recovery.stop_watching()
        self._closing = True
        self._jobs.wake()
        self._thread.join(self._frame_wait_s() + COMMAND_TIMEOUT_S)
        CLAIMS.leave(self._device)

    # ---- commands (each runs on the camera thread) --------------------------

    def call(self, fn: Callable[[], Any], what: str) -> Any:
        """Runs `fn` on the camera thread and waits for it, as
        `JobQueue.call` does, with the wait that suits the camera's mode.

        Raises
        ------
        CameraBusyError
            Also when the camera thread is not running.
        """
        if not self._thread.is_alive():
            raise CameraBusyError(f"{what}: the camera thread is not running")
        return self._jobs.call(fn, what, self._job_wait_s())

    def reconnect(self) -> None:
        """Closes the camera and opens it again (Reconnect); leaves FAULT when that works."""
        self.call(self._recovery.reconnect, "reconnect")

    def start(self) -> None:
        """Starts acquiring (in one-shot mode the frames of one average)."""
        self.call(self._job_start, "start")

    def stop(self) -> None:
        """Stops acquiring; a dark frame or reference being taken is dropped."""
        self.call(self._job_stop, "stop")

    def set(self, name: str, value: Any) -> None:
        """Writes one of the `WRITABLE_SETTINGS` to the camera."""
        if name not in WRITABLE_SETTINGS:
            raise ValueError(f"{name} is not a camera setting")
        self.call(lambda: self._job_set(name, value), f"set {name}")

    def set_averaging(self, count: int) -> None:
        """Averages `count` frames from now on."""
        averager = FrameAverager(count)  # refuses a bad count on the caller's thread
        self.call(lambda: self._pipeline.set_averager(averager), "set averaging")

    def save_settings(self) -> None:
        """Makes the camera store its current settings."""
        self.call(lambda: self._recovery.usable_camera("SaveSettings").save_settings(), "save settings")

    def take_dark(self) -> None:
        """Averages the next Averaging frames into the dark frame."""
        self.call(lambda: self._job_take("dark", "TakeDark"), "take dark")

    def clear_dark(self) -> None:
        """Stops subtracting a dark frame."""
        self.call(self._pipeline.clear_dark, "clear dark")

    def take_reference(self) -> None:
        """Averages the next Averaging frames into the reference."""
        self.call(lambda: self._job_take("reference", "TakeReference"), "take reference")

    def clear_reference(self) -> None:
        """Drops the reference."""
        self.call(self._pipeline.clear_reference, "clear reference")

    def _hand_over(self, serial: str, to_device: str) -> None:
        """Another device names the camera this one took without a
        SerialNumber: this one closes it and takes another."""
        self.call(lambda: self._recovery.hand_over(serial, to_device), "hand over the camera")

    def _job_wait_s(self) -> float:
        """How long a command may wait for the camera thread: a one-shot read
        takes a whole frame, any other wait for frames one read slice."""
        one_shot = self.view.settings.get("mode") == "oneshot"
        return (self._frame_wait_s() if one_shot else READ_SLICE_S) + COMMAND_TIMEOUT_S

    # ---- command jobs -----------------------------------------------------

    def _job_failed(self, error: Exception) -> None:
        # A failure of the library is the camera's: FAULT. Any other error
        # is only handed to the client that asked.
        if isinstance(error, ornis64.Ornis64Error):
            self._recovery.fail_on(error)

    def _job_start(self) -> None:
        self._recovery.usable_camera("Start")
        view = self.view
        with view.lock:
            if view.acquiring:
                raise NotAllowedError("the camera is already acquiring")
            view.acquiring = True
            view.rate_meter.reset()
        self._pipeline.restart_average()
        view.clear_notes()

    def _job_stop(self) -> None:
        self._pipeline.stop_taking()
        self._recovery.stop_quietly()
        with self.view.lock:
            self.view.acquiring = False
            self.view.taking = None

    def _job_set(self, name: str, value: Any) -> None:
        settings = self._recovery.write_setting(name, value)
        self._pipeline.restart_blocks()
        view = self.view
        with view.lock:
            view.settings = settings
            view.newest = Snapshot()
            view.rate_meter.reset()  # the camera starts again, maybe at another rate
            self._pipeline.dark_outdated_locked(name)

    def _job_take(self, kind: str, what: str) -> None:
        self._recovery.usable_camera(what)
        self._pipeline.take(kind, what)

    # ---- the thread -----------------------------------------------------------

    def _run(self) -> None:
        try:
            while not self._closing:
                try:
                    self._step()
                except Exception as error:  # the thread must outlive any one failure
                    self._recovery.fail(f"internal error on the camera thread: "
                                        f"{type(error).__name__}: {error}", gone=False)
        finally:
            self._recovery.close_camera()

    def _step(self) -> None:
        self._jobs.serve(0 if self._wants_frames() else self._recovery.reopen_wait_s())
        if self._closing:
            return
        if self._recovery.camera is None:
            self._recovery.reopen_if_due()
        elif self._wants_frames():
            self._take_frame()

    def _wants_frames(self) -> bool:
        return self._recovery.camera is not None and self._pipeline.wants_frames()

    def _frame_wait_s(self) -> float:
        """Longest time one frame may take (exposure, readout, transfer),
        with room for a busy machine."""
        exposure_s = self.view.settings.get("exposure_us", 0) / 1e6
        return 2 * exposure_s + 5.0

    def _take_frame(self) -> None:
        recovery = self._recovery
        mode = self.view.settings.get("mode", "free")
        try:
            if recovery.start_if_stopped():
                self._last_frame_at = time.monotonic()
            frame = self._read(recovery.camera, self._frame_wait_s() if mode == "oneshot" else READ_SLICE_S)
        except FrameTimeoutError as error:
            recovery.fail_without_frames(str(error))
            return
        except ornis64.TimeoutError:
            waited = time.monotonic() - self._last_frame_at
            if mode == "free" and waited > self._frame_wait_s():
                recovery.fail_without_frames(
                    f"read: no frame from the free-running camera for {waited:.1f} s "
                    f"(exposure {self.view.settings.get('exposure_us')} us)")
            return  # waiting for a trigger, or for the frame now integrating
        except ornis64.Ornis64Error as error:
            recovery.fail_on(error)
            return
        self._last_frame_at = time.monotonic()
        if frame.loss_before:
            self._pipeline.frames_lost(frame.sequence)
        if frame.loss_before or self._last_frame_at >= recovery.counters_due_at:
            recovery.update_counters()
        self._pipeline.add(frame)
        if not self._wants_frames():
            recovery.stop_quietly()

    @staticmethod
    def _read(camera: Any, timeout_s: float) -> Any:
        try:
            return camera.read_frame(timeout=timeout_s)
        except ornis64.TimeoutError as error:
            if timeout_s > READ_SLICE_S:
                raise FrameTimeoutError(f"read: no frame within {timeout_s:.1f} s ({error})") from error
            raise
