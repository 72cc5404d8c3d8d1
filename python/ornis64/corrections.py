# SPDX-License-Identifier: LGPL-2.1-or-later
"""Spectra from counts: dark subtraction, transmittance and absorbance.

Each function takes numpy arrays of one spectrum (or of frames, the last
axis being pixels) and returns float arrays. Where the reference is not above
the dark, transmittance is NaN; where no light passed the sample, absorbance
is NaN: such pixels are undefined, never a made-up number.

>>> from ornis64 import spectra
>>> a = spectra.absorbance(sample, dark=dark, reference=reference)
>>> int(np.isnan(a).sum())  # pixels without a value
"""

from __future__ import annotations

import numpy as np

#: The ADC's largest count: a pixel there is saturated, its value not the light's.
SATURATION = 65535


def dark_subtract(counts, dark) -> np.ndarray:
    """``counts - dark`` as floats.

    Parameters
    ----------
    counts, dark : array_like
        A spectrum (or frames) and the dark frame, in counts.

    Returns
    -------
    numpy.ndarray
        The difference, float.
    """
    return np.asarray(counts, dtype=float) - np.asarray(dark, dtype=float)


def transmittance(sample, dark, reference) -> np.ndarray:
    """``100 (sample - dark) / (reference - dark)`` in percent.

    Parameters
    ----------
    sample, dark, reference : array_like
        The spectrum through the sample, the dark frame and the spectrum
        without the sample, in counts.

    Returns
    -------
    numpy.ndarray
        The transmittance, float; NaN where the reference is not above the
        dark.
    """
    light = dark_subtract(reference, dark)
    through = dark_subtract(sample, dark)
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(light > 0, 100.0 * through / np.where(light > 0, light, 1.0), np.nan)


def absorbance(sample, dark, reference) -> np.ndarray:
    """``-log10(T)`` in absorbance units (AU).

    Parameters
    ----------
    sample, dark, reference : array_like
        As :func:`transmittance` takes them.

    Returns
    -------
    numpy.ndarray
        The absorbance, float; NaN where the transmittance is undefined or no
        light passed.
    """
    t = transmittance(sample, dark, reference) / 100.0
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(t > 0, -np.log10(np.where(t > 0, t, 1.0)), np.nan)


def saturated(*spectra_in_counts, level: int = SATURATION) -> np.ndarray:
    """True where any of the spectra (in counts) reached `level`.

    Parameters
    ----------
    *spectra_in_counts : array_like
        Spectra or frames of one shape, in counts.
    level : int
        The count from which a pixel is saturated (:data:`SATURATION` by
        default).

    Returns
    -------
    numpy.ndarray
        bool, the spectra's shape.
    """
    mask = None
    for s in spectra_in_counts:
        hit = np.asarray(s) >= level
        mask = hit if mask is None else (mask | hit)
    return mask
