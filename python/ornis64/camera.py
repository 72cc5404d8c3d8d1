# SPDX-License-Identifier: LGPL-2.1-or-later
"""The camera: opening, settings, frames and the I2C bus."""

from __future__ import annotations

import functools
import time
import weakref
from collections.abc import Iterator
from ctypes import byref, c_uint8, c_uint16, c_uint32, c_void_p
from typing import Any, Callable, TypeVar

import numpy as np

from . import _hotplug, _library, _state
from . import calibration as _calibration
from . import corrections as _spectra
from ._acquire import Acquisition, check_timeout
from ._capi import FrameRecord, InfoRecord
from ._device import OpenDevice
from ._runner import Runner
from ._values import (frame_count, gain_volts_per_volt, integer, offset_millivolts,
                      seconds_above_zero, single_bytes, whole)
from .errors import (LIBUSB_ERROR_ACCESS, LIBUSB_ERROR_BUSY, LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_TIMEOUT, UNPLUGGED,
                     CameraClosedError, I2CError, Ornis64Error, RecordingError, TimeoutError, error)
from .info import CameraDetails, CameraInfo, access_text, version_text
from .listing import cameras, library_version
from .records import MODE_NAMES, Frame, Recording, StreamStats, frame_from, mode_name, offset_steps

__all__ = ["Camera", "gain_volts_per_volt", "offset_millivolts"]

T = TypeVar("T")

MODE_CODES = {name: code for code, name in MODE_NAMES.items()}
I2C_OK = 8
I2C_MAX_BYTES = 64
FULL_SCALE_4V = 0x80
# Frames read per block by stream(): one allocation per block, each frame
# handed out as a row of it.
STREAM_BLOCK_FRAMES = 64
# Frames summed per block by average().
AVERAGE_BLOCK_FRAMES = 256
# Shortest time between two looks at the loss counters within one acquisition.
LOSS_CHECK_S = 0.5
# What record() can write as the processed spectrum of the run's mean: the
# corrections it needs and its units.
PROCESSED = {"dark_subtracted": (("dark",), "counts"),
             "transmittance": (("dark", "reference"), "%"),
             "absorbance": (("dark", "reference"), "AU")}


def _locked(method: Callable[..., T]) -> Callable[..., T]:
    """Runs the method holding the camera's lock, so that closing never
    overlaps a call on the handle."""
    @functools.wraps(method)
    def run(self: "Camera", *args: Any, **kwargs: Any) -> T:
        with self._lock:
            return method(self, *args, **kwargs)
    return run


