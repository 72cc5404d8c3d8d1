"""Tango device server for the ornis64 USB line camera.

One camera per server process: ``ornis64-tango INSTANCE`` serves the device
class :class:`Ornis64Camera`; the device property ``Serial`` chooses the camera.
"""

from .server import AcquisitionMode, Ornis64Camera, main

__all__ = ["AcquisitionMode", "Ornis64Camera", "main"]
__version__ = "1.1.0"
