"""Tango device server for the ornis64 USB line camera.

``ornis64-tango INSTANCE`` serves the device class :class:`Ornis64Camera`,
one device per camera and any number of them in one process; the device
property ``SerialNumber`` chooses the camera.
"""

from .server import AcquisitionMode, Ornis64Camera, main

__all__ = ["AcquisitionMode", "Ornis64Camera", "main"]
__version__ = "1.1.0"
