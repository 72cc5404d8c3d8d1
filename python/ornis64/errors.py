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
LIBUSB_ERROR_NO_DEVICE = -4


class Ornis64Error(Exception):
    """A library call failed.

    ``code`` is the library's result code, ``name`` its text as
    ``ls_geterrorstring`` gives it (for example ``KT_ERR_NO_DEVICES_ATTACHED``),
    ``operation`` what the package was doing.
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


class CameraInUseError(RuntimeError):
    """Another Camera is open in this process.

    The library drives one camera per process, with one consumer thread at a
    time; use one process per camera.
    """


class I2CError(Ornis64Error):
    """An I2C exchange reached the camera but the bus reported a failure.

    ``code`` is the bus status byte and ``name`` its text (``I2C_NACK`` ...).
    """


class TimeoutError(builtins.TimeoutError):  # noqa: A001 - the package's own name on purpose
    """No frame arrived within the timeout.

    A subclass of the builtin :class:`TimeoutError`, so ``except TimeoutError``
    catches it either way.
    """


class DataLossWarning(UserWarning):
    """Frames were lost before they reached the package: the camera dropped
    frames because they were not collected in time. The frames returned are
    in order but not all consecutive. Given once per acquisition run (from a
    start of the camera to its stop), every time (not only once per line)."""


# Loss is to be seen each time it happens, not only the first time at a line.
warnings.filterwarnings("always", category=DataLossWarning, append=True)


def check(code: int, operation: str) -> None:
    """Raises :class:`Ornis64Error` for a failing result code."""
    if code != 0:
        raise Ornis64Error(code, operation)
