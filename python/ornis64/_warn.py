# SPDX-License-Identifier: LGPL-2.1-or-later
"""Warnings that name the user's line: the first caller outside the package."""

from __future__ import annotations

import os
import sys
import warnings
import weakref

# Finalizers are called from the standard library's weakref module, whose
# frames are no more the user's than the package's own.
# Compared with the file names the code was compiled with, as given.
_NOT_THE_CALLER = (os.path.dirname(__file__) + os.sep, weakref.__file__)


def warn(message: str, category: type[Warning]) -> None:
    """Issues the warning at the nearest frame outside the package (``sys:1``
    when there is none, as for a stream finished by the garbage collector)."""
    level = 2  # the caller of this function
    frame = sys._getframe(1)
    while frame is not None and frame.f_code.co_filename.startswith(_NOT_THE_CALLER):
        frame = frame.f_back
        level += 1
    warnings.warn(message, category, stacklevel=level)
