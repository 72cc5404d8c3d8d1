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

The library's hot-plug watcher tells the worker when its camera leaves
(FAULT at once) and when it comes back (reopened with the settings written
through the device).
"""

from __future__ import annotations

import contextlib
import queue
import threading
import time
import warnings
from dataclasses import dataclass
from typing import Any, Callable, Protocol

import numpy as np

import ornis64
from ornis64.errors import (KT_ERR_NO_DEVICES_ATTACHED, KT_ERR_SERIAL_NUM_NOT_FOUND,
                            KT_ERR_USB_INVALID_HANDLE, LIBUSB_ERROR_NO_DEVICE)

from .averaging import FrameAverager, saturated, subtract_dark
from .camera_opening import open_camera
from .claims import CLAIMS, CameraTakenError
from .frame_rate import FrameRateMeter
from .processing import ProcessedQuantity, Reference, missing, process

# Settings whose change makes a dark frame meaningless.
DARK_SETTINGS = ("exposure_us", "gain", "offset", "full_scale")
WRITABLE_SETTINGS = ("exposure_us", "mode", "gain", "offset", "full_scale")
# Result codes that mean the camera is no longer there: it is closed and
# reopened when it comes back.
GONE_CODES = frozenset({LIBUSB_ERROR_NO_DEVICE, KT_ERR_NO_DEVICES_ATTACHED, KT_ERR_SERIAL_NUM_NOT_FOUND,
                        KT_ERR_USB_INVALID_HANDLE})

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
# The stream's counters are read at most this often while frames come (and
# at once after a frame that follows a loss).
COUNTERS_INTERVAL_S = 0.25


class Listener(Protocol):
    """What the worker tells the device (called on the worker's thread)."""

    def spectrum(self, frame: np.ndarray, taken_at: float, is_saturated: bool) -> None: ...
    def averaged(self, spectrum: np.ndarray, taken_at: float) -> None: ...
    def processed(self, spectrum: np.ndarray | None, taken_at: float) -> None: ...


class CameraBusyError(RuntimeError):
    """The camera thread did not take up a command in time."""


class NotAllowedError(RuntimeError):
    """The command does not fit the device's state (e.g. Start in FAULT)."""


class FrameTimeoutError(ornis64.TimeoutError):
    """A free-running or one-shot camera delivered no frame in time."""


@dataclass
class Snapshot:
    """The newest frame and what follows from it, as clients read them."""

    frame: np.ndarray | None = None
    frame_time: float = 0.0  # the frame's wall-clock time, seconds since the epoch
    frame_number: int = 0  # its record's sequence
    is_saturated: bool = False
    average: np.ndarray | None = None  # the block's mean less the dark frame
    mean: np.ndarray | None = None  # the same block's mean as it came
    average_time: float = 0.0


class _Job:
    def __init__(self, fn: Callable[[], Any]) -> None:
        self.fn = fn
        self.done = threading.Event()
        self.result: Any = None
        self.error: BaseException | None = None
        self._lock = threading.Lock()
        self._state = "queued"  # queued -> running -> done, or queued -> cancelled

    def begin(self) -> bool:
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


def is_gone(error: BaseException) -> bool:
    return isinstance(error, ornis64.Ornis64Error) and error.code in GONE_CODES


def lost_frames(stats: Any) -> int:
    """Frames the counters know to be lost: every transfer dropped, and each
    report of the camera that it could not hold frames (counted as one; the
    camera does not say how many)."""
    return int(stats.lost_transfers) + int(stats.camera_drops)


class CameraWorker:
    def __init__(self, device: str, serial: str, listener: Listener, *, averaging: int = 1,
                 recovery_interval_s: float = 2.0) -> None:
        self._device = device
        self._named = serial
        self._listener = listener
        self._recovery_interval_s = recovery_interval_s
        self._jobs: queue.SimpleQueue[_Job | None] = queue.SimpleQueue()
        self._closing = False

        # Read by client threads under _lock; written by the worker.
        self._lock = threading.Lock()
        self._fault: str | None = "The camera has not been opened yet."
        # Remarks shown under the state in Status, the newest of each topic.
        self._notes: dict[str, str] = {}
        self._info: Any = None
        self._library_version = ""
        # Empty while they cannot be read from the camera (it is gone, or a
        # failure left them unknown).
        self._settings: dict[str, Any] = {}
        self._limits: tuple[int, int] | None = None
        self._rate_meter = FrameRateMeter()
        self._snapshot = Snapshot()
        self._dark: np.ndarray | None = None
        self._dark_frames = 0
        self._acquiring = False
        # "dark" or "reference" while one is being taken.
        self._taking: str | None = None
        self._reference: Reference | None = None
        self._quantity = ProcessedQuantity.COUNTS
        # Frames lost by cameras this device closed, and by the open one.
        self._lost_closed = 0
        self._lost_open = 0

        # The worker's own.
        self._camera: Any = None
        # The camera served: the named one, or the one first taken.
        self._serial = serial
        self._started = False
        self._averager = FrameAverager(averaging)
        # The frames being averaged into a dark frame or a reference.
        self._taking_sum: FrameAverager | None = None
        self._written: dict[str, Any] = {}
        self._last_frame_at = 0.0
        self._next_counters = 0.0
        # When a camera that is not open is next tried; None: when the
        # hot-plug watcher says it arrived.
        self._reopen_at: float | None = None
        # Closed because it went away (not after a failure that wants Reconnect).
        self._gone = False
        # What Status says once it is open again.
        self._reopened_note = ""
        self._hotplug: Any = None
        self._thread = threading.Thread(target=self._run, name=f"ornis64-tango {device}", daemon=True)

    # ---- client side (any thread) ------------------------------------------

    def start_thread(self) -> None:
        CLAIMS.join(self._device, self._named, self._hand_over)
        try:
            self._hotplug = ornis64.on_hotplug(self._on_hotplug)
        except Exception as error:  # reopened by trying every RecoveryInterval instead
            self._set_note("hotplug", f"Hot-plug is not available ({error}): a camera that "
                                      "went away is looked for every RecoveryInterval.")
        self._thread.start()

    def shutdown(self) -> None:
        """Stops acquisition, closes the camera and ends the thread."""
        if self._hotplug is not None:
            self._hotplug.close()
        self._closing = True
        self._jobs.put(None)
        self._thread.join(self._frame_wait_s() + COMMAND_TIMEOUT_S)
        CLAIMS.leave(self._device)

    def call(self, fn: Callable[[], Any], what: str) -> Any:
        """Runs fn on the camera thread and returns its result or raises its error."""
        if not self._thread.is_alive():
            raise CameraBusyError(f"{what}: the camera thread is not running")
        job = _Job(fn)
        wait_s = self._job_wait_s()
        self._jobs.put(job)
        if not job.done.wait(wait_s) and job.cancel():
            raise CameraBusyError(f"{what}: the camera thread did not take the command "
                                  f"within {wait_s:.1f} s; nothing was changed")
        job.done.wait()  # begun in time: a control transfer has its own timeout
        if job.error is not None:
            raise job.error
        return job.result

    def _job_wait_s(self) -> float:
        """How long a command may wait for the camera thread: a one-shot read
        takes a whole frame, any other wait for frames one read slice."""
        one_shot = self._settings.get("mode") == "oneshot"
        return (self._frame_wait_s() if one_shot else READ_SLICE_S) + COMMAND_TIMEOUT_S

    def state(self) -> str:
        """"FAULT", "RUNNING" or "ON"."""
        with self._lock:
            if self._fault is not None:
                return "FAULT"
            return "RUNNING" if self._acquiring or self._taking is not None else "ON"

    def status(self) -> str:
        with self._lock:
            if self._fault is not None:
                text = self._fault
            elif self._acquiring or self._taking is not None:
                mode = self._settings.get("mode", "")
                text = {"oneshot": "Taking one-shot frames.",
                        "trigger": "Acquiring on the external trigger.",
                        "free": "Acquiring, free-running."}.get(mode, "Acquiring.")
                if self._taking is not None:
                    text += f" Taking a {'dark frame' if self._taking == 'dark' else 'reference'}."
            else:
                serial = self._info.serial if self._info is not None else self._named
                text = f"Camera {serial} open, stopped."
            notes = list(self._notes.values())
            if self._fault is None:
                reason = missing(self._quantity, self._dark, self._reference, self._settings)
                if reason is not None:
                    notes.append(f"ProcessedSpectrum ({self._quantity.name}) is invalid: {reason}.")
            return "\n".join([text, *notes])

    def info(self) -> Any:
        with self._lock:
            if self._info is None:
                raise ornis64.Ornis64Error(KT_ERR_USB_INVALID_HANDLE, "camera information", detail=self._fault or "")
            return self._info

    def versions(self) -> str:
        """Versions of the library and of the camera's two microcontrollers."""
        info = self.info()
        with self._lock:
            library = self._library_version
        return f"library {library}, MCU1 {info.mcu1_version}, MCU2 {info.mcu2_version}"

    def setting(self, name: str) -> Any:
        """The setting as the camera has it; None when it cannot be read
        from the camera (it is gone, or a failure left it unknown)."""
        with self._lock:
            return self._settings.get(name)

    def exposure_limits(self) -> tuple[int, int] | None:
        with self._lock:
            return self._limits

    def frame_rate(self) -> float | None:
        """Frames per second of the current run; None while not acquiring
        and until the run's frames give a rate."""
        with self._lock:
            if not (self._acquiring or self._taking is not None):
                return None
            return self._rate_meter.rate()

    def snapshot(self) -> Snapshot:
        with self._lock:
            return Snapshot(**vars(self._snapshot))

    def lost_frames(self) -> int:
        """Frames known lost since the device was initialised."""
        with self._lock:
            return self._lost_closed + self._lost_open

    def dark_frames(self) -> int:
        with self._lock:
            return self._dark_frames

    def averaging(self) -> int:
        return self._averager.count

    def reference_frames(self) -> int:
        with self._lock:
            return self._reference.frames if self._reference is not None else 0

    def quantity(self) -> ProcessedQuantity:
        with self._lock:
            return self._quantity

    def set_quantity(self, quantity: ProcessedQuantity) -> None:
        with self._lock:
            self._quantity = quantity

    def processed(self) -> tuple[np.ndarray | None, float]:
        """The newest average as the chosen quantity, and its time; None
        until an average with the current settings is complete, and while
        the quantity lacks its dark frame or reference."""
        with self._lock:
            return self._processed_locked(), self._snapshot.average_time

    def _processed_locked(self) -> np.ndarray | None:
        if self._snapshot.mean is None:
            return None
        values, _ = process(self._quantity, self._snapshot.mean, self._dark, self._reference,
                            self._settings)
        return values

    # ---- commands (each runs on the camera thread) --------------------------

    def reconnect(self) -> None:
        self.call(self._job_reconnect, "reconnect")

    def start(self) -> None:
        self.call(self._job_start, "start")

    def stop(self) -> None:
        self.call(self._job_stop, "stop")

    def set(self, name: str, value: Any) -> None:
        if name not in WRITABLE_SETTINGS:
            raise ValueError(f"{name} is not a camera setting")
        self.call(lambda: self._job_set(name, value), f"set {name}")

    def set_averaging(self, count: int) -> None:
        averager = FrameAverager(count)  # refuses a bad count on the caller's thread
        self.call(lambda: self._job_set_averaging(averager), "set averaging")

    def save_settings(self) -> None:
        self.call(lambda: self._open_camera_or_raise("SaveSettings").save_settings(), "save settings")

    def take_dark(self) -> None:
        self.call(lambda: self._job_take("dark", "TakeDark"), "take dark")

    def clear_dark(self) -> None:
        self.call(self._job_clear_dark, "clear dark")

    def take_reference(self) -> None:
        self.call(lambda: self._job_take("reference", "TakeReference"), "take reference")

    def clear_reference(self) -> None:
        self.call(self._job_clear_reference, "clear reference")

    # ---- from the library's hot-plug thread -----------------------------------

    def _on_hotplug(self, event: str, info: Any) -> None:
        # Must not block: the event is handled on the camera thread.
        self._jobs.put(_Job(lambda: self._job_hotplug(event, info)))

    def _hand_over(self, serial: str, to_device: str) -> None:
        """Another device names the camera this one took without a
        SerialNumber: this one closes it and takes another."""
        self.call(lambda: self._job_hand_over(serial, to_device), "hand over the camera")

    # ---- the thread -----------------------------------------------------------

    def _run(self) -> None:
        try:
            while not self._closing:
                try:
                    self._step()
                except Exception as error:  # the thread must outlive any one failure
                    self._fail(f"internal error on the camera thread: "
                               f"{type(error).__name__}: {error}", gone=False)
        finally:
            self._close_camera()

    def _step(self) -> None:
        self._serve_jobs(block=not self._wants_frames())
        if self._closing:
            return
        if self._camera is None:
            self._reopen_if_due()
        elif self._wants_frames():
            self._take_frame()

    def _wants_frames(self) -> bool:
        return self._camera is not None and (self._acquiring or self._taking_sum is not None)

    def _serve_jobs(self, block: bool) -> None:
        wait_s: float | None = None
        if self._camera is None and self._reopen_at is not None:
            wait_s = max(0.0, self._reopen_at - time.monotonic())
        try:
            job = self._jobs.get(timeout=wait_s) if block else self._jobs.get_nowait()
        except queue.Empty:
            return
        while True:
            if job is not None and job.begin():
                self._run_job(job)
            try:
                job = self._jobs.get_nowait()
            except queue.Empty:
                return

    def _run_job(self, job: _Job) -> None:
        try:
            job.result = job.fn()
        except ornis64.Ornis64Error as error:
            job.error = error
            self._fail(str(error), gone=is_gone(error))
        except Exception as error:  # handed to the client that asked
            job.error = error
        finally:
            job.done.set()

    # ---- opening, failing and recovering ------------------------------------

    def _open(self) -> None:
        previous = "" if self._named else self._serial
        try:
            camera = open_camera(self._device, self._named, previous)
        except (CameraTakenError, ornis64.CameraInUseError) as error:
            self._fail(str(error), gone=False)
            raise
        try:
            camera.stop()
            # Settings written through the device outlive a reconnection (a
            # camera that was unplugged comes back with its saved ones).
            for name, value in self._written.items():
                setattr(camera, name, value)
            info = camera.info
            library_version = ornis64.library_version()
            settings = _read_settings(camera)
            limits = camera.exposure_limits_us
        except BaseException:
            camera.close()
            raise
        self._camera = camera
        self._serial = info.serial
        self._started = False
        self._gone = False
        self._reopen_at = None
        self._averager.reset()
        self._taking_sum = None
        with self._lock:
            self._dark = None  # the camera may have been exchanged meanwhile
            self._dark_frames = 0
            self._reference = None
            self._taking = None
            self._info = info
            self._library_version = library_version
            self._settings = settings
            self._limits = limits
            self._fault = None
            self._acquiring = False
            self._snapshot = Snapshot()
            self._rate_meter.reset()

    def _job_reconnect(self) -> None:
        self._close_camera()
        self._open()
        self._clear_notes()

    def _job_hotplug(self, event: str, info: Any) -> None:
        if event == "left":
            if info.serial != self._serial:
                return
            if self._camera is not None:
                self._fail(str(ornis64.Ornis64Error(LIBUSB_ERROR_NO_DEVICE,
                                                    f"camera {info.serial} left the bus")), gone=True)
            self._reopen_at = None  # no retries while it is away
            return
        if self._camera is not None or not self._gone or self._recovery_interval_s <= 0:
            return
        # A device that has served no camera yet takes any that arrives.
        if event == "arrived" and (not self._serial or info.serial == self._serial):
            self._reopen_at = time.monotonic()

    def _job_hand_over(self, serial: str, to_device: str) -> None:
        if self._named or self._serial != serial:
            return
        self._close_camera()
        CLAIMS.release(self._device)
        self._serial = ""
        self._gone = True
        self._reopened_note = (f"Camera {serial} was handed over to device {to_device}, whose "
                               "SerialNumber names it; this device took the next free camera.")
        self._reopen_at = time.monotonic()
        with self._lock:
            self._reference = None
            self._info = None
            self._settings = {}
            self._fault = (f"Camera {serial} was handed over to device {to_device}, whose "
                           "SerialNumber names it; looking for another camera.")
            self._acquiring = False
            self._taking = None
            self._snapshot = Snapshot()

    def _reopen_if_due(self) -> None:
        if self._reopen_at is None or time.monotonic() < self._reopen_at:
            return
        self._reopen_at = None
        try:
            self._open()
        except Exception as error:
            # The fault text stays the one that explains why it went away.
            self._set_note("reopen", f"Last attempt to reopen it "
                                     f"({time.strftime('%H:%M:%S')}): {error}")
            if self._hotplug is None or not is_gone(error):
                # There but not to be opened yet (e.g. its access rights
                # not yet given), or no watcher to say when it is back.
                self._retry_later()
            return
        self._clear_notes()
        self._set_note("reopen", self._reopened_note)

    def _retry_later(self) -> None:
        if self._recovery_interval_s > 0:
            self._reopen_at = time.monotonic() + self._recovery_interval_s

    def _fail(self, message: str, gone: bool) -> None:
        """Enters FAULT: acquisition ends; a camera that is gone is closed and
        reopened when it comes back."""
        self._taking_sum = None
        self._averager.reset()
        settings: dict[str, Any] = {}
        if gone:
            self._close_camera()
            self._reopen_at = None
            if self._hotplug is None:
                self._retry_later()
            message += "\nThe camera is gone; it is reopened when it comes back, or use Reconnect."
            self._reopened_note = "The camera came back and was reopened; acquisition is stopped."
        else:
            self._stop_camera_quietly()
            settings = self._settings_if_readable()
            message += "\nUse Reconnect to reopen the camera."
        self._gone = gone
        with self._lock:
            self._fault = message
            self._settings = settings
            self._acquiring = False
            self._taking = None
            self._snapshot = Snapshot()  # not to be taken for the camera's present view

    def _settings_if_readable(self) -> dict[str, Any]:
        if self._camera is None:
            return {}
        try:
            return _read_settings(self._camera)
        except Exception:
            return {}

    def _close_camera(self) -> None:
        camera, self._camera = self._camera, None
        self._started = False
        if camera is None:
            return
        self._update_counters(camera)
        with self._lock:
            self._lost_closed += self._lost_open
            self._lost_open = 0
        with contextlib.suppress(Exception):
            camera.stop()
        with contextlib.suppress(Exception):
            camera.close()

    def _stop_camera_quietly(self) -> None:
        if self._camera is not None and self._started:
            self._started = False
            with contextlib.suppress(Exception):
                self._camera.stop()
            self._update_counters(self._camera)

    def _open_camera_or_raise(self, what: str) -> Any:
        """The camera, when it is open and not in FAULT."""
        with self._lock:
            fault = self._fault
        if fault is not None or self._camera is None:
            raise NotAllowedError(f"{what} is refused: the device is in FAULT "
                                  "(see Status); use Reconnect first")
        return self._camera

    def _set_note(self, topic: str, note: str) -> None:
        with self._lock:
            self._notes.pop(topic, None)
            self._notes[topic] = note

    def _clear_notes(self) -> None:
        with self._lock:
            hotplug = self._notes.get("hotplug")
            self._notes.clear()
            if hotplug is not None:
                self._notes["hotplug"] = hotplug

    # ---- command jobs -----------------------------------------------------

    def _job_start(self) -> None:
        self._open_camera_or_raise("Start")
        with self._lock:
            if self._acquiring:
                raise NotAllowedError("the camera is already acquiring")
            self._acquiring = True
            self._rate_meter.reset()
        self._averager.reset()
        self._clear_notes()

    def _job_stop(self) -> None:
        self._taking_sum = None
        self._stop_camera_quietly()
        with self._lock:
            self._acquiring = False
            self._taking = None

    def _job_set(self, name: str, value: Any) -> None:
        camera = self._open_camera_or_raise(f"Setting {name}")
        if self._started:
            # Stopped here, started again by the loop: starting empties the
            # buffers of frames taken with the old value.
            self._started = False
            camera.stop()
        setattr(camera, name, value)
        self._written[name] = value
        settings = _read_settings(camera)
        self._averager.reset()
        if self._taking_sum is not None:
            self._taking_sum.reset()
        with self._lock:
            self._settings = settings
            self._snapshot = Snapshot()
            self._rate_meter.reset()  # the camera starts again, maybe at another rate
            if name in DARK_SETTINGS and self._dark is not None:
                self._dark = None
                self._dark_frames = 0
                self._notes["dark"] = f"The dark frame was cleared: {name} changed."

    def _job_set_averaging(self, averager: FrameAverager) -> None:
        self._averager = averager
        with self._lock:
            self._snapshot.average = self._snapshot.mean = None

    def _job_take(self, kind: str, what: str) -> None:
        """Averages the next Averaging frames into a dark frame or a
        reference; one of the two at a time, a second request of the same
        kind starts it afresh."""
        self._open_camera_or_raise(what)
        with self._lock:
            if self._taking not in (None, kind):
                taking = "a dark frame" if self._taking == "dark" else "a reference"
                raise NotAllowedError(f"{what} is refused: {taking} is being taken; wait until "
                                      "it is done, or Stop")
            if not (self._acquiring or self._taking is not None):
                self._rate_meter.reset()
            self._taking = kind
        self._taking_sum = FrameAverager(self._averager.count)

    def _abandon(self, kind: str) -> None:
        """Drops a dark frame or reference being taken."""
        if self._taking == kind:
            self._taking_sum = None
            self._taking = None

    def _job_clear_dark(self) -> None:
        with self._lock:
            self._abandon("dark")
            self._dark = None
            self._dark_frames = 0
            self._snapshot.average = self._snapshot.mean = None
        self._averager.reset()

    def _job_clear_reference(self) -> None:
        with self._lock:
            self._abandon("reference")
            self._reference = None
            self._notes.pop("reference", None)

    # ---- acquisition ------------------------------------------------------

    def _frame_wait_s(self) -> float:
        """Longest time one frame may take (exposure, readout, transfer),
        with room for a busy machine."""
        exposure_s = self._settings.get("exposure_us", 0) / 1e6
        return 2 * exposure_s + 5.0

    def _take_frame(self) -> None:
        camera = self._camera
        mode = self._settings.get("mode", "free")
        try:
            if not self._started:
                # Starting empties the camera's and the library's buffers.
                camera.start()
                self._started = True
                self._last_frame_at = time.monotonic()
            frame = self._read(camera, self._frame_wait_s() if mode == "oneshot" else READ_SLICE_S)
        except FrameTimeoutError as error:
            self._fail_without_frames(str(error))
            return
        except ornis64.TimeoutError:
            waited = time.monotonic() - self._last_frame_at
            if mode == "free" and waited > self._frame_wait_s():
                self._fail_without_frames(
                    f"read: no frame from the free-running camera for {waited:.1f} s "
                    f"(exposure {self._settings.get('exposure_us')} us)")
            return  # waiting for a trigger, or for the frame now integrating
        except ornis64.Ornis64Error as error:
            self._fail(str(error), gone=is_gone(error))
            return
        self._last_frame_at = time.monotonic()
        if frame.loss_before:
            self._report_loss(frame.sequence)
        if frame.loss_before or self._last_frame_at >= self._next_counters:
            self._update_counters(camera)
        self._deliver(frame)

    def _keep_taken(self, mean: np.ndarray, frames: int) -> None:
        """A dark frame or a reference is complete; its frames were all
        taken with the current settings (a change starts them again)."""
        self._taking_sum = None
        self._averager.reset()
        with self._lock:
            if self._taking == "dark":
                self._dark = mean
                self._dark_frames = frames
                self._snapshot.average = self._snapshot.mean = None
                self._notes["dark"] = f"Dark frame of {frames} frames in use."
            else:
                self._reference = Reference.taken(mean, frames, self._settings)
                # The newest block predates it: it is not processed with it.
                self._snapshot.mean = None
                self._notes["reference"] = (f"Reference of {frames} frames, taken at "
                                            f"{self._reference.describe()}.")
            self._taking = None

    def _fail_without_frames(self, message: str) -> None:
        """No frame came in time: a camera that is gone says so when asked,
        and is then reported (and looked for) as gone rather than as silent."""
        try:
            self._camera.running
        except ornis64.Ornis64Error as error:
            self._fail(str(error), gone=is_gone(error))
            return
        self._fail(message, gone=False)

    @staticmethod
    def _read(camera: Any, timeout_s: float) -> Any:
        try:
            return camera.read_frame(timeout=timeout_s)
        except ornis64.TimeoutError as error:
            if timeout_s > READ_SLICE_S:
                raise FrameTimeoutError(f"read: no frame within {timeout_s:.1f} s ({error})") from error
            raise

    def _report_loss(self, sequence: int) -> None:
        # Frames are missing between two that arrived: the block being
        # averaged is no longer consecutive frames, so it starts again.
        self._averager.reset()
        if self._taking_sum is not None:
            self._taking_sum.reset()
        self._set_note("loss", f"{time.strftime('%H:%M:%S')}: frames were lost before frame "
                               f"{sequence} of the run (see LostFrames); the average being "
                               "summed started again")

    def _update_counters(self, camera: Any) -> None:
        self._next_counters = time.monotonic() + COUNTERS_INTERVAL_S
        try:
            lost = lost_frames(camera.stream_stats)
        except Exception:  # a camera that is gone keeps the count last read
            return
        with self._lock:
            self._lost_open = lost

    def _deliver(self, record: Any) -> None:
        frame = record.pixels
        taken_at = record.time_ns / 1e9
        is_saturated = saturated(frame)
        with self._lock:
            self._snapshot.frame = frame
            self._snapshot.frame_time = taken_at
            self._snapshot.frame_number = int(record.sequence)
            self._snapshot.is_saturated = is_saturated
            self._rate_meter.add(record.monotonic_ns / 1e9)
        self._listener.spectrum(frame, taken_at, is_saturated)

        if self._taking_sum is not None:
            taken = self._taking_sum.add(frame)
            if taken is not None:
                self._keep_taken(taken, self._taking_sum.count)
        elif self._acquiring:
            mean = self._averager.add(frame)
            if mean is not None:
                with self._lock:
                    average = subtract_dark(mean, self._dark)
                    self._snapshot.average = average
                    self._snapshot.mean = mean
                    self._snapshot.average_time = taken_at
                    processed = self._processed_locked()
                    # A one-shot Start takes the frames of one average.
                    if self._settings.get("mode") == "oneshot":
                        self._acquiring = False
                self._listener.averaged(average, taken_at)
                self._listener.processed(processed, taken_at)
        if not self._wants_frames():
            self._stop_camera_quietly()


def _read_settings(camera: Any) -> dict[str, Any]:
    return {
        "exposure_us": int(camera.exposure_us),
        "mode": str(camera.mode),
        "gain": int(camera.gain),
        "offset": int(camera.offset),
        "full_scale": int(camera.full_scale),
        "gain_v_per_v": float(camera.gain_v_per_v),
        "offset_mv": float(camera.offset_mv),
    }
