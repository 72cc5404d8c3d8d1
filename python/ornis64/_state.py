# SPDX-License-Identifier: LGPL-2.1-or-later
"""Process-wide state: the library holds one open camera per process."""

from __future__ import annotations

import threading
from typing import Any

# Held while a camera is opened, closed or the device table rebuilt.
open_lock = threading.Lock()
# The Camera object that has the library's device open, or None.
open_camera: Any = None
# The transfer length the library will use at the next open (it has no
# getter, so the package keeps track of what it set).
library_packet_bytes = 4096
