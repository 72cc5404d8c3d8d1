# SPDX-License-Identifier: LGPL-2.1-or-later
"""Exceptions raised by the package."""

from __future__ import annotations

import builtins
import warnings

from . import _library

# Result codes the package refers to by name.
KT_ERR_NO_DEVICES_ATTACHED = -10001
KT_ERR_SERIAL_NUM_NOT_FOUND = -10003
KT_ERR_USB_INVALID_HANDLE = -10004
KT_ERR_GET_INVALID_FORMAT = -10056
KT_ERR_DEVICE_IN_USE = -10301
KT_ERR_NOT_STARTED = -10303
LIBUSB_ERROR_ACCESS = -3
LIBUSB_ERROR_NO_DEVICE = -4
LIBUSB_ERROR_BUSY = -6
LIBUSB_ERROR_TIMEOUT = -7


class Ornis64Error(Exception):
    """A library call failed.

    Attributes
    ----------
    code : int
        The library's result code.
    name : str
        Its text as ``ls_geterrorstring`` gives it (for example
        ``KT_ERR_NO_DEVICES_ATTACHED``).
    operation : str
        What the package was doing.
    """

    def __init__(self, code: int, operation: str, name: str | None = None,
                 detail: str = "") -> None:
        self.code = code
        self.name = name if name is not None else _library.text(code)
        self.operation = operation
        message = f"{operation}: {self.name} ({code})"
        if detail:
            message += f"; {detail}"
        super().__init__(message)


class CameraClosedError(Ornis64Error):
    """The camera object was used after it was closed."""

    def __init__(self, operation: str) -> None:
        super().__init__(KT_ERR_USB_INVALID_HANDLE, operation, name="camera is closed")


class CameraInUseError(Ornis64Error, RuntimeError):
    """The camera is already open in this process.

    Through another :class:`ornis64.Camera`, or through the library's ``ls_``
    functions. ``code`` is ``KT_ERR_DEVICE_IN_USE``. Other cameras may be
    opened at the same time, one ``Camera`` each.
    """


class I2CError(Ornis64Error):
    """An I2C exchange reached the camera but the bus reported a failure.

    Attributes
    ----------
    code : int
        The bus status byte.
    name : str
        Its text (``I2C_NACK`` ...).
    """


class TimeoutError(builtins.TimeoutError):  # noqa: A001 - the package's own name on purpose
    """No frame arrived within the timeout.

    A subclass of the builtin :class:`TimeoutError`, so ``except TimeoutError``
    catches it either way.
    """


class RecordingError(OSError):
    """A recording could not be written on (a full disk, a file too large).

    The recording was stopped and its file closed, readable with the frames
    written before.

    Attributes
    ----------
    path : str
        The file.
    frames : int
        The frames in it.
    errno : int
        The failure's error number.
    strerror : str
        Its text.
    """

    def __init__(self, path: str, frames: int, failure: OSError) -> None:
        super().__init__(failure.errno, failure.strerror or str(failure))
        self.path = path
        self.frames = frames
        self.message = (f"cannot write to '{path}': {self.strerror}; the file was closed "
                        f"and holds the {frames} frames written before")

    def __str__(self) -> str:
        return self.message


class DataLossWarning(UserWarning):
    """Frames were lost before they reached the caller.

    The camera dropped frames it could not hold, the library dropped
    transfers (short, overflowing or failed), or the library's buffer was
    full. The text gives the numbers, from the library's frame records and
    counters. The frames returned are whole and in order but not all
    consecutive (the frame after a gap has :attr:`ornis64.Frame.loss_before`
    set). Shown every time, not only once per line.
    """


# Loss is to be seen each time it happens, not only the first time at a line.
warnings.filterwarnings("always", category=DataLossWarning, append=True)


UNPLUGGED = "the camera was unplugged; close this Camera and open it again when the camera is back"


def check(code: int, operation: str) -> None:
    """Raises :class:`Ornis64Error` for a failing result code of `operation`."""
    if code != 0:
        raise error(code, operation)


def error(code: int, operation: str) -> Ornis64Error:
    """The exception for a failing result code of `operation`, with a remedy where there is one."""
    if code == LIBUSB_ERROR_NO_DEVICE:
        return Ornis64Error(code, operation, detail=UNPLUGGED)
    if code == KT_ERR_DEVICE_IN_USE:
        return CameraInUseError(code, operation, detail="this process has it open already; "
                                "use that Camera, or close it first")
    return Ornis64Error(code, operation)
