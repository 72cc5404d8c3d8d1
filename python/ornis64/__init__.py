# SPDX-License-Identifier: LGPL-2.1-or-later
"""The ornis64 USB line camera from Python, with frames as numpy arrays.

>>> import ornis64
>>> ornis64.cameras()
>>> with ornis64.Camera() as cam:
...     cam.exposure_us = 5000
...     spectrum = cam.average(20)

The package drives the camera through libornis64 (ctypes). The library holds
one open camera per process and takes its calls from one thread at a time;
the package enforces both (calls from several threads take turns).
"""

from .camera import Camera, gain_volts_per_volt, offset_millivolts
from .errors import (CameraClosedError, CameraInUseError, DataLossWarning, I2CError,
                     Ornis64Error, TimeoutError)
from .info import CameraDetails, CameraInfo
from .listing import cameras, library_version
from ._library import LibraryNotFoundError

__all__ = [
    "Camera", "CameraClosedError", "CameraDetails", "CameraInUseError", "CameraInfo",
    "DataLossWarning", "I2CError", "LibraryNotFoundError", "Ornis64Error", "TimeoutError",
    "cameras", "gain_volts_per_volt", "library_version", "offset_millivolts",
]
__version__ = "1.1.0"
