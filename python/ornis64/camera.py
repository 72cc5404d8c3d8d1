# SPDX-License-Identifier: LGPL-2.1-or-later
"""The camera: opening, settings, frames and the I2C bus."""

from __future__ import annotations

import functools
import math
import time
import warnings
import weakref
from collections.abc import Iterator
from ctypes import byref, c_int32, c_uint8, c_uint16, c_uint32
from typing import Any, Callable, TypeVar

import numpy as np

from . import _library, _state
from ._device import OpenDevice
from ._acquire import COMMAND_TIMEOUT_MS, LOSS_CHECK_S, MODE_ONESHOT, FrameReader, check_timeout
from .errors import (KT_ERR_GET_INVALID_FORMAT, CameraClosedError, CameraInUseError, I2CError,
                     Ornis64Error, check)
from .info import CameraDetails, version_text
from .listing import table_entry

T = TypeVar("T")

MODE_NAMES = {0: "oneshot", 1: "trigger", 2: "free"}
MODE_CODES = {name: code for code, name in MODE_NAMES.items()}
I2C_OK = 8
I2C_MAX_BYTES = 64
# Frames read per block by stream(): one allocation per block, each frame
# handed out as a row of it.
STREAM_BLOCK_FRAMES = 64
# Frames summed per block by average().
AVERAGE_BLOCK_FRAMES = 256
# How long a start waits for a frame still in flight from before it.
SETTLE_MS = 10
SETTLE_AFTER_FULL_MS = 250


def gain_volts_per_volt(code: int) -> float:
    """Gain code 0..63 as the front end's gain in V/V (1.0 to 6.0)."""
    return 6.0 / (1.0 + 5.0 * ((63.0 - code) / 63.0))


def offset_millivolts(steps: int) -> float:
    """Offset steps -255..255 as millivolts (1.2 mV a step, within +-300 mV)."""
    return min(max(steps * 1.2, -300.0), 300.0)


