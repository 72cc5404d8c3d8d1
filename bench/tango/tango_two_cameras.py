#!/usr/bin/python3
"""Two cameras in one Tango server process: frames per second that each
device delivers while both acquire, against one device acquiring alone, in
the same run.

The server runs as its own process without a database with two devices on
two virtual cameras, free-running at a short exposure; frames delivered are
counted from FrameNumber (the record's sequence) and losses from LostFrames.

Run under the virtual camera, e.g. from the top folder:
  vcam/vcam-run /usr/bin/python3 bench/tango/tango_two_cameras.py [--seconds 5]
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

import tango

# The tests' helpers that start, reach and end a server process.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tango" / "tests"))
from server_process import connect, start_nodb_server, stop_process  # noqa: E402

DEVICES = ("bench/ornis64/1", "bench/ornis64/2")
EXPOSURE_US = 2000


def frames_per_second(cameras: list[tango.DeviceProxy], seconds: float) -> list[tuple[float, int]]:
    """Frames each camera delivered per second over `seconds` of one run,
    and the frames each lost meanwhile."""
    first = [(camera.FrameNumber, camera.LostFrames) for camera in cameras]
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    last = [(camera.FrameNumber, camera.LostFrames) for camera in cameras]
    return [((n1 - n0) / elapsed, lost1 - lost0) for (n0, lost0), (n1, lost1) in zip(first, last)]


def run(cameras: list[tango.DeviceProxy], seconds: float) -> list[tuple[float, int]]:
    for camera in cameras:
        camera.Start()
    try:
        time.sleep(0.5)  # past the start
        return frames_per_second(cameras, seconds)
    finally:
        for camera in cameras:
            camera.Stop()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=5.0, help="length of each measurement")
    args = parser.parse_args()

    env = dict(os.environ, VCAM_CAMERAS="2")
    server, listed = start_nodb_server("bench", ",".join(DEVICES), subprocess.DEVNULL, env)
    try:
        address = listed[:listed.index(DEVICES[0])]  # tango://HOST:PORT/
        names = [f"{address}{device}#dbase=no" for device in DEVICES]
        cameras = [connect(name, server) for name in names]
        for camera in cameras:
            camera.Mode = 2  # free-running
            camera.Exposure = EXPOSURE_US
        alone = run(cameras[:1], args.seconds)[0]
        both = run(cameras, args.seconds)
    finally:
        stop_process(server)

    print(f"two devices in one server, 2048 pixels, exposure {EXPOSURE_US} us, {args.seconds:.0f} s each")
    print(f"one device alone : {alone[0]:7.1f} frames/s, {alone[1]} lost")
    for number, (rate, lost) in enumerate(both, 1):
        print(f"both, device {number} : {rate:7.1f} frames/s, {lost} lost")
    total = sum(rate for rate, _ in both)
    print(f"ratio both together / one alone: {total / alone[0]:.2f} (2.00: fully in parallel)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
