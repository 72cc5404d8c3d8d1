# SPDX-License-Identifier: LGPL-2.1-or-later
"""Listing cameras and opening them: by serial, by index, each with its own
packet length, several at once but each only once."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import ornis64
from conftest import assert_stream_test_frames

TCD1304 = 0x1004


def test_library_version_is_major_dot_minor():
    assert re.fullmatch(r"\d\d\.\d\d", ornis64.library_version())


@pytest.mark.parametrize("serials", [[], ["LAB-1"], ["LAB-1", "LAB-2"]])
def test_cameras_lists_what_is_plugged_in(bus, serials):
    for serial in serials:
        bus.add(serial=serial)
    listed = ornis64.cameras()
    assert [c.serial for c in listed] == serials
    assert [c.index for c in listed] == list(range(len(serials)))
    for info in listed:
        assert info.product and info.vendor
        assert info.mcu1_version == "01.02"


@pytest.mark.parametrize("how, expected_serial", [
    ({}, "A"),
    ({"index": 1}, "B"),
    ({"serial": "B"}, "B"),
    ({"serial": "A"}, "A"),
])
def test_open_by_serial_and_index(bus, how, expected_serial):
    bus.add(serial="A")
    bus.add(serial="B", sensor=TCD1304)
    with ornis64.Camera(**how) as cam:
        assert cam.info.serial == expected_serial
        assert cam.info.sensor_name == ("TCD1304" if expected_serial == "B" else "ILX554B")
        assert cam.pixels == cam.info.pixels == cam.info.packet_bytes // 2
        assert cam.info.mcu2_version == "01.05"


@pytest.mark.parametrize("how, plugged, code, name", [
    ({"serial": "vc000001"}, 1, -10003, "KT_ERR_SERIAL_NUM_NOT_FOUND"),
    ({"index": 3}, 1, -10002, "KT_ERR_DEVICE_INDEX_OUT_OF_RANGE"),
    ({}, 0, -10001, "KT_ERR_NO_DEVICES_ATTACHED"),
])
def test_failed_open_names_the_code_and_leaves_nothing_open(bus, how, plugged, code, name):
    for _ in range(plugged):
        bus.add(serial="VC000001")
    with pytest.raises(ornis64.Ornis64Error) as raised:
        ornis64.Camera(**how)
    assert (raised.value.code, raised.value.name) == (code, name)
    assert "open camera" in str(raised.value) and name in str(raised.value)
    if plugged:
        with ornis64.Camera() as cam:  # the failure did not hold the device
            assert cam.info.serial == "VC000001"


@pytest.mark.parametrize("how", [{"serial": "A", "index": 0}, {"index": -1}, {"serial": 7},
                                 {"serial": "A\0B"}])
def test_bad_open_arguments_are_refused(bus, how):
    with pytest.raises(ValueError):
        ornis64.Camera(**how)


def test_packet_length_reopen_gives_whole_frames_of_each_camera(bus):
    """A TCD1304 sends 7296-byte frames, an ILX554B 4096: each open must make
    the library's transfers one frame long, also when switching back."""
    bus.add(serial="T", sensor=TCD1304)
    bus.add(serial="I")
    for serial, pixels in [("T", 3648), ("I", 2048), ("T", 3648)]:
        with ornis64.Camera(serial=serial) as cam:
            camera_id = 0 if serial == "T" else 1
            bus.stream_test(camera_id)
            assert cam.pixels == pixels
            assert_stream_test_frames(cam.read(5))


def test_a_camera_open_in_this_process_cannot_be_opened_twice(bus):
    bus.add(serial="A")
    bus.add(serial="B")
    with ornis64.Camera(serial="A") as first:
        for how in ({"serial": "A"}, {"index": 0}):
            with pytest.raises(ornis64.CameraInUseError, match="has it open already") as raised:
                ornis64.Camera(**how)
            assert raised.value.code == -10301
        # Another camera opens beside it, and listing disturbs neither.
        with ornis64.Camera(serial="B") as second:
            listed = ornis64.cameras()
            assert [(c.serial, c.is_open) for c in listed] == [("A", True), ("B", True)]
            assert (second.info.index, first.info.index) == (1, 0)
            assert first.read().shape == second.read().shape == (2048,)
    with ornis64.Camera(serial="A") as again:
        assert again.info.serial == "A"


@pytest.mark.parametrize("use", [
    lambda c: c.read(),
    lambda c: c.exposure_us,
    lambda c: setattr(c, "gain", 3),
    lambda c: c.start(),
    lambda c: c.i2c_read(0xA0, 1),
    lambda c: next(iter(c.stream(n=1))),
])
def test_closed_camera_raises_a_clear_error(fresh_cam, use):
    cam = fresh_cam
    cam.close()
    cam.close()  # closing twice is harmless
    with pytest.raises(ornis64.CameraClosedError, match="camera is closed"):
        use(cam)


def test_a_missing_library_is_named_in_the_error(tmp_path):
    missing = tmp_path / "libornis64.so.1"
    script = ("import ornis64\n"
              "try:\n    ornis64.cameras()\n"
              "except ornis64.LibraryNotFoundError as error:\n    print(error)\n")
    env = {**os.environ, "ORNIS64_LIBRARY": str(missing),
           "PYTHONPATH": str(Path(ornis64.__file__).parents[1])}
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    assert "cannot load libornis64" in result.stdout and str(missing) in result.stdout
