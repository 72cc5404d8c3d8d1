"""What the clients of one device read: its state, status, settings and the
newest frame and average, as the camera thread last published them.

A read here never waits for the camera thread: it takes the view's lock,
which the camera thread holds only to publish a few fields at once, so a
client never sees half of a change (a FAULT together with its emptied
settings, an average together with its processed spectrum).

Notes
-----
Threads:

* Client threads (Tango's request threads) call the read methods
  (`state` to `processed`) and `set_quantity`, the one field a client
  writes.
* The camera thread writes every other field, from `fault_recovery`,
  `frame_pipeline` and `camera_worker`, and calls `set_note` and
  `clear_notes`. The one exception: the thread that starts the device sets
  the ``"hotplug"`` note (`fault_recovery.FaultRecovery.watch_bus`) before
  the camera thread starts.

Locks:

* `lock` guards every field below except `named`, which never changes.
  A writer holds it for all the fields of one change.
* The camera thread, the only writer of every field but
  `processed_quantity`, may read those without the lock. `settings` is only ever replaced whole, so a client thread may
  look up one of its values without the lock too (for how long to wait).

Fields and their writers:

========================  ==================================================
field                     written by
========================  ==================================================
fault                     fault_recovery (FAULT entered, left)
notes                     fault_recovery ("hotplug", "reopen"),
                          frame_pipeline ("dark", "reference", "loss");
                          cleared by fault_recovery and camera_worker (Start)
camera_info,              fault_recovery (a camera opened, handed over)
library_version, limits
settings                  fault_recovery; camera_worker (a setting written)
newest, rate_meter        frame_pipeline (each frame); reset by all three
dark, dark_count          frame_pipeline (taken, cleared, outdated by a
                          setting); fault_recovery (a camera opened)
reference                 frame_pipeline (taken, cleared); fault_recovery
                          (a camera opened, handed over)
taking                    frame_pipeline (Take..., taken, cleared);
                          camera_worker (Stop); fault_recovery
average_count             frame_pipeline (Averaging written)
processed_quantity        client threads (`set_quantity`)
acquiring                 camera_worker (Start, Stop); fault_recovery;
                          frame_pipeline (a one-shot average is complete)
lost_closed, lost_open    fault_recovery (the stream's counters)
========================  ==================================================
"""

from __future__ import annotations

import threading
from dataclasses import dataclass
from typing import Any

import numpy as np

import ornis64
from ornis64.errors import KT_ERR_USB_INVALID_HANDLE

from .frame_rate import FrameRateMeter
from .processing import ProcessedQuantity, Reference, missing, process


class NotAllowedError(RuntimeError):
    """The command does not fit the device's state (e.g. Start in FAULT)."""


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