def _whole(value: Any, name: str) -> int:
    """The rule for every whole-number argument: an int or a numpy integer.
    Floats are refused, also whole ones such as 2.0, and so are bools."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be an integer, not {value!r}")
    return int(value)


def _integer(value: Any, name: str, low: int, high: int) -> int:
    if not low <= _whole(value, name) <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return int(value)


def _locked(method: Callable[..., T]) -> Callable[..., T]:
    """Runs the method holding the camera's lock: the library takes device
    commands and frame fetches from one thread at a time."""
    @functools.wraps(method)
    def run(self: "Camera", *args: Any, **kwargs: Any) -> T:
        with self._lock:
            return method(self, *args, **kwargs)
    return run


def _bytes(data: Any) -> bytes:
    """The bytes of a bytes-like object of single bytes (bytes, bytearray, a
    numpy uint8 array ...); wider items are refused rather than split."""
    try:
        view = memoryview(data)
    except TypeError:
        raise ValueError(f"data must be bytes-like, not {type(data).__name__}") from None
    if view.itemsize != 1:
        raise ValueError(f"data must hold single bytes, not items of {view.itemsize} bytes")
    return view.tobytes()


def _frame_count(n: Any) -> int:
    return _integer(n, "the number of frames", 1, 2**31 - 1)


class Camera:
    """An open ornis64 camera.

    ``Camera()`` opens the first camera, ``Camera(serial="VC000001")`` the one
    with that serial number, ``Camera(index=1)`` entry 1 of
    :func:`ornis64.cameras`. Opening reads the camera's frame (packet) length
    and re-opens with it when the library used another, then reads the sensor
    and its pixel count.

    The library drives one camera per process: a second ``Camera`` while one
    is open raises :class:`ornis64.CameraInUseError`. Calls from several
    threads take turns; a read or stream while a stream of this camera is
    under way is refused. Close it with :meth:`close` or a ``with`` block; a
    ``Camera`` dropped open is closed when it is collected, with a
    :class:`ResourceWarning`.
    """

    def __init__(self, serial: str | None = None, index: int | None = None) -> None:
        if serial is not None and index is not None:
            raise ValueError("give a serial number or an index, not both")
        if serial is not None and (not isinstance(serial, str) or "\0" in serial):
            raise ValueError(f"serial must be a string without NUL characters, not {serial!r}")
        if index is not None:
            _integer(index, "index", 0, 255)
        self._lib = _library.load()
        self._device = OpenDevice(self._lib)
        self._lock = self._device.lock
        self._consuming = False
        self._loss_reported = False
        self._pipe_bytes = _library.PIPE_BYTES
        with _state.held():
            if _state.open_device is not None:
                raise CameraInUseError(
                    "a Camera is already open in this process; the library drives one "
                    "camera per process: close it first, or use one process per camera")
            try:
                self.info = self._open_device(serial, index)
            except BaseException:
                self._lib.ls_closedevice()
                raise
            self._packet_bytes = self.info.packet_bytes
            self._device.is_open = True
            self._device.description = repr(self)
            _state.open_device = self._device
            # The finalizer holds the device, not the Camera.
            self._finalizer = weakref.finalize(self, self._device.release_dropped)

    # -- opening and closing ---------------------------------------------------

    def _open_device(self, serial: str | None, index: int | None) -> CameraDetails:
        lib = self._lib
        lib.ls_enumdevices()
        if serial is not None:
            what = f"open camera with serial {serial!r}"
            check(lib.ls_opendevicebyserial(serial.encode()), what)
        else:
            what = f"open camera {index or 0}"
            check(lib.ls_opendevicebyindex(index or 0), what)
        entry = lib.ls_currentdeviceindex()

        length = c_int32(0)
        check(lib.ls_getpacketlength(byref(length), COMMAND_TIMEOUT_MS), "read packet length")
        packet = length.value
        if packet <= 0 or packet % 2:
            raise Ornis64Error(KT_ERR_GET_INVALID_FORMAT, "read packet length", name="bad packet length",
                               detail=f"the camera reports {packet} bytes per frame")
        if packet != _state.library_packet_bytes:
            # Each transfer must carry exactly one frame: re-open with the
            # camera's length.
            lib.ls_closedevice()
            check(lib.ls_setpacketlength(packet), "set packet length")
            _state.library_packet_bytes = packet
            check(lib.ls_opendevicebyindex(entry), what + " with its packet length")

        sensor, sensor_pixels = c_uint16(0), c_uint16(0)
        code = lib.ls_getsensortype(byref(sensor), byref(sensor_pixels), COMMAND_TIMEOUT_MS)
        if code != 0:
            warnings.warn(f"cannot read the sensor type: {_library.text(code)} ({code}); "
                          f"frames are {packet // 2} pixels", RuntimeWarning, stacklevel=3)
        elif sensor_pixels.value != packet // 2:
            warnings.warn(f"the sensor reports {sensor_pixels.value} pixels but frames "
                          f"carry {packet // 2}", RuntimeWarning, stacklevel=3)
        mcu2 = c_uint16(0)
        check(lib.ls_getmcu2version(byref(mcu2), COMMAND_TIMEOUT_MS), "read MCU2 version")
        name = lib.ls_getsensorname(sensor.value) or b""
        listed = table_entry(entry)
        return CameraDetails(index=listed.index, serial=listed.serial, product=listed.product,
                             vendor=listed.vendor, mcu1_version=listed.mcu1_version,
                             sensor_name=name.decode("utf-8", "replace"),
                             sensor_code=sensor.value, pixels=packet // 2,
                             sensor_pixels=sensor_pixels.value,
                             mcu2_version=version_text(mcu2.value), packet_bytes=packet)

    def close(self) -> None:
        """Closes the camera, after stopping an acquisition that this Camera
        started (with :meth:`start`, or a stream that was not finished). Waits
        for a call in progress in another thread. Safe to call more than once,
        also after the camera was unplugged."""
        self._finalizer.detach()
        self._device.close()

    @property
    def _open(self) -> bool:
        return self._device.is_open

    @property
    def closed(self) -> bool:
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
        if not self._open:
            raise CameraClosedError(operation)

    # -- register helpers ------------------------------------------------------

    @_locked
    def _get(self, function: Any, ctype: Any, operation: str) -> int:
        self._require_open(operation)
        value = ctype(0)
        check(function(byref(value), COMMAND_TIMEOUT_MS), operation)
        return int(value.value)

    @_locked
    def _set(self, function: Any, value: int, operation: str) -> None:
        """Sends a setting. While the camera runs it is stopped first and its
        FIFO and the library's are emptied before it starts again, so that no
        frame taken with the old setting is read afterwards."""
        self._require_open(operation)
        running = self._get_running()
        if not running:
            check(function(value, COMMAND_TIMEOUT_MS), operation)
            return
        check(self._lib.ls_setstate(0, COMMAND_TIMEOUT_MS), "stop acquisition")
        try:
            check(function(value, COMMAND_TIMEOUT_MS), operation)
        finally:
            # Running again also when the camera refused the value: it then
            # still works with the old one.
            self._fresh_start("restart acquisition")

    def _get_running(self) -> bool:
        return self._get(self._lib.ls_getstate, c_uint8, "read state") & 1 == 1

    def _get_mode_code(self) -> int:
        return self._get(self._lib.ls_getmode, c_uint8, "read mode") & 3

    def _drain(self) -> bool:
        """Empties the library's FIFO; True when it was full."""
        held = self._lib.ls_getpipe(None, 0)
        if held > 0:
            scratch = np.empty(held, dtype=np.uint8)
            while self._lib.ls_getpipe(scratch.ctypes.data, held) > 0:
                pass
        return held > self._pipe_bytes - self._packet_bytes

    def _wait_for_data(self, seconds: float) -> None:
        """Waits until the library's FIFO holds data or `seconds` have passed
        (the library's wait may return early, right after the FIFO was emptied)."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if self._lib.ls_waitforpipe(max(int(left * 1000), 1)) > 0:
                return
            if deadline - time.monotonic() > 0:
                time.sleep(0.001)

    @_locked
    def _fresh_start(self, operation: str) -> None:
        check(self._lib.ls_resetfifo(COMMAND_TIMEOUT_MS), "reset camera FIFO")
        was_full = self._drain()
        # A frame that the library's reader took from the camera before the
        # reset can still reach the library's FIFO after it was emptied: at
        # once when it was in flight, or after the reader's next look for room
        # (every 100 ms) when the FIFO was full. Wait for it, then empty again.
        self._wait_for_data((SETTLE_AFTER_FULL_MS if was_full else SETTLE_MS) / 1000)
        self._drain()
        self._loss_reported = False
        check(self._lib.ls_setstate(1, COMMAND_TIMEOUT_MS), operation)

    def _default_timeout(self) -> float:
        """Long enough for an integration and its readout, with room to spare."""
        return 5.0 + 2.0 * self.exposure_us / 1e6

    # -- settings --------------------------------------------------------------

    @property
    def pixels(self) -> int:
        """Pixel values per frame."""
        return self.info.pixels

    @property
    def exposure_us(self) -> int:
        """Integration time in microseconds, read back from the camera. Setting
        checks it against the sensor's limits before sending."""
        return self._get(self._lib.ls_getinttime, c_uint32, "read exposure")

    @exposure_us.setter
    def exposure_us(self, value: int) -> None:
        low, high = self._sensor_exposure_limits()
        value = _integer(value, "exposure_us", low, high)
        self._set(self._lib.ls_setinttime, value, "set exposure")

    @property
    def exposure_limits_us(self) -> tuple[int, int] | None:
        """The fitted sensor's shortest and longest integration time in µs
        (from the library's sensor catalogue); None for an unknown sensor."""
        low, high = c_uint32(0), c_uint32(0)
        if self._lib.ls_getminmaxtime(self.info.sensor_code, byref(low), byref(high)) != 0:
            return None
        return low.value, high.value

    def _sensor_exposure_limits(self) -> tuple[int, int]:
        """The range a new exposure must lie in: the sensor's, or the full
        32 bits when the sensor is unknown (the camera then decides)."""
        return self.exposure_limits_us or (0, 2**32 - 1)

    @property
    def mode(self) -> str:
        """"oneshot", "trigger" or "free"."""
        code = self._get_mode_code()
        return MODE_NAMES.get(code, f"unknown ({code})")

    @mode.setter
    def mode(self, value: str) -> None:
        if value not in MODE_CODES:
            raise ValueError(f"mode must be one of {', '.join(map(repr, MODE_CODES))}, "
                             f"not {value!r}")
        self._set(self._lib.ls_setmode, MODE_CODES[value], "set mode")

    @property
    def gain(self) -> int:
        """Gain code 0..63 of the ADC front end (see :attr:`gain_v_per_v`)."""
        return self._get(self._lib.ls_getadcpga1, c_uint16, "read gain") & 0x3F

    @gain.setter
    def gain(self, value: int) -> None:
        value = _integer(value, "gain", 0, 63)
        self._set(self._lib.ls_setadcpga1, value, "set gain")

    @property
    def gain_v_per_v(self) -> float:
        """The gain in volts per volt (1.0 at code 0 to 6.0 at code 63)."""
        return gain_volts_per_volt(self.gain)

    @property
    def offset(self) -> int:
        """Offset in steps of 1.2 mV, -255..255 (see :attr:`offset_mv`)."""
        word = self._get(self._lib.ls_getadcoffset1, c_uint16, "read offset")
        return -(word & 0xFF) if word & 0x100 else word & 0xFF

    @offset.setter
    def offset(self, value: int) -> None:
        value = _integer(value, "offset", -255, 255)
        word = (-value) | 0x100 if value < 0 else value
        self._set(self._lib.ls_setadcoffset1, word, "set offset")

    @property
    def offset_mv(self) -> float:
        return offset_millivolts(self.offset)

    @property
    def full_scale(self) -> int:
        """ADC input full scale in volts: 2 or 4."""
        return 4 if self._get(self._lib.ls_getadcconfig, c_uint16, "read full scale") & 0x80 else 2

    @full_scale.setter
    def full_scale(self, value: int) -> None:
        if _whole(value, "full_scale") not in (2, 4):
            raise ValueError(f"full_scale must be 2 or 4 (volts), not {value!r}")
        self._set(self._lib.ls_setadcconfig, 0x80 if value == 4 else 0, "set full scale")

    @_locked
    def save_settings(self) -> None:
        """Makes the camera keep its mode, exposure and ADC settings over power-off."""
        self._require_open("save settings")
        check(self._lib.ls_savesettings(COMMAND_TIMEOUT_MS), "save settings")

    # -- acquisition -----------------------------------------------------------

    @_locked
    def start(self) -> None:
        """Starts acquisition (after emptying the camera's FIFO and the
        library's, so only new frames are read). Nothing when it runs."""
        self._require_open("start acquisition")
        if not self._get_running():
            self._fresh_start("start acquisition")
            self._device.started = True

    @_locked
    def stop(self) -> None:
        """Stops acquisition."""
        self._require_open("stop acquisition")
        self._device.started = False
        check(self._lib.ls_setstate(0, COMMAND_TIMEOUT_MS), "stop acquisition")

    @property
    def running(self) -> bool:
        """True while the camera acquires (read from the camera)."""
        return self._get_running()

    @property
    @_locked
    def frame_rate(self) -> float:
        """Frames per second as the library measured them over the last second."""
        self._require_open("read frame rate")
        return self._lib.ls_getfps() / self._packet_bytes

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
                 sink: Callable[[np.ndarray], None] | None = None) -> None:
        """One acquisition of `count` frames, filled into `buffer` (shape
        (k, pixels)) k rows at a time; `sink` sees each filled block."""
        self._begin_consumer(operation)
        try:
            reader = FrameReader(self, timeout)
            failing = True
            try:
                reader.begin()
                done = 0
                while done < count:
                    block = buffer[:min(len(buffer), count - done)]
                    reader.fill(block)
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
        """One frame (shape (pixels,)) or, with `n`, `n` frames (shape (n, pixels)),
        uint16, in the order the camera took them.

        Starts the camera when it is stopped and stops it again afterwards;
        in one-shot mode triggers each frame. `timeout` is the longest wait
        for any one frame in seconds (default: 5 s plus twice the exposure);
        :class:`ornis64.TimeoutError` when it passes.
        """
        count = 1 if n is None else _frame_count(n)
        check_timeout(timeout)
        out = np.empty((count, self.pixels), dtype=np.uint16)
        self._acquire(out, count, timeout, "read")
        return out[0] if n is None else out

    def read_into(self, out: np.ndarray, *, timeout: float | None = None) -> np.ndarray:
        """Fills a caller's uint16 array of shape (k, pixels) (C-contiguous,
        writable) with the next k frames, allocating nothing. Returns `out`."""
        if not isinstance(out, np.ndarray) or out.dtype != np.uint16 or out.ndim != 2 \
                or out.shape[1] != self.pixels or out.shape[0] < 1 \
                or not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError(f"out must be a writable C-contiguous uint16 array of shape "
                             f"(k, {self.pixels}) with k >= 1")
        check_timeout(timeout)
        self._acquire(out, len(out), timeout, "read_into")
        return out

    def stream(self, seconds: float | None = None, n: int | None = None, *,
               timeout: float | None = None) -> Iterator[np.ndarray]:
        """Yields frames (uint16, shape (pixels,)) as they arrive: for
        `seconds`, or `n` frames, or until the loop ends when neither is given.

        The camera is started when it is stopped and stopped when the stream
        ends (also when the loop breaks). Each frame is a row of a freshly
        allocated block, so keeping it is safe.
        """
        if seconds is not None and n is not None:
            raise ValueError("give seconds or n, not both")
        if seconds is not None:
            if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) \
                    or not math.isfinite(seconds) or seconds <= 0:
                raise ValueError(f"seconds must be a number above 0, not {seconds!r}")
        remaining = None if n is None else _frame_count(n)
        check_timeout(timeout)
        self._require_open("stream")
        return self._stream(seconds, remaining, timeout)

    def _stream(self, seconds: float | None, remaining: int | None,
                timeout: float | None) -> Iterator[np.ndarray]:
        # The lock is held while frames are fetched, never while the caller's
        # loop body runs.
        self._begin_consumer("stream")
        try:
            with self._lock:
                reader = FrameReader(self, timeout)
            deadline = None if seconds is None else time.monotonic() + seconds
            last_loss_check = time.monotonic()
            failing = True
            try:
                with self._lock:
                    reader.begin()
                while remaining is None or remaining > 0:
                    block_frames = STREAM_BLOCK_FRAMES if remaining is None \
                        else min(STREAM_BLOCK_FRAMES, remaining)
                    block = np.empty((block_frames, self.pixels), dtype=np.uint16)
                    with self._lock:
                        # The loop body may have closed the camera meanwhile.
                        self._require_open("stream")
                        if time.monotonic() - last_loss_check >= LOSS_CHECK_S:
                            reader.check_loss()
                            last_loss_check = time.monotonic()
                        got = self._fill_some(reader, block, deadline)
                    for row in block[:got]:
                        yield row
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

    @staticmethod
    def _fill_some(reader: FrameReader, block: np.ndarray, deadline: float | None) -> int:
        """Fills the block with what is there, waiting only for the first frame,
        so that frames reach the loop as they come."""
        got = reader.fill(block[:1], deadline)
        if got and block.shape[0] > 1:
            held = reader.lib.ls_getpipe(None, 0) // reader.frame_bytes
            if held and reader.mode != MODE_ONESHOT:
                got += reader.fill(block[1:1 + held], deadline)
        return got

    def average(self, n: int, *, dark: np.ndarray | None = None,
                timeout: float | None = None) -> np.ndarray:
        """Mean of `n` frames as float64, shape (pixels,); with `dark` (a frame
        or an average of the same shape) it is subtracted."""
        count = _frame_count(n)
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

    # -- I2C -------------------------------------------------------------------

    @_locked
    def i2c_read(self, address: int, count: int) -> bytes:
        """Reads `count` (1..64) bytes from the I2C slave at the 8-bit address
        (0xA0 and 0xA1 name the same slave). :class:`ornis64.I2CError` when the
        bus reports anything but success."""
        address = _integer(address, "address", 0, 255)
        count = _integer(count, "count", 1, I2C_MAX_BYTES)
        self._require_open("I2C read")
        buffer = (c_uint8 * count)()
        valid, status = c_uint16(count), c_uint8(0)
        check(self._lib.ls_readi2c(address, buffer, byref(valid), byref(status),
                                   COMMAND_TIMEOUT_MS), f"I2C read at 0x{address:02X}")
        self._check_bus(status.value, f"I2C read at 0x{address:02X}")
        return bytes(buffer[:valid.value])

    @_locked
    def i2c_write(self, address: int, data: bytes | bytearray | memoryview | np.ndarray) -> None:
        """Writes 1..64 bytes to the I2C slave at the 8-bit address; `data` is
        any bytes-like object of single bytes (a numpy uint8 array too)."""
        address = _integer(address, "address", 0, 255)
        data = _bytes(data)
        if not 1 <= len(data) <= I2C_MAX_BYTES:
            raise ValueError(f"data must hold 1 to {I2C_MAX_BYTES} bytes, not {len(data)}")
        self._require_open("I2C write")
        buffer = (c_uint8 * len(data)).from_buffer_copy(data)
        status = c_uint8(0)
        check(self._lib.ls_writei2c(address, buffer, len(data), byref(status),
                                    COMMAND_TIMEOUT_MS), f"I2C write at 0x{address:02X}")
        self._check_bus(status.value, f"I2C write at 0x{address:02X}")

    def _check_bus(self, status: int, operation: str) -> None:
        if status != I2C_OK:
            name = (self._lib.ls_geti2cstring(status) or b"").decode()
            raise I2CError(status, operation, name=name)
