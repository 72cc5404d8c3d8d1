# SPDX-License-Identifier: LGPL-2.1-or-later
"""Runs recorded to NeXus files: the layout as h5py and silx read it, the
processed spectrum, and files left readable by a full disk and by Ctrl-C
(those in a child process, which gets the limit and the SIGINT)."""

from __future__ import annotations

import datetime
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import h5py
import numpy as np
import pytest
from silx.io import nxdata

import ornis64
from ornis64 import spectra
from ornis64.nexus import NexusWriter, RunDescription
from conftest import assert_stream_test_frames

PACKAGE_DIR = Path(__file__).resolve().parents[1]


@pytest.fixture
def config(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    return tmp_path / "config" / "ornis64" / "VC000001"


def calibrate(config, coefficients=(350.0, 0.25)):
    config.mkdir(parents=True, exist_ok=True)
    (config / "calibration.txt").write_text(
        "serial VC000001\ncoefficients " + " ".join(map(str, coefficients)) + "\n")


def time_of(text: bytes) -> datetime.datetime:
    return datetime.datetime.fromisoformat(text.rstrip(b"\0").decode()[:26])


@pytest.mark.parametrize("calibrated", [True, False], ids=["wavelength", "pixel"])
def test_a_run_as_h5py_and_silx_read_it(cam, config, tmp_path, calibrated):
    if calibrated:
        calibrate(config)
    path = tmp_path / "run.h5"
    result = cam.record(path, n=5)
    assert result.frames == 5 and result.path == str(path)
    axis = "wavelength" if calibrated else "pixel"
    with h5py.File(path, "r") as f:
        assert f.attrs["default"] == "entry"
        entry = f["entry"]
        assert entry.attrs["NX_class"] == "NXentry" and entry.attrs["default"] == "data"
        start, end = time_of(entry["start_time"][()]), time_of(entry["end_time"][()])
        assert entry["start_time"][()].decode() == result.start_time
        data = entry["data"]
        view = nxdata.NXdata(data)
        assert nxdata.is_valid_nxdata(data) and view.signal_name == "intensity"
        assert view.axes_names == [None, axis]
        intensity = data["intensity"]
        assert intensity.shape == (5, cam.pixels) and intensity.dtype == np.uint16
        assert intensity.chunks == (1, cam.pixels)
        assert 1000 < intensity[()].mean() < 65535
        assert list(data["sequence"][()]) == [0, 1, 2, 3, 4]
        assert list(data["exposure_us"][()]) == [10000] * 5
        times = [time_of(t) for t in data["time"][()]]
        ns = data["time_ns"][()]
        assert start <= times[0] <= times[-1] <= end and np.all(np.diff(ns) > 0)
        assert [t.isoformat() for t in times] == \
            [datetime.datetime.fromtimestamp(t // 1000 / 1e6, datetime.timezone.utc)
             .replace(tzinfo=None).isoformat() for t in ns]
        detector = entry["instrument/detector"]
        assert detector.attrs["NX_class"] == "NXdetector"
        described = {k: detector[k][()] for k in ("serial_number", "sensor", "pixels", "mode",
                                                  "gain", "offset", "library_version",
                                                  "mcu1_version", "mcu2_version")}
        assert described == {
            "serial_number": b"VC000001", "sensor": b"ILX554B", "pixels": cam.pixels,
            "mode": b"free", "gain": cam.gain, "offset": cam.offset,
            "library_version": ornis64.library_version().encode(),
            "mcu1_version": cam.info.mcu1_version.encode(),
            "mcu2_version": cam.info.mcu2_version.encode()}
        if calibrated:
            assert list(detector["wavelength_calibration"][()]) == [350.0, 0.25]
            np.testing.assert_allclose(view.axes[1], 350 + 0.25 * np.arange(cam.pixels))
        else:
            assert "wavelength_calibration" not in detector
            np.testing.assert_array_equal(view.axes[1], np.arange(cam.pixels))
        assert "processed" not in entry
        assert nxdata.get_default(f).signal_name == "intensity"


@pytest.mark.parametrize("processed, units", [
    ("dark_subtracted", "counts"), ("transmittance", "%"), ("absorbance", "AU")])
def test_the_processed_spectrum_is_that_of_the_runs_mean(cam, config, tmp_path, processed, units):
    calibrate(config)
    dark = np.full(cam.pixels, 100.0)
    reference = np.full(cam.pixels, 3000.0)
    reference[7] = spectra.SATURATION
    cam.record(tmp_path / "run.h5", n=4, processed=processed, dark=dark, reference=reference)
    with h5py.File(tmp_path / "run.h5", "r") as f:
        mean = f["entry/data/intensity"][()].mean(axis=0)
        group = f["entry/processed"]
        view = nxdata.NXdata(group)
        assert nxdata.is_valid_nxdata(group) and view.signal_name == processed
        assert group[processed].attrs["units"] == units
        np.testing.assert_array_equal(view.axes[0], f["entry/data/wavelength"][()])
        expected = (spectra.dark_subtract(mean, dark) if processed == "dark_subtracted"
                    else getattr(spectra, processed)(mean, dark, reference))
        np.testing.assert_allclose(view.signal[()], expected, equal_nan=True)
        # Only the reference's pixel 7 is saturated; the dark subtraction does not use it.
        flagged = [7] if processed != "dark_subtracted" else []
        assert list(np.flatnonzero(group["saturated"][()])) == flagged


def test_stored_corrections_are_used_and_missing_ones_refused(cam, config, tmp_path):
    path = tmp_path / "run.h5"
    with pytest.raises(ValueError, match="needs a dark frame for exposure 10000 us"):
        cam.record(path, n=2, processed="absorbance")
    dark = cam.take_dark(n=2)
    with pytest.raises(ValueError, match="needs a reference frame"):
        cam.record(path, n=2, processed="transmittance")
    assert not path.exists()
    cam.record(path, n=2, processed="dark_subtracted")
    with h5py.File(path, "r") as f:
        np.testing.assert_allclose(f["entry/processed/dark_subtracted"][()],
                                   f["entry/data/intensity"][()].mean(axis=0) - dark)


@pytest.mark.parametrize("arguments, message", [
    ({"n": 2, "seconds": 1.0}, "give seconds or n"),
    ({"n": 0}, "number of frames must be from 1"),
    ({"n": 2, "processed": "log"}, "processed must be one of"),
    ({"n": 2, "processed": "dark_subtracted", "dark": np.zeros(3)}, r"dark must have shape \(2048,\)"),
])
def test_bad_arguments_create_no_file(cam, config, tmp_path, arguments, message):
    with pytest.raises(ValueError, match=message):
        cam.record(tmp_path / "run.h5", **arguments)
    assert not (tmp_path / "run.h5").exists()


def test_seconds_bound_the_run(cam, config, tmp_path):
    result = cam.record(tmp_path / "run.h5", seconds=0.3)
    with h5py.File(tmp_path / "run.h5", "r") as f:
        assert 10 <= result.frames == len(f["entry/data/intensity"]) <= 40


CHILD = """
import resource, signal, sys
sys.path.insert(0, {package!r})
import ornis64
with ornis64.Camera() as cam:
    cam.exposure_us = 2000
    {prepare}
    try:
        print("recording", flush=True)
        cam.record({path!r})
        print("finished without interruption", flush=True)
    except ornis64.RecordingError as e:
        print("frames", e.frames, e.errno, flush=True)
        print(e, flush=True)
    except KeyboardInterrupt as e:
        print("interrupted; running:", cam.running, flush=True)
        print(*e.__notes__, sep="\\n", flush=True)
"""


def child(path: Path, prepare: str = "") -> subprocess.Popen:
    # The child inherits the preloaded virtual camera and ORNIS64_LIBRARY, on
    # a bus of its own with frames that carry their sequence numbers.
    env = {k: v for k, v in os.environ.items() if not k.startswith("VCAM_")}
    env["VCAM_STREAM_TEST"] = "1"
    return subprocess.Popen(
        [sys.executable, "-c", CHILD.format(package=str(PACKAGE_DIR), path=str(path), prepare=prepare)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def assert_readable_run(path: Path, frames: int) -> None:
    """The closed file holds `frames` whole frames, in order, with their records."""
    with h5py.File(path, "r") as f:
        data = f["entry/data"]
        assert nxdata.is_valid_nxdata(data)
        assert data["intensity"].shape == (frames, 2048)
        assert_stream_test_frames(data["intensity"][()], consecutive=False)
        for name in ("sequence", "time", "time_ns", "exposure_us"):
            assert len(data[name]) == frames, name
        assert f["entry/end_time"][()].rstrip(b"\0")


def test_a_full_disk_stops_the_run_and_leaves_a_readable_file(tmp_path):
    path = tmp_path / "run.h5"
    limit = 3 << 20
    run = child(path, prepare="signal.signal(signal.SIGXFSZ, signal.SIG_IGN); "
                f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))")
    try:
        out, err = run.communicate(timeout=60)
    finally:
        run.kill()
    assert run.returncode == 0, err
    lines = out.splitlines()
    assert lines[0] == "recording" and lines[1].startswith("frames "), out + err
    frames, code = map(int, lines[1].split()[1:])
    assert frames > 0 and code == 27  # EFBIG: the file may not grow
    assert f"cannot write to '{path}': File too large; the file was closed and holds the " \
           f"{frames} frames written before" == lines[2]
    assert_readable_run(path, frames)
    assert os.path.getsize(path) < limit


def test_ctrl_c_closes_the_run_and_a_reader_sees_whole_frames_while_it_grows(tmp_path):
    path = tmp_path / "run.h5"
    run = child(path)
    try:
        assert run.stdout.readline().strip() == "recording"
        seen = 0
        deadline = time.monotonic() + 20
        while seen < 50 and time.monotonic() < deadline:
            try:
                with h5py.File(path, "r", swmr=True) as f:
                    intensity = f["entry/data/intensity"]
                    intensity.refresh()
                    if len(intensity):
                        assert_stream_test_frames(intensity[()], consecutive=False)
                    seen = len(intensity)
            except (OSError, KeyError):  # not yet made, or not yet in single-writer mode
                pass
            time.sleep(0.1)
        assert seen >= 50
        run.send_signal(signal.SIGINT)
        out, err = run.communicate(timeout=20)
    finally:
        run.kill()
    assert run.returncode == 0, err
    lines = out.splitlines()
    assert lines[0] == "interrupted; running: False", out + err
    frames = int(lines[1].split("with the ")[1].split()[0])
    assert frames >= seen and lines[1] == f"'{path}' was closed with the {frames} frames recorded before"
    assert_readable_run(path, frames)


def test_a_reader_following_the_file_does_not_stop_its_close(tmp_path):
    path = tmp_path / "run.h5"
    writer = NexusWriter(path, RunDescription(serial="VC000001", pixels=64),
                         processed=("absorbance", "AU"))
    writer.append(np.arange(64, dtype=np.uint16), sequence=0, time_ns=time.time_ns(), exposure_us=10)
    writer.set_processed(np.full(64, 0.5))
    writer._file.flush()
    reader = subprocess.Popen(
        [sys.executable, "-c", "import sys, h5py\n"
         f"f = h5py.File({str(path)!r}, 'r', swmr=True)\nprint('open', flush=True)\nsys.stdin.read()"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert reader.stdout.readline().strip() == "open"
        writer.close("2027-01-02T09:30:01Z")
    finally:
        reader.communicate(timeout=10)
    with h5py.File(path, "r") as f:
        assert f["entry/end_time"][()].rstrip(b"\0") == b"2027-01-02T09:30:01Z"
        assert list(f["entry/processed/absorbance"][()]) == [0.5] * 64
        assert f["entry/data/intensity"].shape == (1, 64)
    assert os.path.getsize(path) < 1 << 20  # the room reserved and not used went back
