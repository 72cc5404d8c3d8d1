# SPDX-License-Identifier: LGPL-2.1-or-later
"""A run of frames as a NeXus/HDF5 file, written with h5py frame by frame.

The layout is the one the command-line tool writes::

    /entry                         NXentry (the file's default)
      start_time, end_time         ISO 8601
      data                         NXdata, signal "intensity"
        intensity                  uint16 [frames, pixels], a chunk per frame
        wavelength | pixel         the axis: nm with a calibration, else index
        sequence, time, time_ns, exposure_us    one per frame
      processed                    NXdata of one processed spectrum, if given
        saturated                  uint8 per pixel, 1 where it is not the light's
      instrument/detector          NXdetector: serial, sensor, versions, settings
        wavelength_calibration     the polynomial's coefficients, if calibrated

The file is written in single-writer mode (SWMR): a reader that opens it with
``h5py.File(path, "r", swmr=True)`` while it grows sees whole frames, flushed
a few times a second. Room on the disk is reserved ahead of the frames, so
that a full disk is met while the file is whole; the frames written before
stay readable and the room not used goes back at :meth:`NexusWriter.close`.

>>> from ornis64.nexus import NexusWriter, RunDescription
>>> with NexusWriter("run.h5", RunDescription(serial="VC000001", pixels=2048)) as out:
...     out.append(pixels, sequence=0, time_ns=time.time_ns(), exposure_us=10000)
"""

from __future__ import annotations

import ctypes
import datetime
import os
import time
from dataclasses import dataclass
from typing import Sequence

import h5py
import numpy as np

__all__ = ["NexusWriter", "RunDescription", "iso_time"]

TIME_CHARS = 30  # "2027-01-02T09:30:00.123456789Z"
# Room is reserved on the disk ahead of the frames, this many at a time, with
# a margin for the file's own bookkeeping.
RESERVED_FRAMES = 256
RESERVED_MARGIN = 1 << 20
# A reader following the file sees what was flushed: a few times a second.
FLUSH_S = 0.25
_PER_FRAME = ("intensity", "sequence", "time", "time_ns", "exposure_us")
_CALIBRATION_TEXT = "wavelength(p) = c0 + c1 p + c2 p^2 + ... in nm, p the pixel index from 0"
_SATURATED_TEXT = ("1 where the sample, the dark or the reference reached the ADC's full scale: "
                   "the value there is not the light's")
_STRING = h5py.string_dtype("utf-8")
_TIME = h5py.string_dtype("utf-8", TIME_CHARS)


def iso_time(time_ns: int) -> str:
    """A time as ISO 8601 text in UTC, to the nanosecond.

    Parameters
    ----------
    time_ns : int
        Nanoseconds since 1970 (UTC).

    Returns
    -------
    str
        For example "2027-01-02T09:30:00.123456789Z".
    """
    seconds, nanoseconds = divmod(int(time_ns), 1_000_000_000)
    moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return f"{moment:%Y-%m-%dT%H:%M:%S}.{nanoseconds:09d}Z"


@dataclass(frozen=True)
class RunDescription:
    """What a run's file says of the camera and its settings.

    Attributes
    ----------
    serial, product, sensor : str
        The camera's serial number, product text and sensor name.
    pixels : int
        Pixel values per frame.
    mcu1_version, mcu2_version, library_version : str
        Firmware versions and the library's, "major.minor".
    exposure_us, gain, offset : int
        The settings at the start.
    mode : str
        "oneshot", "trigger" or "free".
    calibration : sequence of float or None
        The wavelength polynomial's coefficients ``c0, c1, ...`` in nm; the
        axis is then the wavelength, else the pixel index.
    start_time : str
        ISO 8601 (the current time when empty).
    """

    serial: str = ""
    pixels: int = 0
    product: str = ""
    sensor: str = ""
    mcu1_version: str = ""
    mcu2_version: str = ""
    library_version: str = ""
    exposure_us: int = 0
    gain: int = 0
    offset: int = 0
    mode: str = ""
    calibration: Sequence[float] | None = None
    start_time: str = ""


def _hdf5_function(name: str):
    """A function of the HDF5 library h5py uses, or None when it cannot be reached."""
    try:
        function = getattr(ctypes.CDLL(h5py.h5f.__file__), name)
    except (OSError, AttributeError):
        return None
    function.restype = ctypes.c_int
    function.argtypes = [ctypes.c_int64, ctypes.POINTER(ctypes.c_uint64)]
    return function


_GET_EOA = _hdf5_function("H5Fget_eoa")


def _end_of_data(file: h5py.File) -> int | None:
    """Where the library's data in the file end (its end of allocation), or
    None when that cannot be asked."""
    end = ctypes.c_uint64(0)
    if _GET_EOA is None or _GET_EOA(file.id.id, ctypes.byref(end)) < 0:
        return None
    return end.value


def _strings(values: Sequence[str]) -> np.ndarray:
    return np.array(list(values), dtype=_STRING)


def _fixed_time(text: str) -> bytes:
    return text.encode("utf-8")[:TIME_CHARS].ljust(TIME_CHARS, b"\0")


