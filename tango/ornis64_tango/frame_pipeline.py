"""What becomes of each frame: the newest frame, block averages less the
dark frame, the processed spectrum, and the dark frame and the reference
themselves, each averaged from the next Averaging frames.

A block holds consecutive frames taken with one set of settings: a change
of setting and a loss of frames start it again, and a dark frame or a
reference being taken starts again with it.

Notes
-----
Threads:

* The camera thread alone calls `FramePipeline`'s methods, and through
  them the `Listener`.

Locks:

* ``_averager`` and ``_taking_sum`` are the camera thread's own.
* The pipeline writes the client view's ``newest``, ``rate_meter``,
  ``dark``, ``dark_count``, ``reference``, ``taking``, ``average_count``,
  the ``"dark"``, ``"reference"`` and ``"loss"`` notes, and ``acquiring``
  at the end of a one-shot average, all under the view's ``lock``. The
  listener is called without it.
"""

from __future__ import annotations

import time
from typing import Any, Protocol

import numpy as np

from .averaging import FrameAverager, saturated, subtract_dark
from .client_view import ClientView, NotAllowedError
from .processing import Reference

# Settings whose change makes a dark frame meaningless.
DARK_SETTINGS = ("exposure_us", "gain", "offset", "full_scale")


class Listener(Protocol):
    """What the pipeline tells the device (called on the camera thread)."""

    def spectrum(self, frame: np.ndarray, taken_at: float, is_saturated: bool) -> None: ...
    def averaged(self, spectrum: np.ndarray, taken_at: float) -> None: ...
    def processed(self, spectrum: np.ndarray | None, taken_at: float) -> None: ...


