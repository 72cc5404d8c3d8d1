"""The camera a device serves: opening it, FAULT, and getting out of FAULT.

A device is in FAULT from its start until its camera is open, and again
after a failure. A camera that is gone (unplugged, or it stopped answering
as a gone camera does) is closed and reopened when it comes back: the
library's hot-plug watcher says when, or, without a watcher, it is tried
every RecoveryInterval. Any other failure leaves the camera open but
stopped until a client uses Reconnect. A reopened camera gets the settings
written through the device again (a camera that was unplugged comes back
with its saved ones).

A device without a SerialNumber hands its camera over to a device that
names it, and takes the next free one.

Notes
-----
Threads:

* The camera thread calls every method but `watch_bus` and
  `stop_watching`: the jobs `reconnect`, `bus_event` and `hand_over`, and
  `fail` and the rest from the acquisition.
* `watch_bus` runs on the thread that starts the device, before the camera
  thread starts; `stop_watching` on the one that shuts it down. The
  library's hot-plug thread calls the watcher's callback, which only posts
  a job.

Locks:

* ``camera``, ``started``, ``counters_due_at`` and the fields with a
  leading ``_`` are the camera thread's own (``_hotplug`` is set before the
  camera thread starts and only closed after).
* The view's ``fault``, ``camera_info``, ``library_version``,
  ``settings``, ``limits``, ``lost_closed`` and ``lost_open`` are written
  here, under the view's ``lock``, with what a new camera or a FAULT
  resets of the rest (``newest``, ``rate_meter``, ``acquiring``,
  ``taking``, ``dark``, ``reference``).
"""

from __future__ import annotations

import contextlib
import time
from typing import Any, Callable

import ornis64
from ornis64.errors import (KT_ERR_NO_DEVICES_ATTACHED, KT_ERR_SERIAL_NUM_NOT_FOUND,
                            KT_ERR_USB_INVALID_HANDLE, LIBUSB_ERROR_NO_DEVICE)

from .camera_opening import open_camera
from .claims import CLAIMS, CameraTakenError
from .client_view import ClientView, NotAllowedError, Snapshot
from .frame_pipeline import FramePipeline

# Result codes that mean the camera is no longer there: it is closed and
# reopened when it comes back.
GONE_CODES = frozenset({LIBUSB_ERROR_NO_DEVICE, KT_ERR_NO_DEVICES_ATTACHED, KT_ERR_SERIAL_NUM_NOT_FOUND,
                        KT_ERR_USB_INVALID_HANDLE})
# The stream's counters are read at most this often while frames come (and
# at once after a frame that follows a loss).
COUNTERS_INTERVAL_S = 0.25


def is_gone(error: BaseException) -> bool:
    """True when `error` says the camera is no longer there."""
    return isinstance(error, ornis64.Ornis64Error) and error.code in GONE_CODES


def lost_frames(stats: Any) -> int:
    """Frames the counters know to be lost.

    Parameters
    ----------
    stats : ornis64.StreamStats
        The camera's counters.

    Returns
    -------
    int
        Every transfer dropped, and each report of the camera that it could
        not hold frames (counted as one; the camera does not say how many).
    """
    return int(stats.lost_transfers) + int(stats.camera_drops)