class ClientView:
    """The published state of one device and the lock that guards it.

    Parameters
    ----------
    named : str
        The device's SerialNumber ("" for the first free camera); Status
        names it while no camera is open.
    averaging : int
        Frames in each average until Averaging is written.
    """

    def __init__(self, named: str, averaging: int) -> None:
        self.named = named
        self.lock = threading.Lock()
        # None while the device is not in FAULT.
        self.fault: str | None = "The camera has not been opened yet."
        # Remarks shown under the state in Status, the newest of each topic.
        self.notes: dict[str, str] = {}
        self.camera_info: Any = None
        self.library_version = ""
        # Empty while they cannot be read from the camera (it is gone, or a
        # failure left them unknown).
        self.settings: dict[str, Any] = {}
        self.limits: tuple[int, int] | None = None
        self.rate_meter = FrameRateMeter()
        self.newest = Snapshot()
        self.dark: np.ndarray | None = None
        self.dark_count = 0
        self.reference: Reference | None = None
        self.processed_quantity = ProcessedQuantity.COUNTS
        self.average_count = averaging
        self.acquiring = False
        # "dark" or "reference" while one is being taken.
        self.taking: str | None = None
        # Frames lost by cameras this device closed, and by the open one.
        self.lost_closed = 0
        self.lost_open = 0

    # ---- read by client threads ---------------------------------------------

    def state(self) -> str:
        """The device's Tango state.

        Returns
        -------
        str
            "FAULT", "RUNNING" (acquiring, or taking a dark frame or a
            reference) or "ON".
        """
        with self.lock:
            if self.fault is not None:
                return "FAULT"
            return "RUNNING" if self._running_locked() else "ON"

    def status(self) -> str:
        """The device's Tango status.

        Returns
        -------
        str
            What the device does, or why it is in FAULT, on the first line;
            the notes and why ProcessedSpectrum is invalid, if it is, below.
        """
        with self.lock:
            if self.fault is not None:
                text = self.fault
            elif self._running_locked():
                mode = self.settings.get("mode", "")
                text = {"oneshot": "Taking one-shot frames.",
                        "trigger": "Acquiring on the external trigger.",
                        "free": "Acquiring, free-running."}.get(mode, "Acquiring.")
                if self.taking is not None:
                    text += f" Taking a {'dark frame' if self.taking == 'dark' else 'reference'}."
            else:
                serial = self.camera_info.serial if self.camera_info is not None else self.named
                text = f"Camera {serial} open, stopped."
            notes = list(self.notes.values())
            if self.fault is None:
                reason = missing(self.processed_quantity, self.dark, self.reference, self.settings)
                if reason is not None:
                    notes.append(f"ProcessedSpectrum ({self.processed_quantity.name}) is invalid: "
                                 f"{reason}.")
            return "\n".join([text, *notes])

    def info(self) -> Any:
        """The open camera's information.

        Returns
        -------
        ornis64.CameraDetails
            Serial, sensor, pixels, firmware versions.

        Raises
        ------
        ornis64.Ornis64Error
            While no camera is open; its detail is the fault.
        """
        with self.lock:
            if self.camera_info is None:
                raise ornis64.Ornis64Error(KT_ERR_USB_INVALID_HANDLE, "camera information",
                                           detail=self.fault or "")
            return self.camera_info

    def versions(self) -> str:
        """Versions of the library and of the camera's two microcontrollers.

        Raises
        ------
        ornis64.Ornis64Error
            While no camera is open.
        """
        info = self.info()
        with self.lock:
            library = self.library_version
        return f"library {library}, MCU1 {info.mcu1_version}, MCU2 {info.mcu2_version}"

    def setting(self, name: str) -> Any:
        """One setting as the camera has it.

        Parameters
        ----------
        name : str
            A key of the settings: "exposure_us", "mode", "gain", "offset",
            "full_scale", "gain_v_per_v" or "offset_mv".

        Returns
        -------
        object or None
            None when it cannot be read from the camera (it is gone, or a
            failure left it unknown).
        """
        with self.lock:
            return self.settings.get(name)

    def exposure_limits(self) -> tuple[int, int] | None:
        """The fitted sensor's shortest and longest exposure in microseconds;
        None until a camera was opened, and for a sensor the library does
        not know."""
        with self.lock:
            return self.limits

    def frame_rate(self) -> float | None:
        """Frames per second of the current run; None while not acquiring
        and until the run's frames give a rate."""
        with self.lock:
            if not self._running_locked():
                return None
            return self.rate_meter.rate()

    def snapshot(self) -> Snapshot:
        """A copy of the newest frame and average."""
        with self.lock:
            return Snapshot(**vars(self.newest))

    def lost_frames(self) -> int:
        """Frames known lost since the device was initialised."""
        with self.lock:
            return self.lost_closed + self.lost_open

    def dark_frames(self) -> int:
        """Frames in the dark frame in use; 0 while there is none."""
        with self.lock:
            return self.dark_count

    def averaging(self) -> int:
        """Frames in each average, dark frame and reference."""
        with self.lock:
            return self.average_count

    def reference_frames(self) -> int:
        """Frames in the reference in use; 0 while there is none."""
        with self.lock:
            return self.reference.frames if self.reference is not None else 0

    def quantity(self) -> ProcessedQuantity:
        """What ProcessedSpectrum gives."""
        with self.lock:
            return self.processed_quantity

    def set_quantity(self, quantity: ProcessedQuantity) -> None:
        """Chooses what ProcessedSpectrum gives, from the next read on."""
        with self.lock:
            self.processed_quantity = quantity

    def processed(self) -> tuple[np.ndarray | None, float]:
        """The newest average as the chosen quantity, and its time.

        Returns
        -------
        values : numpy.ndarray or None
            None until an average with the current settings is complete,
            and while the quantity lacks its dark frame or reference.
        taken_at : float
            The average's last frame's wall-clock time.
        """
        with self.lock:
            return self.processed_locked(), self.newest.average_time

    # ---- shared by the readers and the camera thread ------------------------

    def processed_locked(self) -> np.ndarray | None:
        """`processed`'s values; the caller holds `lock`."""
        if self.newest.mean is None:
            return None
        values, _ = process(self.processed_quantity, self.newest.mean, self.dark, self.reference,
                            self.settings)
        return values

    def set_note(self, topic: str, note: str) -> None:
        """Shows `note` in Status in place of the topic's last one, as the newest."""
        with self.lock:
            self.notes.pop(topic, None)
            self.notes[topic] = note

    def clear_notes(self) -> None:
        """Drops every note but the one that says hot-plug is not available."""
        with self.lock:
            hotplug = self.notes.get("hotplug")
            self.notes.clear()
            if hotplug is not None:
                self.notes["hotplug"] = hotplug

    def _running_locked(self) -> bool:
        return self.acquiring or self.taking is not None
