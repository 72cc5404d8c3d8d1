# SPDX-License-Identifier: LGPL-2.1-or-later
"""A camera's wavelength calibration, as the tool and the window program keep it.

The file is ``$XDG_CONFIG_HOME/ornis64/SERIAL/calibration.txt`` (with
``~/.config`` when ``XDG_CONFIG_HOME`` is unset), else
``/etc/ornis64/SERIAL/calibration.txt``: "key value..." lines, ``#`` starts a
comment, unknown keys are ignored::

    serial VC000001
    coefficients 350.1220703125 0.244140625
    rms_nm 0.012

The wavelength of pixel ``p`` (from 0) is ``c0 + c1 p + c2 p**2 + ...`` nm.

Beside it are the camera's dark and reference frames, one file for each set
of settings, ``dark-10000us-g0-o0.txt`` and ``reference-10000us-g0-o0.txt``
(exposure in µs, gain and offset codes), with lines of the same kind::

    serial VC000001
    exposure_us 10000
    gain 0
    offset 0
    frames 20
    created 2027-01-02T09:31:00Z
    values 1234.5 1236.0 ...

Reading looks in the user's folder first, then in the system's; writing
goes to the user's folder only.
"""

from __future__ import annotations

import datetime
import os
import re
import secrets
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from ._warn import warn

_SERIAL_FOLDER = re.compile(r"[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}")


FRAME_KINDS = ("dark", "reference")
_FRAME_FILE = re.compile(r"(dark|reference)-(\d+)us-g(-?\d+)-o(-?\d+)\.txt")


class CalibrationFileError(ValueError):
    """A calibration file that is there but cannot be used."""


class FrameSettingsWarning(UserWarning):
    """No stored dark or reference frame of the settings in effect.

    A dark or reference frame was asked for, and the camera has stored ones,
    but none taken with the settings in effect: none is used.
    """


@dataclass(frozen=True)
class Calibration:
    """A pixel -> wavelength polynomial.

    Attributes
    ----------
    serial : str
        The camera's serial number.
    coefficients : tuple of float
        ``c0, c1, ...`` in nm.
    rms_nm : float or None
        RMS residual of the fit that made it, when known.
    path : str
        The file it was read from.
    """

    serial: str
    coefficients: tuple[float, ...]
    rms_nm: float | None = None
    path: str = ""

    def wavelengths(self, pixels: int) -> np.ndarray:
        """The wavelength in nm of each pixel.

        Parameters
        ----------
        pixels : int
            How many pixels, from pixel 0.

        Returns
        -------
        numpy.ndarray
            float64, shape (pixels,).
        """
        return np.polynomial.polynomial.polyval(np.arange(pixels, dtype=float), self.coefficients)


@dataclass(frozen=True)
class FrameSettings:
    """The settings a stored frame is taken and used with.

    Attributes
    ----------
    exposure_us : int
        Integration time in µs.
    gain, offset : int
        Gain code and offset steps, as :attr:`ornis64.Camera.gain` and
        :attr:`ornis64.Camera.offset` give them.
    """

    exposure_us: int
    gain: int
    offset: int

    def __str__(self) -> str:
        return f"exposure {self.exposure_us} us, gain {self.gain}, offset {self.offset}"

    def file_name(self, kind: str) -> str:
        """The name of the file of a frame of `kind` taken with these settings.

        Parameters
        ----------
        kind : {"dark", "reference"}
            The kind of frame.

        Returns
        -------
        str
            For example "dark-10000us-g0-o0.txt".

        Raises
        ------
        ValueError
            `kind` is neither.
        """
        return f"{_kind(kind)}-{self.exposure_us}us-g{self.gain}-o{self.offset}.txt"


@dataclass(frozen=True)
class StoredFrame:
    """A dark or reference frame as it is stored.

    Attributes
    ----------
    serial : str
        The camera's serial number.
    settings : FrameSettings
        The settings it was taken with.
    frames : int
        How many frames were averaged (0 when not known).
    created : str
        When it was taken, ISO 8601 in UTC ("" when not known).
    values : numpy.ndarray
        The mean frame, float64, one value per pixel.
    path : str
        The file it was read from or written to.
    """

    serial: str
    settings: FrameSettings
    frames: int
    created: str
    values: np.ndarray
    path: str = ""


def folders() -> list[Path]:
    """Where calibrations are looked for, the user's folder first.

    Returns
    -------
    list of pathlib.Path
        The user's folder (when ``XDG_CONFIG_HOME`` or ``HOME`` gives one) and
        ``/etc/ornis64``.
    """
    found = []
    xdg = os.environ.get("XDG_CONFIG_HOME", "")
    home = os.environ.get("HOME", "")
    if xdg.startswith("/"):
        found.append(Path(xdg) / "ornis64")
    elif home.startswith("/"):
        found.append(Path(home) / ".config" / "ornis64")
    found.append(Path("/etc/ornis64"))
    return found


