"""Integration-time limits of the supported sensors in microseconds, as the
library's sensor catalogue has them, by sensor code.

The Exposure attribute shows them as its min and max. The ornis64 package
checks them when an exposure is set but does not report them; when it does
(``Camera.exposure_limits_us``), its figures are used instead of these.
"""

from __future__ import annotations

from typing import Any

EXPOSURE_LIMITS_US: dict[int, tuple[int, int]] = {
    0x1000: (1053, 2100000000),   # ILX554B
    0x1001: (1312, 1020000000),   # ILX553B
    0x1002: (3, 2100000000),      # ILX751B
    0x1003: (33, 100000),         # TSL201R
    0x1004: (10, 4260000000),     # TCD1304
    0x1005: (140, 100000),        # TSL1402R
    0x1006: (20, 4260000000),     # S12443
    0x1007: (27, 4260000000),     # S11108
    0x1008: (27, 4260000000),     # S11639-01
    0x1009: (27, 4260000000),     # S11638
    0x100A: (27, 4260000000),     # S12706
}


def exposure_limits(camera: Any, sensor_code: int) -> tuple[int, int] | None:
    """The open camera's exposure limits; None for a sensor unknown to both."""
    reported = getattr(camera, "exposure_limits_us", None)
    if reported is not None:
        return int(reported[0]), int(reported[1])
    return EXPOSURE_LIMITS_US.get(sensor_code)
