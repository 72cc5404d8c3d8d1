# SPDX-License-Identifier: LGPL-2.1-or-later
"""The ornis64 USB line camera from Python, with frames as numpy arrays.

>>> import ornis64
>>> ornis64.cameras()
>>> with ornis64.Camera() as cam:
...     cam.exposure_us = 5000
...     spectrum = cam.average(20)

The package drives the cameras through libornis64's camera API (ctypes):
any number of cameras may be open at once, one ``Camera`` each, each usable
from its own thread. Frames come with the library's records
(:meth:`Camera.read_frame`, ``Camera.stream(records=True)``), loss is told
from the library's counters (:class:`DataLossWarning`, ``Camera.stream_stats``),
and :func:`watch` / :func:`on_hotplug` report cameras arriving and leaving.

Spectra: ``Camera.wavelengths`` from the camera's calibration
(:mod:`ornis64.calibration`), dark and reference frames kept per settings
(``Camera.take_dark``, ``Camera.dark``), the corrections of
:mod:`ornis64.spectra`, and runs recorded to NeXus/HDF5 files with h5py
(``Camera.record``, :mod:`ornis64.nexus`).
"""

import sys as _sys

from . import calibration, corrections

# The corrections are the package's `ornis64.spectra`: dark_subtract,
# transmittance and absorbance on numpy arrays.
spectra = corrections
_sys.modules[__name__ + ".spectra"] = corrections

from ._hotplug import EventStream, Subscription, on_hotplug, watch
from ._values import gain_volts_per_volt, offset_millivolts
from .camera import Camera
from .errors import (CameraClosedError, CameraInUseError, DataLossWarning, I2CError,
                     Ornis64Error, RecordingError, TimeoutError)
from .info import CameraDetails, CameraInfo
from .listing import cameras, library_version
from ._library import LibraryNotFoundError
from .calibration import Calibration, CalibrationFileError, FrameSettings, FrameSettingsWarning
from .records import Frame, Recording, StreamStats

__all__ = [
    "Calibration", "CalibrationFileError", "Camera", "CameraClosedError", "CameraDetails",
    "CameraInUseError", "CameraInfo", "DataLossWarning", "EventStream", "Frame",
    "FrameSettings", "FrameSettingsWarning", "I2CError", "LibraryNotFoundError",
    "Ornis64Error", "Recording", "RecordingError", "StreamStats", "Subscription",
    "TimeoutError", "calibration", "cameras", "gain_volts_per_volt", "library_version",
    "offset_millivolts", "on_hotplug", "spectra", "watch",
]
__version__ = "1.2.0"