def _fields(text: str) -> dict[str, str]:
    """The text's "key value..." lines; a key seen twice keeps its last value."""
    fields: dict[str, str] = {}
    for line in text.splitlines():
        words = line.split("#", 1)[0].split(None, 1)
        if words:
            fields[words[0]] = words[1].strip() if len(words) > 1 else ""
    return fields


def parse(text: str, path: str = "") -> Calibration:
    """The calibration in a calibration file's text.

    Parameters
    ----------
    text : str
        The file's text.
    path : str, optional
        The file it was read from, named in errors.

    Returns
    -------
    Calibration

    Raises
    ------
    CalibrationFileError
        The text holds no serial number or no valid coefficients.
    """
    fields = _fields(text)
    where = f"'{path}': " if path else ""
    serial = fields.get("serial", "")
    if not serial:
        raise CalibrationFileError(f"{where}no serial number")
    try:
        coefficients = tuple(float(v) for v in fields.get("coefficients", "").split())
    except ValueError:
        coefficients = ()
    if not 2 <= len(coefficients) <= 6 or not all(np.isfinite(coefficients)):
        raise CalibrationFileError(f"{where}'coefficients' must be 2 to 6 numbers (c0 c1 ... in nm)")
    try:
        rms = float(fields["rms_nm"]) if "rms_nm" in fields else None
    except ValueError:
        rms = None
    return Calibration(serial=serial, coefficients=coefficients, rms_nm=rms, path=path)


def load(serial: str) -> Calibration | None:
    """The camera's calibration, or None when it has none.

    Parameters
    ----------
    serial : str
        The serial number of the camera, which names its folder.

    Returns
    -------
    Calibration or None

    Raises
    ------
    CalibrationFileError
        When the file found cannot be used, or is another camera's.
    """
    if not _SERIAL_FOLDER.fullmatch(serial):
        return None
    for folder in folders():
        path = folder / serial / "calibration.txt"
        try:
            text = path.read_text(encoding="utf-8")
        except (FileNotFoundError, NotADirectoryError):
            continue
        calibration = parse(text, str(path))
        if calibration.serial != serial:
            raise CalibrationFileError(
                f"'{path}' is for the serial number '{calibration.serial}'")
        return calibration
    return None


def utc_now() -> str:
    """The current time as ISO 8601 in UTC, "2027-01-02T09:30:00Z"."""
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def _kind(kind: str) -> str:
    if kind not in FRAME_KINDS:
        raise ValueError(f"kind must be 'dark' or 'reference', not {kind!r}")
    return kind


def serial_folder_problem(serial: str) -> str:
    """Why a serial number cannot name a folder.

    Parameters
    ----------
    serial : str
        The serial number to check.

    Returns
    -------
    str
        "" when `serial` can name a folder (letters, digits, '.', '_' and '-',
        not starting with '.', at most 64 characters); else why not.
    """
    if not serial:
        return "the camera has no serial number"
    if not _SERIAL_FOLDER.fullmatch(serial):
        return f"the serial number '{serial}' cannot name a folder"
    return ""


def user_folder(serial: str) -> Path:
    """The user's folder of the camera's files.

    Parameters
    ----------
    serial : str
        The camera's serial number.

    Returns
    -------
    pathlib.Path
        The folder under the user's configuration folder named for `serial`
        (which may not exist yet).

    Raises
    ------
    ValueError
        The serial number cannot name a folder, or there is no user's folder.
    """
    problem = serial_folder_problem(serial)
    if problem:
        raise ValueError(problem)
    found = folders()
    if len(found) < 2:
        raise ValueError("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set")
    return found[0] / serial


def _whole(text: str | None) -> int | None:
    try:
        return int(text) if text is not None and re.fullmatch(r"[+-]?\d+", text) else None
    except ValueError:
        return None


def format_frame(frame: StoredFrame) -> str:
    """The text of a stored frame's file.

    Parameters
    ----------
    frame : StoredFrame

    Returns
    -------
    str
    """
    lines = ["# ornis64 frame averaged for corrections", f"serial {frame.serial}",
             f"exposure_us {frame.settings.exposure_us}", f"gain {frame.settings.gain}",
             f"offset {frame.settings.offset}", f"frames {frame.frames}"]
    if frame.created:
        lines.append(f"created {frame.created}")
    lines.append(" ".join(["values"] + [repr(float(v)) for v in frame.values]))
    return "\n".join(lines) + "\n"


