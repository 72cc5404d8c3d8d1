# SPDX-License-Identifier: LGPL-2.1-or-later
"""Checking the caller's arguments, and the units of the ADC settings."""

from __future__ import annotations

import math
from typing import Any

import numpy as np


def gain_volts_per_volt(code: int) -> float:
    """The front end's gain in V/V for a gain code.

    Parameters
    ----------
    code : int
        Gain code 0..63.

    Returns
    -------
    float
        1.0 (code 0) to 6.0 (code 63).

    Examples
    --------
    >>> ornis64.gain_volts_per_volt(63)
    6.0
    """
    return 6.0 / (1.0 + 5.0 * ((63.0 - code) / 63.0))


def offset_millivolts(steps: int) -> float:
    """Offset steps as millivolts.

    Parameters
    ----------
    steps : int
        Offset steps -255..255.

    Returns
    -------
    float
        1.2 mV a step, within +-300 mV.

    Examples
    --------
    >>> ornis64.offset_millivolts(-5)
    -6.0
    """
    return min(max(steps * 1.2, -300.0), 300.0)


def whole(value: Any, name: str) -> int:
    """The rule for every whole-number argument: an int or a numpy integer.

    Floats are refused, also whole ones such as 2.0, and so are bools; the
    ValueError names the argument.
    """
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be an integer, not {value!r}")
    return int(value)


def integer(value: Any, name: str, low: int, high: int) -> int:
    """A whole-number argument from `low` to `high`; ValueError otherwise."""
    if not low <= whole(value, name) <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return int(value)


def frame_count(n: Any) -> int:
    """A number of frames: a whole number from 1 to 2**31 - 1."""
    return integer(n, "the number of frames", 1, 2**31 - 1)


def seconds_above_zero(seconds: Any, name: str) -> float:
    """A finite number of seconds above 0, as a float; ValueError otherwise."""
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) \
            or not math.isfinite(seconds) or seconds <= 0:
        raise ValueError(f"{name} must be a number above 0, not {seconds!r}")
    return float(seconds)


def single_bytes(data: Any) -> bytes:
    """The bytes of a bytes-like object of single bytes.

    bytes, bytearray, a numpy uint8 array ...; wider items are refused rather
    than split.
    """
    try:
        view = memoryview(data)
    except TypeError:
        raise ValueError(f"data must be bytes-like, not {type(data).__name__}") from None
    if view.itemsize != 1:
        raise ValueError(f"data must hold single bytes, not items of {view.itemsize} bytes")
    return view.tobytes()
