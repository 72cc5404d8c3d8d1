"""The processed spectrum: the newest average as counts, as dark-subtracted
counts, as transmittance or as absorbance, and what each of them needs.

A reference is kept with the settings it was taken at and is used only
while the camera has the same ones: its counts say nothing about the light
at another exposure, gain, offset or full scale. The dark frame needs no
such check, since a change of those settings drops it.
"""

from __future__ import annotations

import enum
from dataclasses import dataclass
from typing import Any, Mapping

import numpy as np

from ornis64 import spectra

# The settings a reference belongs to, with their attribute names and units.
REFERENCE_SETTINGS = (("exposure_us", "Exposure", " us"), ("gain", "Gain", ""),
                      ("offset", "Offset", ""), ("full_scale", "FullScale", " V"))


class ProcessedQuantity(enum.IntEnum):
    COUNTS = 0
    DARK_SUBTRACTED = 1
    TRANSMITTANCE = 2
    ABSORBANCE = 3


UNITS = {ProcessedQuantity.COUNTS: "counts", ProcessedQuantity.DARK_SUBTRACTED: "counts",
         ProcessedQuantity.TRANSMITTANCE: "%", ProcessedQuantity.ABSORBANCE: "AU"}


@dataclass(frozen=True)
class Reference:
    """A mean of frames of the light without the sample, in counts."""

    values: np.ndarray
    frames: int
    settings: tuple[tuple[str, Any], ...]

    @classmethod
    def taken(cls, values: np.ndarray, frames: int, settings: Mapping[str, Any]) -> "Reference":
        return cls(values, frames, tuple((key, settings.get(key)) for key, _, _ in REFERENCE_SETTINGS))

    def describe(self) -> str:
        """"Exposure 10000 us, Gain 0, Offset 0, FullScale 4 V": what it was taken at."""
        return _describe(dict(self.settings), [key for key, _, _ in REFERENCE_SETTINGS])


def _describe(settings: Mapping[str, Any], keys: list[str]) -> str:
    return ", ".join(f"{name} {settings.get(key)}{unit}"
                     for key, name, unit in REFERENCE_SETTINGS if key in keys)


def missing(quantity: ProcessedQuantity, dark: np.ndarray | None, reference: Reference | None,
            settings: Mapping[str, Any]) -> str | None:
    """Why `quantity` cannot be made with this dark, reference and the
    camera's current settings; None when it can."""
    reasons = []
    if quantity != ProcessedQuantity.COUNTS and dark is None:
        reasons.append(f"{quantity.name} needs a dark frame: cover the light and use TakeDark")
    if quantity in (ProcessedQuantity.TRANSMITTANCE, ProcessedQuantity.ABSORBANCE):
        reasons.extend(_reference_problems(quantity, dark, reference, settings))
    return "; ".join(reasons) or None


def _reference_problems(quantity: ProcessedQuantity, dark: np.ndarray | None,
                        reference: Reference | None, settings: Mapping[str, Any]) -> list[str]:
    if reference is None:
        return [f"{quantity.name} needs a reference: use TakeReference with the light but no sample"]
    if not settings:
        return ["the camera's settings are not known"]
    taken_at = dict(reference.settings)
    differing = [key for key, _, _ in REFERENCE_SETTINGS if taken_at[key] != settings.get(key)]
    if differing:
        return [f"the reference was taken at {_describe(taken_at, differing)}, the camera is now "
                f"at {_describe(settings, differing)}; use TakeReference again or set "
                f"{'it' if len(differing) == 1 else 'them'} back"]
    if dark is not None and reference.values.shape != dark.shape:
        return [f"the reference has {reference.values.size} pixels, the dark frame {dark.size}"]
    return []


def process(quantity: ProcessedQuantity, mean: np.ndarray, dark: np.ndarray | None,
            reference: Reference | None, settings: Mapping[str, Any]) -> tuple[np.ndarray | None, str | None]:
    """The mean of a block of frames as `quantity` (NaN where it is
    undefined), or None and the reason it cannot be made."""
    reason = missing(quantity, dark, reference, settings)
    if reason is not None:
        return None, reason
    if dark is not None and dark.shape != mean.shape:
        return None, f"the dark frame has {dark.size} pixels, the spectrum {mean.size}"
    if quantity == ProcessedQuantity.COUNTS:
        return np.asarray(mean, dtype=np.float64), None
    if quantity == ProcessedQuantity.DARK_SUBTRACTED:
        return spectra.dark_subtract(mean, dark), None
    if quantity == ProcessedQuantity.TRANSMITTANCE:
        return spectra.transmittance(mean, dark, reference.values), None
    return spectra.absorbance(mean, dark, reference.values), None