class NexusWriter:
    """Writes a run of frames to a new NeXus file.

    An existing file of that name is replaced.

    Parameters
    ----------
    path : str or os.PathLike
        The file.
    run : RunDescription
        The camera and its settings; ``run.pixels`` is the length of every frame.
    processed : (str, str), optional
        The name and units of a processed spectrum (``("absorbance", "AU")``)
        that :meth:`set_processed` gives before the file is closed; NaN until
        then.

    Attributes
    ----------
    path : str
        The file.

    Raises
    ------
    ValueError
        ``run.pixels`` is not above 0, or the processed spectrum's name is
        empty or taken.
    OSError
        The file cannot be created.

    Notes
    -----
    Use it in a ``with`` block or call :meth:`close`: until then the file is
    in single-writer mode, which readers of older HDF5 versions cannot open.
    Every group and dataset is made at the start and the file stays in that
    mode to its close, so that readers following it never stop the close.
    """

    def __init__(self, path: str | os.PathLike, run: RunDescription,
                 processed: tuple[str, str] | None = None) -> None:
        if int(run.pixels) <= 0:
            raise ValueError("a run needs pixels above 0")
        self._axis = "wavelength" if run.calibration is not None else "pixel"
        if processed is not None and (not processed[0] or processed[0] in ("intensity", self._axis)):
            raise ValueError(f"a processed spectrum needs a name of its own, not {processed[0]!r}")
        self.path = os.fspath(path)
        self._pixels = int(run.pixels)
        self._frames = 0
        self._reserved = 0
        self._processed: np.ndarray | None = None
        self._saturated: np.ndarray | None = None
        self._closed = False
        self._flushed = time.monotonic()
        self._file = h5py.File(self.path, "w", libver="latest")
        try:
            self._build(run)
            self._spectrum = None if processed is None else self._processed_group(*processed)
            self._file.swmr_mode = True
        except BaseException:
            self._file.close()
            raise
        self._rows = {name: self._file["entry/data/" + name] for name in _PER_FRAME}

    def _build(self, run: RunDescription) -> None:
        f = self._file
        start = run.start_time or iso_time(time.time_ns())
        f.attrs.update({"default": "entry", "creator": "ornis64", "file_time": start})
        entry = self._group(f, "entry", "NXentry")
        entry.attrs["default"] = "data"
        entry["start_time"] = start
        entry.create_dataset("end_time", shape=(), dtype=_TIME)

        data = self._group(entry, "data", "NXdata")
        data.attrs["signal"] = "intensity"
        data.attrs.create("axes", _strings([".", self._axis]))
        data.attrs.create(self._axis + "_indices", _strings(["1"]))
        pixels = self._pixels
        intensity = data.create_dataset("intensity", shape=(0, pixels), maxshape=(None, pixels),
                                        chunks=(1, pixels), dtype="<u2")
        intensity.attrs.update({"units": "counts", "interpretation": "spectrum"})
        if run.calibration is not None:
            nm = np.polynomial.polynomial.polyval(np.arange(pixels, dtype=float),
                                                  np.asarray(run.calibration, dtype=float))
            data.create_dataset("wavelength", data=nm, dtype="<f8").attrs["units"] = "nm"
        data.create_dataset("pixel", data=np.arange(pixels), dtype="<i4")
        for name, dtype, units in (("sequence", "<u8", None), ("time", _TIME, None),
                                   ("time_ns", "<i8", "ns"), ("exposure_us", "<u4", "us")):
            row = data.create_dataset(name, shape=(0,), maxshape=(None,), chunks=(1024,), dtype=dtype)
            if units:
                row.attrs["units"] = units

        detector = self._group(self._group(entry, "instrument", "NXinstrument"), "detector",
                               "NXdetector")
        for name, value in (("serial_number", run.serial), ("description", run.product),
                            ("sensor", run.sensor)):
            detector[name] = value
        detector.create_dataset("pixels", data=pixels, dtype="<i4")
        for name, value in (("mcu1_version", run.mcu1_version), ("mcu2_version", run.mcu2_version),
                            ("library_version", run.library_version)):
            detector[name] = value
        detector.create_dataset("exposure_us", data=run.exposure_us, dtype="<u4").attrs["units"] = "us"
        detector.create_dataset("gain", data=run.gain, dtype="<i4")
        detector.create_dataset("offset", data=run.offset, dtype="<i4")
        detector["mode"] = run.mode
        if run.calibration is not None:
            coefficients = detector.create_dataset("wavelength_calibration",
                                                   data=np.asarray(run.calibration, dtype=float))
            coefficients.attrs.update({"units": "nm", "description": _CALIBRATION_TEXT})

    def _processed_group(self, name: str, units: str) -> h5py.Dataset:
        group = self._group(self._file["entry"], "processed", "NXdata")
        group.attrs["signal"] = name
        group.attrs.create("axes", _strings([self._axis]))
        group[self._axis] = self._file["entry/data/" + self._axis]
        spectrum = group.create_dataset(name, shape=(self._pixels,), dtype="<f8", fillvalue=np.nan)
        spectrum.attrs["units"] = units
        mask = group.create_dataset("saturated", shape=(self._pixels,), dtype="u1", fillvalue=0)
        mask.attrs["description"] = _SATURATED_TEXT
        return spectrum

    @staticmethod
    def _group(parent: h5py.Group, name: str, nx_class: str) -> h5py.Group:
        group = parent.create_group(name)
        group.attrs["NX_class"] = nx_class
        return group

    @property
    def frames(self) -> int:
        """Frames written whole."""
        return self._frames

    @property
    def closed(self) -> bool:
        """True once :meth:`close` was called."""
        return self._closed

    def _reserve_room(self) -> None:
        """Makes sure the disk holds room for the next frames before HDF5
        writes them: a full disk is met here, where the file is whole, and
        never half-way through the library's own writes."""
        frame_bytes = self._pixels * 2 + 8 + TIME_CHARS + 8 + 4
        end = _end_of_data(self._file)
        if end is None:
            end = os.path.getsize(self.path)
        size = end + RESERVED_FRAMES * frame_bytes * 11 // 10 + RESERVED_MARGIN
        fd = os.open(self.path, os.O_WRONLY | os.O_CLOEXEC)
        try:
            os.posix_fallocate(fd, 0, size)
        finally:
            os.close(fd)

    def append(self, pixels: np.ndarray, sequence: int, time_ns: int, exposure_us: int) -> None:
        """Appends one frame and its record.

        Parameters
        ----------
        pixels : numpy.ndarray
            The frame, shape (pixels,) of the run.
        sequence : int
            Its sequence number.
        time_ns : int
            When it was taken, in ns since 1970 (UTC).
        exposure_us : int
            The integration time it was taken with.

        Raises
        ------
        ValueError
            The frame does not have the run's pixels, or the file is closed.
        OSError
            It could not be written (a full disk); the frames before it stay
            in the file, which :meth:`close` leaves readable.
        """
        if self._closed:
            raise ValueError(f"'{self.path}' is closed")
        pixels = np.asarray(pixels)
        if pixels.shape != (self._pixels,):
            raise ValueError(f"a frame of shape {pixels.shape} in a file of {self._pixels} pixels")
        if self._frames == self._reserved:
            self._reserve_room()
            self._reserved += RESERVED_FRAMES
        k = self._frames
        for name, value in (("intensity", pixels), ("sequence", sequence),
                            ("time", _fixed_time(iso_time(time_ns))), ("time_ns", time_ns),
                            ("exposure_us", exposure_us)):
            row = self._rows[name]
            row.resize(k + 1, axis=0)
            row[k] = value
        self._frames = k + 1
        now = time.monotonic()
        if now - self._flushed > FLUSH_S:
            self._flushed = now
            self._file.flush()

    def set_processed(self, values: np.ndarray, saturated: np.ndarray | None = None) -> None:
        """Gives the processed spectrum named at the start.

        It is written at :meth:`close` in ``entry/processed``.

        Parameters
        ----------
        values : numpy.ndarray
            The spectrum (e.g. the absorbance of the run's mean), one value per
            pixel.
        saturated : numpy.ndarray, optional
            True for each pixel whose value is not the light's (the sample, the
            dark or the reference reached full scale), written as
            ``entry/processed/saturated``; None: no pixel is.

        Raises
        ------
        ValueError
            No processed spectrum was named, the file is closed, or `values` does
            not have the run's pixels.
        """
        values = np.asarray(values, dtype=float)
        mask = None if saturated is None else np.asarray(saturated, dtype=bool)
        if (self._closed or self._spectrum is None or values.shape != (self._pixels,)
                or (mask is not None and mask.shape != (self._pixels,))):
            raise ValueError("a processed spectrum is one of the file's pixels, named when "
                             "the file was made, before it is closed")
        self._processed = values
        self._saturated = mask

    def close(self, end_time: str | None = None) -> None:
        """Writes the end time and the processed spectrum, and closes the file.

        A frame that failed half-way is cut off. Safe to call more than once.

        Parameters
        ----------
        end_time : str, optional
            ISO 8601; the current time when None.

        Raises
        ------
        OSError
            The file could not be completed; what was flushed stays readable.
        """
        if self._closed:
            return
        self._closed = True
        end_time = end_time or iso_time(time.time_ns())
        try:
            for row in self._rows.values():
                row.resize(self._frames, axis=0)
            self._file["entry/end_time"][()] = _fixed_time(end_time)
            if self._processed is not None:
                self._spectrum[...] = self._processed
            if self._saturated is not None:
                self._spectrum.parent["saturated"][...] = self._saturated.astype(np.uint8)
        finally:
            self._rows.clear()
            self._spectrum = None
            self._file.close()
        # The room reserved and not used goes back to the disk.
        with h5py.File(self.path, "r") as f:
            end = _end_of_data(f)
        if end is not None and end < os.path.getsize(self.path):
            os.truncate(self.path, end)

    def __enter__(self) -> "NexusWriter":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