class FaultRecovery:
    """The open camera of one device, and its FAULT state machine.

    Parameters
    ----------
    device : str
        The Tango device's name, for the process's claims on cameras.
    named : str
        The device's SerialNumber; "" for the first free camera.
    view : ClientView
        Where the state is published.
    pipeline : FramePipeline
        Whose blocks a FAULT or another camera drops.
    recovery_interval_s : float
        Seconds between attempts to reopen a camera that cannot be opened
        yet; 0: a camera that went away is reopened only by Reconnect.
    """

    def __init__(self, device: str, named: str, view: ClientView, pipeline: FramePipeline,
                 recovery_interval_s: float) -> None:
        self._device = device
        self._named = named
        self._view = view
        self._pipeline = pipeline
        self._recovery_interval_s = recovery_interval_s
        # The open ornis64.Camera; None while there is none.
        self.camera: Any = None
        # The camera has been started since it was last stopped.
        self.started = False
        # When the stream's counters are next read (monotonic seconds).
        self.counters_due_at = 0.0
        # The camera served: the named one, or the one first taken.
        self._serial = named
        self._written: dict[str, Any] = {}
        # When a camera that is not open is next tried; None: when the
        # hot-plug watcher says it arrived.
        self._reopen_at: float | None = None
        # Closed because it went away (not after a failure that wants Reconnect).
        self._gone = False
        # What Status says once it is open again.
        self._reopened_note = ""
        self._hotplug: Any = None

    # ---- the hot-plug watcher ------------------------------------------------

    def watch_bus(self, post: Callable[[Callable[[], None]], None]) -> None:
        """Subscribes to the library's hot-plug events.

        Parameters
        ----------
        post : callable
            Queues a job for the camera thread without waiting; each event
            is handled there, by `bus_event`.
        """
        def on_event(event: str, info: Any) -> None:
            # Must not block: the event is handled on the camera thread.
            post(lambda: self.bus_event(event, info))

        try:
            self._hotplug = ornis64.on_hotplug(on_event)
        except Exception as error:  # reopened by trying every RecoveryInterval instead
            self._view.set_note("hotplug", f"Hot-plug is not available ({error}): a camera that "
                                           "went away is looked for every RecoveryInterval.")

    def stop_watching(self) -> None:
        """Ends the hot-plug subscription, if there is one."""
        if self._hotplug is not None:
            self._hotplug.close()

    # ---- the camera, for the commands and the acquisition ------------------

    def usable_camera(self, what: str) -> Any:
        """The camera, when it is open and not in FAULT.

        Parameters
        ----------
        what : str
            The command, for the message of a refusal.

        Raises
        ------
        NotAllowedError
            The device is in FAULT or has no camera open.
        """
        with self._view.lock:
            fault = self._view.fault
        if fault is not None or self.camera is None:
            raise NotAllowedError(f"{what} is refused: the device is in FAULT "
                                  "(see Status); use Reconnect first")
        return self.camera

    def start_if_stopped(self) -> bool:
        """Starts the camera unless it runs; True when it was started.
        Starting empties the camera's and the library's buffers."""
        if self.started:
            return False
        self.camera.start()
        self.started = True
        return True

    def stop_quietly(self) -> None:
        """Stops a started camera, ignoring a failure, and reads its counters."""
        if self.camera is not None and self.started:
            self.started = False
            with contextlib.suppress(Exception):
                self.camera.stop()
            self.update_counters()

    def write_setting(self, name: str, value: Any) -> dict[str, Any]:
        """Writes a setting to the camera and keeps it for a reopened one.

        A started camera is stopped first; the acquisition starts it again,
        which empties the buffers of frames taken with the old value.

        Parameters
        ----------
        name : str
            The camera's attribute, such as "exposure_us".
        value : object
            Its new value.

        Returns
        -------
        dict
            Every setting as the camera now has it.

        Raises
        ------
        NotAllowedError
            The device is in FAULT.
        ornis64.Ornis64Error
            The camera refused the value or failed.
        """
        camera = self.usable_camera(f"Setting {name}")
        if self.started:
            self.started = False
            camera.stop()
        setattr(camera, name, value)
        self._written[name] = value
        return _read_settings(camera)

    def update_counters(self) -> None:
        """Reads the open camera's count of lost frames into the view."""
        self._count_lost(self.camera)

    def _count_lost(self, camera: Any) -> None:
        self.counters_due_at = time.monotonic() + COUNTERS_INTERVAL_S
        try:
            lost = lost_frames(camera.stream_stats)
        except Exception:  # a camera that is gone keeps the count last read
            return
        with self._view.lock:
            self._view.lost_open = lost

    # ---- opening ----------------------------------------------------------------

    def reconnect(self) -> None:
        """Closes the camera and opens it, or another, again (Reconnect).

        Raises
        ------
        Exception
            Why no camera could be opened; the device stays in FAULT.
        """
        self.close_camera()
        self._open()
        self._view.clear_notes()

    def reopen_wait_s(self) -> float | None:
        """How long the camera thread may wait for a job before the next
        attempt to reopen the camera is due; None: no attempt is due."""
        if self.camera is None and self._reopen_at is not None:
            return max(0.0, self._reopen_at - time.monotonic())
        return None

    def reopen_if_due(self) -> None:
        """Tries to open the camera again when an attempt is due."""
        if self._reopen_at is None or time.monotonic() < self._reopen_at:
            return
        self._reopen_at = None
        try:
            self._open()
        except Exception as error:
            # The fault text stays the one that explains why it went away.
            self._view.set_note("reopen", f"Last attempt to reopen it "
                                          f"({time.strftime('%H:%M:%S')}): {error}")
            if self._hotplug is None or not is_gone(error):
                # There but not to be opened yet (e.g. its access rights
                # not yet given), or no watcher to say when it is back.
                self._retry_later()
            return
        self._view.clear_notes()
        self._view.set_note("reopen", self._reopened_note)

    def _retry_later(self) -> None:
        if self._recovery_interval_s > 0:
            self._reopen_at = time.monotonic() + self._recovery_interval_s

    def _open(self) -> None:
        previous = "" if self._named else self._serial
        try:
            camera = open_camera(self._device, self._named, previous)
        except (CameraTakenError, ornis64.CameraInUseError) as error:
            self.fail(str(error), gone=False)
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
        self.camera = camera
        self._serial = info.serial
        self.started = False
        self._gone = False
        self._reopen_at = None
        self._pipeline.drop_blocks()
        view = self._view
        with view.lock:
            view.dark = None  # the camera may have been exchanged meanwhile
            view.dark_count = 0
            view.reference = None
            view.taking = None
            view.camera_info = info
            view.library_version = library_version
            view.settings = settings
            view.limits = limits
            view.fault = None
            view.acquiring = False
            view.newest = Snapshot()
            view.rate_meter.reset()

    def close_camera(self) -> None:
        """Closes the camera, if one is open, and keeps its count of lost frames."""
        camera, self.camera = self.camera, None
        self.started = False
        if camera is None:
            return
        self._count_lost(camera)
        with self._view.lock:
            self._view.lost_closed += self._view.lost_open
            self._view.lost_open = 0
        with contextlib.suppress(Exception):
            camera.stop()
        with contextlib.suppress(Exception):
            camera.close()

    # ---- events -------------------------------------------------------------------

    def bus_event(self, event: str, info: Any) -> None:
        """A camera arrived on the bus or left it.

        Parameters
        ----------
        event : {"arrived", "left"}
            What the hot-plug watcher saw.
        info : ornis64.CameraInfo
            The camera.
        """
        if event == "left":
            if info.serial != self._serial:
                return
            if self.camera is not None:
                self.fail(str(ornis64.Ornis64Error(LIBUSB_ERROR_NO_DEVICE,
                                                   f"camera {info.serial} left the bus")), gone=True)
            self._reopen_at = None  # no retries while it is away
            return
        if self.camera is not None or not self._gone or self._recovery_interval_s <= 0:
            return
        # A device that has served no camera yet takes any that arrives.
        if event == "arrived" and (not self._serial or info.serial == self._serial):
            self._reopen_at = time.monotonic()

    def hand_over(self, serial: str, to_device: str) -> None:
        """Another device names the camera this one took without a
        SerialNumber: this one closes it and takes another.

        Parameters
        ----------
        serial : str
            The camera asked for.
        to_device : str
            The device that names it.
        """
        if self._named or self._serial != serial:
            return
        self.close_camera()
        CLAIMS.release(self._device)
        self._serial = ""
        self._gone = True
        self._reopened_note = (f"Camera {serial} was handed over to device {to_device}, whose "
                               "SerialNumber names it; this device took the next free camera.")
        self._reopen_at = time.monotonic()
        view = self._view
        with view.lock:
            view.reference = None
            view.camera_info = None
            view.settings = {}
            view.fault = (f"Camera {serial} was handed over to device {to_device}, whose "
                          "SerialNumber names it; looking for another camera.")
            view.acquiring = False
            view.taking = None
            view.newest = Snapshot()

    # ---- failing ------------------------------------------------------------------

    def fail_on(self, error: ornis64.Ornis64Error) -> None:
        """Enters FAULT for a failure of the library, as gone when it says so."""
        self.fail(str(error), gone=is_gone(error))

    def fail_without_frames(self, message: str) -> None:
        """No frame came in time: a camera that is gone says so when asked,
        and is then reported (and looked for) as gone rather than as silent."""
        try:
            self.camera.running
        except ornis64.Ornis64Error as error:
            self.fail_on(error)
            return
        self.fail(message, gone=False)

    def fail(self, message: str, gone: bool) -> None:
        """Enters FAULT: acquisition ends.

        Parameters
        ----------
        message : str
            What went wrong; Status shows it with what to do.
        gone : bool
            The camera is no longer there: it is closed and reopened when it
            comes back. Otherwise it stays open, stopped, until Reconnect.
        """
        self._pipeline.drop_blocks()
        settings: dict[str, Any] = {}
        if gone:
            self.close_camera()
            self._reopen_at = None
            if self._hotplug is None:
                self._retry_later()
            message += "\nThe camera is gone; it is reopened when it comes back, or use Reconnect."
            self._reopened_note = "The camera came back and was reopened; acquisition is stopped."
        else:
            self.stop_quietly()
            settings = self._settings_if_readable()
            message += "\nUse Reconnect to reopen the camera."
        self._gone = gone
        view = self._view
        with view.lock:
            view.fault = message
            view.settings = settings
            view.acquiring = False
            view.taking = None
            view.newest = Snapshot()  # not to be taken for the camera's present view

    def _settings_if_readable(self) -> dict[str, Any]:
        if self.camera is None:
            return {}
        try:
            return _read_settings(self.camera)
        except Exception:
            return {}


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
