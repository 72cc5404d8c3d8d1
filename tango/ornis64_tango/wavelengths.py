"""The wavelength of each pixel, from the camera's calibration file.

The file is read at each request, so that a calibration made or replaced
while the server runs is taken without a restart (it is a few lines).
"""

from __future__ import annotations

import numpy as np

from ornis64 import calibration

HOW_TO_CALIBRATE = "ornis64 calibrate --lamp fluorescent --save"


class NoCalibrationError(RuntimeError):
    """The camera has no calibration file."""


class BadCalibrationError(RuntimeError):
    """The camera's calibration file is there but cannot be used."""


def wavelengths(serial: str, pixels: int) -> np.ndarray:
    """Wavelength in nm of each pixel of the camera `serial`."""
    try:
        found = calibration.load(serial)
    except calibration.CalibrationFileError as error:
        raise BadCalibrationError(f"the calibration of camera {serial} cannot be used: {error}") from None
    except OSError as error:
        raise BadCalibrationError(f"the calibration of camera {serial} cannot be read: {error}") from None
    if found is None:
        places = " or ".join(str(folder / serial / "calibration.txt") for folder in calibration.folders())
        raise NoCalibrationError(f"There is no wavelength calibration for camera {serial} (none in "
                                 f"{places}); make one with: {HOW_TO_CALIBRATE}")
    return found.wavelengths(pixels)
