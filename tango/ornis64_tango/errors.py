"""Every failure reaches a Tango client as a DevFailed with a clear reason and
text (the library's name for the error where there is one), never as a
Python traceback."""

from __future__ import annotations

import builtins
import functools
import traceback
from typing import Any, Callable, TypeVar

import tango

import ornis64

from .claims import CameraTakenError
from .client_view import NotAllowedError
from .job_queue import CameraBusyError
from .wavelengths import BadCalibrationError, NoCalibrationError

# Refusals a client is told about, without a traceback in the server's log.
EXPECTED = (ornis64.Ornis64Error, NotAllowedError, CameraBusyError, CameraTakenError,
            ornis64.CameraInUseError, builtins.TimeoutError, ValueError, TypeError,
            NoCalibrationError, BadCalibrationError)

F = TypeVar("F", bound=Callable[..., Any])


def raise_dev_failed(error: BaseException, origin: str) -> None:
    """Throws the DevFailed that describes `error`."""
    if isinstance(error, ornis64.Ornis64Error):
        reason, text = error.name, str(error)
    elif isinstance(error, NotAllowedError):
        reason, text = "ORNIS64_NOT_ALLOWED", str(error)
    elif isinstance(error, (CameraTakenError, ornis64.CameraInUseError)):
        reason, text = "ORNIS64_IN_USE", str(error)
    elif isinstance(error, NoCalibrationError):
        reason, text = "ORNIS64_NO_CALIBRATION", str(error)
    elif isinstance(error, BadCalibrationError):
        reason, text = "ORNIS64_BAD_CALIBRATION", str(error)
    elif isinstance(error, CameraBusyError):
        reason, text = "ORNIS64_BUSY", str(error)
    elif isinstance(error, builtins.TimeoutError):
        reason, text = "ORNIS64_TIMEOUT", str(error)
    elif isinstance(error, (ValueError, TypeError)):
        reason, text = "ORNIS64_INVALID_VALUE", str(error)
    else:
        reason, text = "ORNIS64_INTERNAL_ERROR", f"{type(error).__name__}: {error}"
    tango.Except.throw_exception(reason, text or reason, origin)


def tango_errors(method: F) -> F:
    """Wraps an attribute or command method so that its errors leave as DevFailed."""

    @functools.wraps(method)
    def wrapper(self: Any, *args: Any) -> Any:
        try:
            return method(self, *args)
        except tango.DevFailed:
            raise
        except Exception as error:
            if not isinstance(error, EXPECTED):
                self.error_stream(f"{method.__name__}: {traceback.format_exc()}")
            raise_dev_failed(error, f"Ornis64Camera.{method.__name__}")

    return wrapper  # type: ignore[return-value]
