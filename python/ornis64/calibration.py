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
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass
from pathlib import Path

import numpy as np

_SERIAL_FOLDER = re.compile(r"[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}")


class CalibrationFileError(ValueError):
    """A calibration file that is there but cannot be used."""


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
        """Wavelength in nm of each of ``pixels`` pixels."""
        return np.polynomial.polynomial.polyval(np.arange(pixels, dtype=float), self.coefficients)


def folders() -> list[Path]:
    """Where calibrations are looked for, the user's folder first."""
    found = []
    xdg = os.environ.get("XDG_CONFIG_HOME", "")
    home = os.environ.get("HOME", "")
    if xdg.startswith("/"):
        found.append(Path(xdg) / "ornis64")
    elif home.startswith("/"):
        found.append(Path(home) / ".config" / "ornis64")
    found.append(Path("/etc/ornis64"))
    return found


def parse(text: str, path: str = "") -> Calibration:
    """The calibration in ``text``; raises `CalibrationFileError`."""
    fields: dict[str, str] = {}
    for line in text.splitlines():
        words = line.split("#", 1)[0].split(None, 1)
        if words:
            fields[words[0]] = words[1].strip() if len(words) > 1 else ""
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
