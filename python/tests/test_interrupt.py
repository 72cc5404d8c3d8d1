# SPDX-License-Identifier: LGPL-2.1-or-later
"""Ctrl-C during an acquisition: KeyboardInterrupt comes promptly and the
camera is stopped. Run in a child process, which gets the SIGINT."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
from pathlib import Path

import pytest

PACKAGE_DIR = Path(__file__).resolve().parents[1]

CHILD = """
import sys
sys.path.insert(0, {package!r})
import ornis64
with ornis64.Camera() as cam:
    cam.exposure_us = 20000
    try:
        print("acquiring", flush=True)
        {acquire}
        print("finished without interruption", flush=True)
    except KeyboardInterrupt:
        print("interrupted; running:", cam.running, flush=True)
"""


@pytest.mark.parametrize("acquire", [
    "for frame in cam.stream(): pass",
    "cam.read(3000)",
    "cam.average(3000)",
    "for event in ornis64.watch(): pass",
], ids=["stream", "read", "average", "watch"])
def test_ctrl_c_stops_the_camera_and_raises_keyboard_interrupt(acquire):
    # The child inherits the preloaded virtual camera and ORNIS64_LIBRARY;
    # on its own bus the camera is the default one.
    env = {k: v for k, v in os.environ.items() if not k.startswith("VCAM_")}
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD.format(package=str(PACKAGE_DIR), acquire=acquire)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert child.stdout.readline().strip() == "acquiring"
        # Let the acquisition get going, then press Ctrl-C.
        try:
            child.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            pass
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
    finally:
        child.kill()
    assert "interrupted; running: False" in out, err
    assert child.returncode == 0, err
