# SPDX-License-Identifier: LGPL-2.1-or-later
"""Closing: close() stops what the Camera started; a Camera dropped without
close() is closed by its finalizer with a ResourceWarning, on whatever thread
drops it and at interpreter exit; a stream resumed after close() says so."""

from __future__ import annotations

import gc
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import ornis64
from ornis64 import _state
from vcam_control import REG_STATE

TESTS_DIR = Path(__file__).resolve().parent
PACKAGE_DIR = TESTS_DIR.parent


def drop_opened() -> None:
    ornis64.Camera()


def drop_after_a_read() -> None:
    cam = ornis64.Camera()
    cam.read().mean()


def drop_started() -> None:
    ornis64.Camera().start()


def drop_in_a_cycle() -> None:
    cam = ornis64.Camera()
    cam.myself = cam  # only the garbage collector can free it


def drop_with_a_paused_stream() -> None:
    stream = ornis64.Camera().stream()
    next(stream)


def drop_after_a_read_in_another_thread() -> None:
    # The thread holds the last reference when its read ends, so the
    # finalizer runs there (unless this thread drops its reference later).
    reader = threading.Thread(target=ornis64.Camera().read, args=(5,))
    reader.start()
    reader.join()


@pytest.mark.parametrize("drop", [drop_opened, drop_after_a_read, drop_started, drop_in_a_cycle,
                                  drop_with_a_paused_stream, drop_after_a_read_in_another_thread])
def test_a_dropped_camera_is_closed_and_stopped_with_a_resource_warning(bus, drop):
    bus.add(serial="VC000001")
    with pytest.warns(ResourceWarning, match="unclosed camera <ornis64.Camera 'VC000001'"):
        drop()
        gc.collect()
    assert bus.open_handles(0) == 0
    assert bus.get_register(0, REG_STATE) == 0
    assert [c.serial for c in ornis64.cameras()] == ["VC000001"]
    with ornis64.Camera() as again:
        assert not again.running


def test_a_camera_collected_on_the_thread_that_holds_the_registry_is_closed_after(bus):
    """The garbage collector may run inside Camera() or cameras() of the same
    thread: the finalizer must not wait for that thread."""
    bus.add(serial="VC000001")
    drop_in_a_cycle()
    with pytest.warns(ResourceWarning, match="unclosed camera"):
        with _state.held():  # as Camera() and cameras() hold it
            gc.collect()
    assert bus.open_handles(0) == 0
    assert [c.serial for c in ornis64.cameras()] == ["VC000001"]


def start_with_stream(cam: ornis64.Camera) -> object:
    stream = cam.stream()
    next(stream)
    return stream  # kept alive: only close() can stop the camera


@pytest.mark.parametrize("start", [lambda cam: cam.start(), start_with_stream],
                         ids=["start", "paused stream"])
def test_close_stops_an_acquisition_this_camera_started(fresh_cam, bus, start):
    keep = start(fresh_cam)
    fresh_cam.close()
    assert bus.get_register(0, REG_STATE) == 0
    del keep


def test_close_leaves_running_a_camera_found_running_that_it_did_not_acquire_with(bus):
    bus.add(serial="VC000001")
    bus.set_register(0, REG_STATE, 1)
    cam = ornis64.Camera()
    assert cam.exposure_us and not cam.running  # its frames are not this Camera's
    cam.close()
    assert bus.get_register(0, REG_STATE) == 1


def test_a_paused_stream_resumed_after_close_raises_camera_closed(fresh_cam, bus):
    stream = fresh_cam.stream()
    next(stream)
    fresh_cam.close()
    with pytest.raises(ornis64.CameraClosedError, match="camera is closed"):
        next(stream)
    assert bus.get_register(0, REG_STATE) == 0


EXIT_CHILD = """
import atexit, sys, threading
sys.path[:0] = [{package!r}, {tests!r}]
import ornis64
from vcam_control import REG_STATE, VirtualBus

bus = VirtualBus()
bus.reset()
camera = bus.add(serial="VC000001")
# Registered before the camera's finalizer exists, so it runs after it.
atexit.register(lambda: print("handles", bus.open_handles(camera), "state",
                              bus.get_register(camera, REG_STATE), flush=True))
cam = ornis64.Camera()
{use}
print("exiting", flush=True)
"""


@pytest.mark.parametrize("use, closed", [
    ("cam.start()", True),
    # A read in progress in a daemon thread at exit: the finalizer must not
    # wait for it; the camera is left to the process's end.
    ("threading.Thread(target=cam.read, args=(10**6,), daemon=True).start()", False),
], ids=["started", "reading in a daemon thread"])
def test_a_camera_open_at_exit_is_closed_then_without_hanging(use, closed):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VCAM_")}
    script = EXIT_CHILD.format(package=str(PACKAGE_DIR), tests=str(TESTS_DIR), use=use)
    result = subprocess.run([sys.executable, "-W", "always::ResourceWarning", "-c", script],
                            capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    assert "exiting" in result.stdout
    if closed:
        assert "handles 0 state 0" in result.stdout, result.stdout
        assert "ResourceWarning: unclosed camera" in result.stderr
    assert "Traceback" not in result.stderr, result.stderr