class FramePipeline:
    """Frames in, averages, dark frames and references out.

    Parameters
    ----------
    view : ClientView
        Where the results are published.
    listener : Listener
        Told of each frame, average and processed spectrum.
    averaging : int
        Frames in each average until `set_averager` changes it.
    """

    def __init__(self, view: ClientView, listener: Listener, averaging: int) -> None:
        self._view = view
        self._listener = listener
        self._averager = FrameAverager(averaging)
        # The frames being averaged into a dark frame or a reference.
        self._taking_sum: FrameAverager | None = None

    def wants_frames(self) -> bool:
        """True while acquiring or taking a dark frame or a reference."""
        return self._view.acquiring or self._taking_sum is not None

    # ---- blocks being summed ---------------------------------------------------

    def restart_average(self) -> None:
        """Starts the average's block afresh (a new run)."""
        self._averager.reset()

    def restart_blocks(self) -> None:
        """Starts every block afresh: its frames predate a change. A dark
        frame or reference being taken goes on from its first frame."""
        self._averager.reset()
        if self._taking_sum is not None:
            self._taking_sum.reset()

    def drop_blocks(self) -> None:
        """Drops the average's block and a dark frame or reference being
        taken (a FAULT, another camera)."""
        self._taking_sum = None
        self._averager.reset()

    def stop_taking(self) -> None:
        """Drops a dark frame or reference being taken; the caller clears
        the view's ``taking`` with the rest of its change."""
        self._taking_sum = None

    def frames_lost(self, sequence: int) -> None:
        """Frames are missing before frame `sequence` of the run: the
        blocks being summed are no longer of consecutive frames."""
        self.restart_blocks()
        self._view.set_note("loss", f"{time.strftime('%H:%M:%S')}: frames were lost before frame "
                                    f"{sequence} of the run (see LostFrames); the average being "
                                    "summed started again")

    def dark_outdated_locked(self, name: str) -> None:
        """Drops the dark frame when setting `name` changed and is one it
        depends on; the caller holds the view's lock."""
        view = self._view
        if name in DARK_SETTINGS and view.dark is not None:
            view.dark = None
            view.dark_count = 0
            view.notes["dark"] = f"The dark frame was cleared: {name} changed."

    # ---- commands ----------------------------------------------------------------

    def set_averager(self, averager: FrameAverager) -> None:
        """Averages `averager.count` frames from now on; the newest average
        was of another count, and is no longer shown."""
        self._averager = averager
        with self._view.lock:
            self._view.average_count = averager.count
            self._view.newest.average = self._view.newest.mean = None

    def take(self, kind: str, what: str) -> None:
        """Averages the next Averaging frames into a dark frame or a
        reference.

        One of the two is taken at a time; a second request of the same kind
        starts it afresh.

        Parameters
        ----------
        kind : {"dark", "reference"}
            What to take.
        what : str
            The command, for the message of a refusal.

        Raises
        ------
        NotAllowedError
            The other kind is being taken.
        """
        view = self._view
        with view.lock:
            if view.taking not in (None, kind):
                taking = "a dark frame" if view.taking == "dark" else "a reference"
                raise NotAllowedError(f"{what} is refused: {taking} is being taken; wait until "
                                      "it is done, or Stop")
            if not (view.acquiring or view.taking is not None):
                view.rate_meter.reset()
            view.taking = kind
        self._taking_sum = FrameAverager(self._averager.count)

    def clear_dark(self) -> None:
        """Stops subtracting a dark frame, and drops one being taken."""
        view = self._view
        with view.lock:
            self._abandon("dark")
            view.dark = None
            view.dark_count = 0
            view.newest.average = view.newest.mean = None
        self._averager.reset()

    def clear_reference(self) -> None:
        """Drops the reference, and one being taken."""
        view = self._view
        with view.lock:
            self._abandon("reference")
            view.reference = None
            view.notes.pop("reference", None)

    def _abandon(self, kind: str) -> None:
        """Drops a dark frame or reference being taken."""
        if self._view.taking == kind:
            self._taking_sum = None
            self._view.taking = None

    # ---- frames ------------------------------------------------------------------

    def add(self, record: Any) -> None:
        """Publishes a frame and sums it into the block it belongs to.

        Parameters
        ----------
        record : ornis64.Frame
            The frame as read, with its record (sequence, times).
        """
        view = self._view
        frame = record.pixels
        taken_at = record.time_ns / 1e9
        is_saturated = saturated(frame)
        with view.lock:
            view.newest.frame = frame
            view.newest.frame_time = taken_at
            view.newest.frame_number = int(record.sequence)
            view.newest.is_saturated = is_saturated
            view.rate_meter.add(record.monotonic_ns / 1e9)
        self._listener.spectrum(frame, taken_at, is_saturated)

        if self._taking_sum is not None:
            taken = self._taking_sum.add(frame)
            if taken is not None:
                self._keep_taken(taken, self._taking_sum.count)
        elif view.acquiring:
            mean = self._averager.add(frame)
            if mean is not None:
                self._publish_average(mean, taken_at)

    def _publish_average(self, mean: np.ndarray, taken_at: float) -> None:
        view = self._view
        with view.lock:
            average = subtract_dark(mean, view.dark)
            view.newest.average = average
            view.newest.mean = mean
            view.newest.average_time = taken_at
            processed = view.processed_locked()
            # A one-shot Start takes the frames of one average.
            if view.settings.get("mode") == "oneshot":
                view.acquiring = False
        self._listener.averaged(average, taken_at)
        self._listener.processed(processed, taken_at)

    def _keep_taken(self, mean: np.ndarray, frames: int) -> None:
        """A dark frame or a reference is complete; its frames were all
        taken with the current settings (a change starts them again)."""
        self._taking_sum = None
        self._averager.reset()
        view = self._view
        with view.lock:
            if view.taking == "dark":
                view.dark = mean
                view.dark_count = frames
                view.newest.average = view.newest.mean = None
                view.notes["dark"] = f"Dark frame of {frames} frames in use."
            else:
                view.reference = Reference.taken(mean, frames, view.settings)
                # The newest block predates it: it is not processed with it.
                view.newest.mean = None
                view.notes["reference"] = (f"Reference of {frames} frames, taken at "
                                           f"{view.reference.describe()}.")
            view.taking = None