class Camera:
    """An open ornis64 camera.

    Parameters
    ----------
    serial : str, optional
        Open the camera with this serial number.
    index : int, optional
        Open entry ``index`` of :func:`ornis64.cameras`. With neither, the
        first camera is opened.

    Attributes
    ----------
    info : CameraDetails
        The camera's listing plus what it reported when it was opened.

    Raises
    ------
    ValueError
        Both `serial` and `index` are given, or one of them is not valid.
    CameraInUseError
        The camera is already open in this process.
    Ornis64Error
        It cannot be opened; for a camera this process may not open, the
        message names the cause and the remedy.

    Notes
    -----
    Any number of cameras may be open at once, one ``Camera`` each. Each
    ``Camera`` may be used from its own thread, and Cameras on different
    threads run side by side. Calls on one ``Camera`` from several threads
    take turns; a read or stream while a stream of this camera is under way
    is refused. Close it with :meth:`close` or a ``with`` block; a ``Camera``
    dropped open is closed when it is collected, with a
    :class:`ResourceWarning`. When the camera is unplugged, the next call
    raises :class:`ornis64.Ornis64Error` with ``code`` ``LIBUSB_ERROR_NO_DEVICE``
    (-4) at once; :meth:`close` still works.

    Examples
    --------
    >>> with ornis64.Camera(serial="VC000001") as cam:
    ...     cam.exposure_us = 5000
    ...     spectrum = cam.average(20)
    """

    def __init__(self, serial: str | None = None, index: int | None = None) -> None:
        if serial is not None and index is not None:
            raise ValueError("give a serial number or an index, not both")
        if serial is not None and (not isinstance(serial, str) or "\0" in serial):
            raise ValueError(f"serial must be a string without NUL characters, not {serial!r}")
        if index is not None:
            integer(index, "index", 0, 255)
        self._lib = _library.load()
        self._device = OpenDevice(self._lib)
        self._lock = self._device.lock
        self._consuming = False
        self._runner = Runner(self._device)
        # Registered before the open, so that an unplug right after it is seen.
        _hotplug.track_unplugs()
        self._open_handle(serial, index)
        try:
            self.info = self._details(index)
        except BaseException:
            self._device.release()
            raise
        self._runner.count_loss_from_now()
        self._device.bus, self._device.address = self.info.bus, self.info.address
        self._device.description = repr(self)
        _state.register(self._device)
        # The finalizer holds the device, not the Camera.
        self._finalizer = weakref.finalize(self, self._device.release_dropped)

    # -- opening and closing ---------------------------------------------------

    def _open_handle(self, serial: str | None, index: int | None) -> None:
        handle = c_void_p()
        if serial is not None:
            what = f"open camera with serial {serial!r}"
            code = self._lib.ornis64_open(serial.encode(), byref(handle))
        elif index is not None:
            what = f"open camera {index}"
            code = self._lib.ornis64_open_index(index, byref(handle))
        else:
            what = "open camera 0"
            code = self._lib.ornis64_open(None, byref(handle))
        if code == LIBUSB_ERROR_ACCESS:
            raise Ornis64Error(code, what, detail="the camera is " + access_text(code))
        if code == LIBUSB_ERROR_BUSY:
            raise Ornis64Error(code, what, detail="another process has the camera open; "
                               "close the program that uses it")
        if code != 0:
            raise error(code, what)
        self._device.handle = handle.value

    def _details(self, index: int | None) -> CameraDetails:
        record = InfoRecord()
        self._device.check(self._lib.ornis64_get_info(self._device.handle, byref(record)),
                           "read camera information")
        serial = record.serial.decode("utf-8", "replace")
        listed = self._listed(serial, index)
        self._limits = (record.exposure_min_us, record.exposure_max_us)
        return CameraDetails(
            index=listed.index, serial=serial, product=listed.product or
            record.product.decode("utf-8", "replace"), vendor=listed.vendor,
            mcu1_version=version_text(record.mcu1_version), bus=listed.bus, address=listed.address,
            port_path=listed.port_path, is_open=True, access=0,
            sensor_name=record.sensor_name.decode("utf-8", "replace"), sensor_code=record.sensor_type,
            pixels=record.pixel_count, sensor_pixels=record.pixel_count,
            mcu2_version=version_text(record.mcu2_version), packet_bytes=record.packet_length)

    def _listed(self, serial: str, index: int | None) -> CameraInfo:
        """This camera's entry of the listing (where it sits on the bus)."""
        listing = cameras()
        if index is not None and index < len(listing) and listing[index].serial == serial:
            return listing[index]
        taken = {(d.bus, d.address) for d in _state.open_devices()}
        for entry in listing:
            if entry.is_open and entry.serial == serial and (entry.bus, entry.address) not in taken:
                return entry
        # Gone again already: the next call says so.
        self._device.gone = True
        return CameraInfo(index=-1, serial=serial, product="", vendor="", mcu1_version="",
                          bus=-1, address=-1, port_path=(), is_open=True, access=0)

    def close(self) -> None:
        """Closes the camera.

        An acquisition that this Camera started (with :meth:`start`, or a stream
        that was not finished) is stopped first. Waits for a call in progress in
        another thread. Safe to call more than once, also after the camera was
        unplugged.
        """
        self._finalizer.detach()
        self._device.close()
        self._runner.running = False

    @property
    def _open(self) -> bool:
        return self._device.is_open

    @property
    def closed(self) -> bool:
        """True once :meth:`close` was called."""
        return not self._open

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if not self._open:
            return "<ornis64.Camera closed>"
        return (f"<ornis64.Camera {self.info.serial!r} {self.info.sensor_name} "
                f"{self.info.pixels} pixels>")

    def _require_open(self, operation: str) -> None:
        """A call on the camera: refused when it is closed, or gone."""
        if not self._open:
            raise CameraClosedError(operation)
        if self._device.gone:
            raise Ornis64Error(LIBUSB_ERROR_NO_DEVICE, operation, detail=UNPLUGGED)

    # -- settings --------------------------------------------------------------

    @_locked
    def _get(self, function: Any, ctype: Any, operation: str) -> int:
        self._require_open(operation)
        value = ctype(0)
        self._device.check(function(self._device.handle, byref(value)), operation)
        return int(value.value)

    @_locked
    def _set(self, function: Any, value: int, operation: str) -> None:
        """Sends a setting. While the camera runs, the library stops it,
        empties its buffers and starts it again, so that no frame taken with
        the old setting is read afterwards."""
        self._require_open(operation)
        self._device.check(function(self._device.handle, value), operation)

    def _default_timeout(self) -> float:
        """Long enough for an integration and its readout, with room to spare."""
        return 5.0 + 2.0 * self.exposure_us / 1e6

    def _mode_name(self) -> str:
        return mode_name(self._get(self._lib.ornis64_get_mode, c_uint8, "read mode"))

    @property
    def pixels(self) -> int:
        """Pixel values per frame."""
        return self.info.pixels

    @property
    def exposure_us(self) -> int:
        """Integration time in microseconds.

        Setting checks it against the sensor's limits
        (:attr:`exposure_limits_us`) before sending.

        Raises
        ------
        ValueError
            On setting, a value that is not an integer within the limits.
        """
        return self._get(self._lib.ornis64_get_exposure, c_uint32, "read exposure")

    @exposure_us.setter
    def exposure_us(self, value: int) -> None:
        low, high = self.exposure_limits_us or (0, 2**32 - 1)
        value = integer(value, "exposure_us", low, high)
        self._set(self._lib.ornis64_set_exposure, value, "set exposure")

    @property
    def exposure_limits_us(self) -> tuple[int, int] | None:
        """The fitted sensor's shortest and longest integration time in µs.

        From the library's sensor catalogue; None for an unknown sensor.
        """
        if not self.info.sensor_name:
            return None
        return self._limits

    @property
    def mode(self) -> str:
        """The acquisition mode: "oneshot", "trigger" or "free".

        Raises
        ------
        ValueError
            On setting, any other value.
        """
        return self._mode_name()

    @mode.setter
    def mode(self, value: str) -> None:
        if value not in MODE_CODES:
            raise ValueError(f"mode must be one of {', '.join(map(repr, MODE_CODES))}, "
                             f"not {value!r}")
        self._set(self._lib.ornis64_set_mode, MODE_CODES[value], "set mode")

    @property
    def gain(self) -> int:
        """Gain code 0..63 of the ADC front end (see :attr:`gain_v_per_v`).

        Raises
        ------
        ValueError
            On setting, a value that is not an integer from 0 to 63.
        """
        return self._get(self._lib.ornis64_get_gain, c_uint16, "read gain") & 0x3F

    @gain.setter
    def gain(self, value: int) -> None:
        value = integer(value, "gain", 0, 63)
        self._set(self._lib.ornis64_set_gain, value, "set gain")

    @property
    def gain_v_per_v(self) -> float:
        """The gain in volts per volt (1.0 at code 0 to 6.0 at code 63)."""
        return gain_volts_per_volt(self.gain)

    @property
    def offset(self) -> int:
        """Offset in steps of 1.2 mV, -255..255 (see :attr:`offset_mv`).

        Raises
        ------
        ValueError
            On setting, a value that is not an integer from -255 to 255.
        """
        return offset_steps(self._get(self._lib.ornis64_get_offset, c_uint16, "read offset"))

    @offset.setter
    def offset(self, value: int) -> None:
        value = integer(value, "offset", -255, 255)
        word = (-value) | 0x100 if value < 0 else value
        self._set(self._lib.ornis64_set_offset, word, "set offset")

    @property
    def offset_mv(self) -> float:
        """The offset in millivolts (see :func:`ornis64.offset_millivolts`)."""
        return offset_millivolts(self.offset)

    @property
    def full_scale(self) -> int:
        """ADC input full scale in volts: 2 or 4.

        Raises
        ------
        ValueError
            On setting, any other value.
        """
        config = self._get(self._lib.ornis64_get_adc_config, c_uint16, "read full scale")
        return 4 if config & FULL_SCALE_4V else 2

    @full_scale.setter
    def full_scale(self, value: int) -> None:
        if whole(value, "full_scale") not in (2, 4):
            raise ValueError(f"full_scale must be 2 or 4 (volts), not {value!r}")
        self._set(self._lib.ornis64_set_adc_config, FULL_SCALE_4V if value == 4 else 0,
                  "set full scale")

    @_locked
    def save_settings(self) -> None:
        """Makes the camera keep its mode, exposure and ADC settings over power-off."""
        self._require_open("save settings")
        self._device.check(self._lib.ornis64_save_settings(self._device.handle), "save settings")

    # -- acquisition -----------------------------------------------------------

    @_locked
    def start(self) -> None:
        """Starts acquisition.

        Only new frames are read afterwards. Nothing happens when it runs.
        """
        self._require_open("start acquisition")
        if not self._runner.running:
            self._runner.start()

    @_locked
    def stop(self) -> None:
        """Stops acquisition."""
        self._require_open("stop acquisition")
        self._device.check(self._runner.stop(), "stop acquisition")

    @property
    def running(self) -> bool:
        """True while this Camera's acquisition runs.

        That is after :meth:`start`, or during a read or stream that started it.
        """
        self._require_open("read state")
        return self._runner.running

    @property
    @_locked
    def frame_rate(self) -> float:
        """Frames per second over the last second of frames read.

        0.0 when none was read in the last second.
        """
        self._require_open("read frame rate")
        now = time.monotonic_ns()
        recent = [t for t in self._runner.arrivals if now - t <= 1_000_000_000]
        if len(recent) < 2 or recent[-1] == recent[0]:
            return 0.0
        return (len(recent) - 1) * 1e9 / (recent[-1] - recent[0])

    @property
    @_locked
    def stream_stats(self) -> StreamStats:
        """The library's counters of this camera since it was opened.

        Frames and bytes delivered, transfers completed and dropped, times its
        buffer was full, the camera's reports of dropped frames, frames discarded
        at starts and settings changes. Also readable after the camera was
        unplugged, to see what reached the caller.

        Returns
        -------
        StreamStats
            The counters now.
        """
        if not self._open:
            raise CameraClosedError("read stream counters")
        return self._runner.read_stats()

    def _acquisition(self, timeout: float | None) -> Acquisition:
        """An acquisition of this camera's frames (the caller holds the lock)."""
        if timeout is None:
            timeout = self._default_timeout()
        return Acquisition(self._runner, self.pixels, timeout, LOSS_CHECK_S, self._mode_name)

    @_locked
    def _begin_consumer(self, operation: str) -> None:
        # A read holds the lock to its end, so what can be in progress here is
        # a stream, between its frames.
        self._require_open(operation)
        if self._consuming:
            raise RuntimeError(f"{operation}: a stream of this camera is in progress; "
                               "finish it or close the stream first")
        self._consuming = True

    @_locked
    def _acquire(self, buffer: np.ndarray, count: int, timeout: float | None, operation: str,
                 sink: Callable[[np.ndarray], None] | None = None,
                 frames: list[Frame] | None = None) -> None:
        """One acquisition of `count` frames, filled into `buffer` (shape
        (k, pixels)) k rows at a time; `sink` sees each filled block."""
        self._begin_consumer(operation)
        try:
            reader = self._acquisition(timeout)
            failing = True
            try:
                reader.begin()
                done = 0
                while done < count:
                    block = buffer[:min(len(buffer), count - done)]
                    filled = 0
                    while filled < len(block):  # fewer only before a failure
                        filled += reader.fill(block[filled:], frames=frames)
                    if sink is not None:
                        sink(block)
                    done += len(block)
                failing = False
            except KeyboardInterrupt:
                reader.stop_now()
                raise
            finally:
                reader.end(failing)
        finally:
            self._consuming = False

    def read(self, n: int | None = None, *, timeout: float | None = None) -> np.ndarray:
        """Reads one frame or `n` frames, in the order the camera took them.

        Parameters
        ----------
        n : int, optional
            How many frames to read; without it, one.
        timeout : float, optional
            Longest wait for any one frame in seconds (default: 5 s plus twice the
            exposure).

        Returns
        -------
        numpy.ndarray
            uint16, shape (pixels,) for one frame, or (n, pixels) with `n`.

        Raises
        ------
        ornis64.TimeoutError
            No frame arrived within `timeout`.

        Notes
        -----
        Starts the camera when it is stopped and stops it again afterwards; in
        one-shot mode the library triggers each frame.
        """
        count = 1 if n is None else frame_count(n)
        check_timeout(timeout)
        out = np.empty((count, self.pixels), dtype=np.uint16)
        self._acquire(out, count, timeout, "read")
        return out[0] if n is None else out

    def read_frame(self, timeout: float | None = None) -> Frame:
        """Reads the next frame with its record.

        Parameters
        ----------
        timeout : float, optional
            Longest wait in seconds (default: 5 s plus twice the exposure).

        Returns
        -------
        Frame
            Its pixels, sequence number, times, the settings it was taken
            with, and whether frames were lost before it.

        Notes
        -----
        Starts and stops the camera as :meth:`read` does.
        """
        check_timeout(timeout)
        out = np.empty((1, self.pixels), dtype=np.uint16)
        frames: list[Frame] = []
        self._acquire(out, 1, timeout, "read_frame", frames=frames)
        return frames[0]

    def read_into(self, out: np.ndarray, *, timeout: float | None = None) -> np.ndarray:
        """Fills a caller's array with the next frames, allocating nothing.

        Parameters
        ----------
        out : numpy.ndarray
            uint16, shape (k, pixels), C-contiguous and writable: filled with the
            next k frames.
        timeout : float, optional
            Longest wait for any one frame, as :meth:`read` has it.

        Returns
        -------
        numpy.ndarray
            `out`.

        Raises
        ------
        ValueError
            `out` is not such an array.
        """
        if not isinstance(out, np.ndarray) or out.dtype != np.uint16 or out.ndim != 2 \
                or out.shape[1] != self.pixels or out.shape[0] < 1 \
                or not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError(f"out must be a writable C-contiguous uint16 array of shape "
                             f"(k, {self.pixels}) with k >= 1")
        check_timeout(timeout)
        self._acquire(out, len(out), timeout, "read_into")
        return out

    @_locked
    def snap(self, timeout: float | None = None) -> Frame:
        """Takes one fresh frame, whatever the mode, with the camera left as it was.

        Parameters
        ----------
        timeout : float, optional
            Longest wait in seconds (default: 5 s plus twice the exposure). In
            trigger mode the frame is the next trigger's.

        Returns
        -------
        Frame
            A frame whose exposure began after the call, with the current
            settings.
        """
        check_timeout(timeout)
        self._begin_consumer("snap")
        try:
            wait = timeout if timeout is not None else self._default_timeout()
            out = np.empty(self.pixels, dtype=np.uint16)
            record = FrameRecord()
            code = self._lib.ornis64_snap(self._device.handle, out.ctypes.data, self.pixels,
                                          byref(record), int(wait * 1000))
            if code == LIBUSB_ERROR_TIMEOUT:
                raise TimeoutError(f"no frame from the camera in {wait:g} s "
                                   f"(snap; mode {self._mode_name()})")
            self._device.check(code, "snap")
            self._runner.arrivals.append(record.monotonic_ns)
            self._runner.report_loss()
            return frame_from(record, out)
        finally:
            self._consuming = False

    def stream(self, seconds: float | None = None, n: int | None = None, *,
               timeout: float | None = None, records: bool = False) -> Iterator[Any]:
        """Streams frames as they arrive.

        For `seconds`, or `n` frames, or until the loop ends when neither is
        given.

        Parameters
        ----------
        seconds : float, optional
            How long to stream.
        n : int, optional
            How many frames to stream.
        timeout : float, optional
            Longest wait for any one frame (default: 5 s plus twice the exposure).
        records : bool
            False (the default): yields uint16 arrays of shape (pixels,);
            True: yields :class:`ornis64.Frame` records.

        Returns
        -------
        iterator of numpy.ndarray or Frame
            The frames, one at a time, as `records` says.

        Raises
        ------
        ValueError
            Both `seconds` and `n` are given, or one of them is not valid.

        Notes
        -----
        The camera is started when it is stopped and stopped when the stream
        ends (also when the loop breaks). Each frame is a row of a freshly
        allocated block, so keeping it is safe.
        """
        if seconds is not None and n is not None:
            raise ValueError("give seconds or n, not both")
        if seconds is not None:
            seconds_above_zero(seconds, "seconds")
        remaining = None if n is None else frame_count(n)
        check_timeout(timeout)
        self._require_open("stream")
        return self._stream(seconds, remaining, timeout, records)

    def _stream(self, seconds: float | None, remaining: int | None,
                timeout: float | None, records: bool) -> Iterator[Any]:
        # The lock is held while frames are fetched, never while the caller's
        # loop body runs.
        self._begin_consumer("stream")
        try:
            with self._lock:
                reader = self._acquisition(timeout)
            deadline = None if seconds is None else time.monotonic() + seconds
            failing = True
            try:
                with self._lock:
                    reader.begin()
                while remaining is None or remaining > 0:
                    block_frames = STREAM_BLOCK_FRAMES if remaining is None \
                        else min(STREAM_BLOCK_FRAMES, remaining)
                    block = np.empty((block_frames, self.pixels), dtype=np.uint16)
                    frames: list[Frame] | None = [] if records else None
                    with self._lock:
                        # The loop body may have closed the camera meanwhile.
                        if not self._open:
                            raise CameraClosedError("stream")
                        # The first frame is waited for, the rest taken as
                        # they are there, so that frames reach the loop as
                        # they come.
                        got = reader.fill(block[:1], deadline, frames=frames)
                        if got:
                            got += reader.fill(block[1:], deadline, wait=False, frames=frames)
                    yield from (frames if frames is not None else block[:got])
                    if remaining is not None:
                        remaining -= got
                    if deadline is not None and time.monotonic() >= deadline:
                        break
                failing = False
            except GeneratorExit:
                failing = False
                raise
            except KeyboardInterrupt:
                with self._lock:
                    reader.stop_now()
                raise
            finally:
                if self._open:
                    with self._lock:
                        reader.end(failing)
        finally:
            self._consuming = False

    def average(self, n: int, *, dark: np.ndarray | None = None,
                timeout: float | None = None) -> np.ndarray:
        """Averages `n` frames.

        Parameters
        ----------
        n : int
            How many frames to average.
        dark : numpy.ndarray, optional
            A frame or an average of the same shape, subtracted from the mean.
        timeout : float, optional
            Longest wait for any one frame, as :meth:`read` has it.

        Returns
        -------
        numpy.ndarray
            The mean less `dark`, if given; float64, shape (pixels,).
        """
        count = frame_count(n)
        check_timeout(timeout)
        if dark is not None:
            dark = np.asarray(dark, dtype=np.float64)
            if dark.shape != (self.pixels,):
                raise ValueError(f"dark must have shape ({self.pixels},), not {dark.shape}")
        total = np.zeros(self.pixels, dtype=np.float64)

        def add(block: np.ndarray) -> None:
            total.__iadd__(block.sum(axis=0, dtype=np.float64))

        # Summed block by block, so that long averages need little memory.
        buffer = np.empty((min(count, AVERAGE_BLOCK_FRAMES), self.pixels), dtype=np.uint16)
        self._acquire(buffer, count, timeout, "average", add)
        mean = total / count
        return mean - dark if dark is not None else mean

    # -- spectra ---------------------------------------------------------------

    @property
    def calibration(self) -> _calibration.Calibration | None:
        """The camera's wavelength calibration, or None when it has none.

        Its ``coefficients`` ``c0, c1, ...`` are in nm, as the tool saved it for
        this serial number. Read afresh each time, so that a calibration saved
        meanwhile is seen.

        Raises
        ------
        ornis64.calibration.CalibrationFileError
            The file found cannot be used, or is another camera's.
        """
        return _calibration.load(self.info.serial)

    @property
    def wavelengths(self) -> np.ndarray | None:
        """The wavelength in nm of each pixel (float64, shape (pixels,)).

        From :attr:`calibration`; None without a calibration.
        """
        found = self.calibration
        return None if found is None else found.wavelengths(self.pixels)

    @property
    def frame_settings(self) -> _calibration.FrameSettings:
        """The settings in effect that a dark or reference frame is kept by.

        Exposure, gain and offset.
        """
        return _calibration.FrameSettings(self.exposure_us, self.gain, self.offset)

    def take_dark(self, n: int = 20, *, timeout: float | None = None) -> np.ndarray:
        """Takes the dark frame for the settings in effect.

        Cover the input first. The frame is the mean of `n` frames, stored beside
        the calibration with the settings they were taken with, replacing the one
        of these settings.

        Parameters
        ----------
        n : int
            How many frames to average (20 by default).
        timeout : float, optional
            Longest wait for any one frame, as :meth:`read` has it.

        Returns
        -------
        numpy.ndarray
            The mean, float64, shape (pixels,).

        Raises
        ------
        ValueError
            The serial number cannot name a folder, there is no configuration
            folder, or the settings changed while the frames were taken.
        OSError
            The file could not be written.
        """
        return self._take("dark", n, timeout)

    def take_reference(self, n: int = 20, *, timeout: float | None = None) -> np.ndarray:
        """Takes the reference frame for the settings in effect.

        The light without the sample, taken and stored as :meth:`take_dark`
        takes the dark one.

        Parameters
        ----------
        n, timeout
            As :meth:`take_dark` takes them.

        Returns
        -------
        numpy.ndarray
            The reference frame stored, float64, shape (pixels,).

        Raises
        ------
        ValueError, OSError
            As :meth:`take_dark` raises them.
        """
        return self._take("reference", n, timeout)

    def _take(self, kind: str, n: int, timeout: float | None) -> np.ndarray:
        count = frame_count(n)
        _calibration.user_folder(self.info.serial)  # refused before any frame is taken
        total = np.zeros(self.pixels, dtype=np.float64)
        taken = set()
        for frame in self.stream(n=count, records=True, timeout=timeout):
            total += frame.pixels
            taken.add(_calibration.FrameSettings(frame.exposure_us, frame.gain, frame.offset))
        if len(taken) != 1:
            raise ValueError(f"the settings changed while the {kind} frame was taken "
                             f"({'; '.join(map(str, taken))}); nothing was stored")
        mean = total / count
        _calibration.save_frame(kind, _calibration.StoredFrame(
            serial=self.info.serial, settings=taken.pop(), frames=count,
            created=_calibration.utc_now(), values=mean))
        return mean

    @property
    def dark(self) -> np.ndarray | None:
        """The stored dark frame for the settings in effect, or None.

        float64, shape (pixels,). When the camera has dark frames of other
        settings only, none is used and a
        :class:`ornis64.calibration.FrameSettingsWarning` names them.
        """
        return self._stored("dark", self.frame_settings)

    @property
    def reference(self) -> np.ndarray | None:
        """The stored reference frame for the settings in effect, as :attr:`dark`."""
        return self._stored("reference", self.frame_settings)

    def _stored(self, kind: str, settings: _calibration.FrameSettings) -> np.ndarray | None:
        found = _calibration.frame_for(kind, self.info.serial, settings, self.pixels)
        return None if found is None else found.values

    def record(self, path: Any, n: int | None = None, seconds: float | None = None, *,
               processed: str | None = None, dark: np.ndarray | None = None,
               reference: np.ndarray | None = None,
               timeout: float | None = None) -> "Recording":
        """Records frames to a NeXus/HDF5 file as they arrive.

        Parameters
        ----------
        path : str or os.PathLike
            The file (an existing one is replaced).
        n : int, optional
            How many frames to record.
        seconds : float, optional
            How long to record. With neither, until the loop is interrupted
            (Ctrl-C).
        processed : {"dark_subtracted", "transmittance", "absorbance"}, optional
            Also write this spectrum of the run's mean as ``entry/processed``.
        dark, reference : numpy.ndarray, optional
            The frames it is computed with; by default the stored ones for the
            settings in effect (:attr:`dark`, :attr:`reference`).
        timeout : float, optional
            Longest wait for any one frame, as :meth:`stream` has it.

        Returns
        -------
        Recording
            The file, the frames in it, and the start and end times.

        Raises
        ------
        ValueError
            A bad argument, or a correction `processed` needs is missing;
            refused before the file is created.
        RecordingError
            The file could not be written on (a full disk): it was closed,
            readable with the frames written before, which the error counts.
        KeyboardInterrupt
            Ctrl-C: the file was closed with the frames recorded before; a
            note on the exception says how many.

        Notes
        -----
        Each frame is written as it arrives, so memory stays flat however long
        the run, and a reader following the file (``h5py.File(path, "r",
        swmr=True)``) sees whole frames a few times a second. Any other error
        (a timeout, an unplugged camera) also closes the file first and
        carries a note with its frame count.
        """
        from .nexus import NexusWriter, RunDescription, iso_time

        if seconds is not None and n is not None:
            raise ValueError("give seconds or n, not both")
        corrections = self._corrections(processed, dark, reference)
        calibration = self.calibration
        frames = self.stream(seconds=seconds, n=n, timeout=timeout, records=True)
        run = RunDescription(
            serial=self.info.serial, product=self.info.product, sensor=self.info.sensor_name,
            pixels=self.pixels, mcu1_version=self.info.mcu1_version,
            mcu2_version=self.info.mcu2_version, library_version=library_version(),
            exposure_us=self.exposure_us, gain=self.gain, offset=self.offset, mode=self.mode,
            calibration=None if calibration is None else calibration.coefficients,
            start_time=iso_time(time.time_ns()))
        total = np.zeros(self.pixels, dtype=np.float64)
        writer = NexusWriter(path, run, None if processed is None
                             else (processed, PROCESSED[processed][1]))
        unwritten: OSError | None = None
        try:
            try:
                for frame in frames:
                    try:
                        writer.append(frame.pixels, frame.sequence, frame.time_ns,
                                      frame.exposure_us)
                    except OSError as failure:
                        unwritten = failure
                        break
                    total += frame.pixels
            finally:
                frames.close()
        except BaseException as failure:
            self._finish(writer, processed, corrections, total, failure)
            if hasattr(failure, "add_note"):
                failure.add_note(f"'{writer.path}' was closed with the {writer.frames} "
                                 "frames recorded before")
            raise
        end = self._finish(writer, processed, corrections, total, unwritten)
        if unwritten is not None:
            raise RecordingError(writer.path, writer.frames, unwritten) from unwritten
        return Recording(path=writer.path, frames=writer.frames, start_time=run.start_time,
                         end_time=end, processed=processed)

    def _corrections(self, processed: str | None, dark: np.ndarray | None,
                     reference: np.ndarray | None) -> dict[str, np.ndarray]:
        """The frames `processed` needs, given or stored; ValueError when one
        is missing."""
        if processed is None:
            return {}
        if processed not in PROCESSED:
            raise ValueError(f"processed must be one of {', '.join(map(repr, PROCESSED))}, "
                             f"not {processed!r}")
        given = {"dark": dark, "reference": reference}
        found = {}
        settings = self.frame_settings
        for kind in PROCESSED[processed][0]:
            values = given[kind]
            if values is None:
                values = self._stored(kind, settings)
                if values is None:
                    raise ValueError(f"processed={processed!r} needs a {kind} frame for {settings}: "
                                     f"take one with take_{kind}() or give {kind}=")
            values = np.asarray(values, dtype=np.float64)
            if values.shape != (self.pixels,):
                raise ValueError(f"{kind} must have shape ({self.pixels},), not {values.shape}")
            found[kind] = values
        return found

    @staticmethod
    def _finish(writer: Any, processed: str | None, corrections: dict[str, np.ndarray],
                total: np.ndarray, failure: BaseException | None) -> str:
        """Adds the processed spectrum of the frames written and closes the
        file; returns the end time written. A failure to close is told beside
        the one that ended the run."""
        from .nexus import iso_time

        end = iso_time(time.time_ns())
        try:
            if processed is not None and writer.frames:
                mean = total / writer.frames
                if processed == "dark_subtracted":
                    values = _spectra.dark_subtract(mean, corrections["dark"])
                else:
                    values = getattr(_spectra, processed)(mean, **corrections)
                writer.set_processed(values, _spectra.saturated(mean, *corrections.values()))
            writer.close(end)
        except OSError as closing:
            if failure is None:
                raise RecordingError(writer.path, writer.frames, closing) from closing
            if hasattr(failure, "add_note"):
                failure.add_note(f"closing '{writer.path}' failed too: {closing}")
        return end

    # -- I2C -------------------------------------------------------------------

    @_locked
    def i2c_read(self, address: int, count: int) -> bytes:
        """Reads bytes from an I2C slave.

        Parameters
        ----------
        address : int
            The slave's 8-bit address (0xA0 and 0xA1 name the same slave).
        count : int
            How many bytes, 1..64.

        Returns
        -------
        bytes
            The bytes read.

        Raises
        ------
        ornis64.I2CError
            The bus reports anything but success.
        """
        address = integer(address, "address", 0, 255)
        count = integer(count, "count", 1, I2C_MAX_BYTES)
        self._require_open("I2C read")
        buffer = (c_uint8 * count)()
        valid, status = c_uint16(count), c_uint8(0)
        operation = f"I2C read at 0x{address:02X}"
        code = self._lib.ornis64_i2c_read(self._device.handle, address, buffer, byref(valid),
                                          byref(status))
        self._device.check(code, operation)
        self._check_bus(status.value, operation)
        return bytes(buffer[:valid.value])

    @_locked
    def i2c_write(self, address: int, data: bytes | bytearray | memoryview | np.ndarray) -> None:
        """Writes bytes to an I2C slave.

        Parameters
        ----------
        address : int
            The slave's 8-bit address.
        data : bytes-like
            1..64 bytes: any bytes-like object of single bytes (a numpy uint8
            array too).

        Raises
        ------
        ornis64.I2CError
            The bus reports anything but success.
        """
        address = integer(address, "address", 0, 255)
        data = single_bytes(data)
        if not 1 <= len(data) <= I2C_MAX_BYTES:
            raise ValueError(f"data must hold 1 to {I2C_MAX_BYTES} bytes, not {len(data)}")
        self._require_open("I2C write")
        buffer = (c_uint8 * len(data)).from_buffer_copy(data)
        status = c_uint8(0)
        operation = f"I2C write at 0x{address:02X}"
        code = self._lib.ornis64_i2c_write(self._device.handle, address, buffer, len(data),
                                           byref(status))
        self._device.check(code, operation)
        self._check_bus(status.value, operation)

    def _check_bus(self, status: int, operation: str) -> None:
        if status != I2C_OK:
            name = (self._lib.ls_geti2cstring(status) or b"").decode()
            raise I2CError(status, operation, name=name)