def parse_frame(text: str, path: str = "") -> StoredFrame:
    """The stored frame in a frame file's text.

    Parameters
    ----------
    text, path : str
        As :func:`parse` takes them.

    Returns
    -------
    StoredFrame

    Raises
    ------
    CalibrationFileError
        The text lacks the serial number or a setting, or its values are not
        one number per pixel.
    """
    fields = _fields(text)
    where = f"'{path}': " if path else ""
    exposure, gain, offset = (_whole(fields.get(k)) for k in ("exposure_us", "gain", "offset"))
    serial = fields.get("serial", "")
    if not serial or exposure is None or gain is None or offset is None or exposure < 0:
        raise CalibrationFileError(f"{where}needs serial, exposure_us, gain and offset")
    try:
        values = np.array([float(v) for v in fields.get("values", "").split()])
    except ValueError:
        values = np.array([])
    if not len(values) or not np.isfinite(values).all():
        raise CalibrationFileError(f"{where}'values' must be one number per pixel")
    return StoredFrame(serial=serial, settings=FrameSettings(exposure, gain, offset),
                       frames=_whole(fields.get("frames")) or 0, created=fields.get("created", ""),
                       values=values, path=path)


def save_frame(kind: str, frame: StoredFrame) -> StoredFrame:
    """Writes a dark or reference frame to the user's folder, beside the calibration.

    A new file is renamed into place, so that a reader never sees half a file
    and a failed write leaves the old one.

    Parameters
    ----------
    kind : {"dark", "reference"}
        The kind of frame.
    frame : StoredFrame
        The frame, its camera and its settings.

    Returns
    -------
    StoredFrame
        `frame` with the path it was written to.

    Raises
    ------
    ValueError
        The serial number cannot name a folder, or there is no user's folder.
    OSError
        The file could not be written.
    """
    folder = user_folder(frame.serial)
    path = folder / frame.settings.file_name(kind)
    folder.mkdir(parents=True, exist_ok=True)
    partial = folder / f".{path.name}.{secrets.token_hex(4)}.partial"
    data = format_frame(frame).encode("utf-8")
    try:
        fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(partial, path)
    except BaseException:
        partial.unlink(missing_ok=True)
        raise
    return StoredFrame(serial=frame.serial, settings=frame.settings, frames=frame.frames,
                       created=frame.created, values=frame.values, path=str(path))


def stored_settings(kind: str, serial: str) -> list[FrameSettings]:
    """The settings of every stored frame of `kind` of the camera.

    Parameters
    ----------
    kind : {"dark", "reference"}
        The kind of the frames looked for.
    serial : str
        The serial number of the camera whose folders are looked in.

    Returns
    -------
    list of FrameSettings
        The user's before the system's, each once.
    """
    _kind(kind)
    found: list[FrameSettings] = []
    if serial_folder_problem(serial):
        return found
    for folder in folders():
        try:
            names = sorted(os.listdir(folder / serial))
        except OSError:
            continue
        for name in names:
            match = _FRAME_FILE.fullmatch(name)
            if match and match[1] == kind:
                settings = FrameSettings(int(match[2]), int(match[3]), int(match[4]))
                if settings not in found:
                    found.append(settings)
    return found


def load_frame(kind: str, serial: str, settings: FrameSettings) -> StoredFrame | None:
    """The camera's stored frame of `kind` taken with `settings`, or None.

    Parameters
    ----------
    kind, serial : str
        As :func:`stored_settings` takes them.
    settings : FrameSettings
        The settings the frame was taken with.

    Returns
    -------
    StoredFrame or None

    Raises
    ------
    CalibrationFileError
        When the file found cannot be used, or is another camera's, or its
        settings differ from its name.
    """
    name = settings.file_name(kind)
    if serial_folder_problem(serial):
        return None
    for folder in folders():
        path = folder / serial / name
        try:
            text = path.read_text(encoding="utf-8")
        except (FileNotFoundError, NotADirectoryError):
            continue
        frame = parse_frame(text, str(path))
        if frame.serial != serial:
            raise CalibrationFileError(f"'{path}' is for the serial number '{frame.serial}'")
        if frame.settings != settings:
            raise CalibrationFileError(f"'{path}': its settings differ from its name")
        return frame
    return None


def frame_for(kind: str, serial: str, settings: FrameSettings, pixels: int) -> StoredFrame | None:
    """The stored frame of `kind` for these settings and pixels, or None.

    A :class:`FrameSettingsWarning` names the settings in effect and those
    stored when frames of other settings only are there.

    Parameters
    ----------
    kind, serial : str
        As :func:`stored_settings` takes them.
    settings : FrameSettings
        The settings in effect.
    pixels : int
        The camera's pixels per frame.

    Returns
    -------
    StoredFrame or None

    Raises
    ------
    CalibrationFileError
        When the file found cannot be used, or holds another number of pixels.
    """
    frame = load_frame(kind, serial, settings)
    if frame is not None:
        if len(frame.values) != pixels:
            raise CalibrationFileError(
                f"'{frame.path}' holds {len(frame.values)} values for a camera of {pixels} pixels")
        return frame
    others = stored_settings(kind, serial)
    if others:
        warn(f"no {kind} frame of camera {serial} for {settings}: stored ones are for "
             f"{'; '.join(map(str, others))}; none is used (take one at these settings)",
             FrameSettingsWarning)
    return None
