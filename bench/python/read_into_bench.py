#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Camera.read_into against a C consumer of the same library, and two
cameras read from two threads against one camera alone, in one run.

(a) Both consumers read unpaced 4096-byte frames from the virtual camera
through the camera API (a camera far faster than either consumer, a bus
without pacing), so the figures are the consumer's own ceiling: frames per
second, and the CPU time of the whole process (the library's reader thread
included) per frame. The runs take turns and the best of each side is
compared.

(b) Two cameras, each read with read_into by its own thread of this
process, against one camera alone, on a bus paced as the virtual camera's
default (40 MB/s, a USB 2.0 camera) and without pacing. The runs take turns;
each camera's frames per second is compared with the best single run.

In both, the cameras make frames faster than they are carried, so the
cameras drop frames: the "gaps" are those drops (breaks in the numbered
frames), not frames the package or the library lost.

    vcam/vcam-run /usr/bin/python3 bench/python/read_into_bench.py \\
        --c-consumer build/release/bench/python/bench_python_c_consumer

(vcam-run gives the program the build's library and the package; the
build's target bench_python_run runs the same.)
"""

from __future__ import annotations

import argparse
import ctypes
import resource
import subprocess
import statistics
import sys
import threading
import time
import warnings

import numpy as np

import ornis64

PERIOD_US = 2


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def prepare_cameras(count: int, bus_rate: float) -> ctypes.CDLL:
    """`count` fast cameras through the preloaded virtual camera."""
    vcam = ctypes.CDLL(None)
    if not hasattr(vcam, "vcam_reset"):
        sys.exit("run this under vcam/vcam-run")
    vcam.vcam_set_bus_rate.argtypes = [ctypes.c_double]
    vcam.vcam_reset()
    for _ in range(count):
        camera = vcam.vcam_add_camera(None)
        vcam.vcam_set_stream_test(camera, 1)
        vcam.vcam_set_readout_us(camera, PERIOD_US)
    vcam.vcam_set_bus_rate(bus_rate)
    return vcam


def gaps_in(view: np.ndarray, last: int) -> tuple[int, int]:
    """Breaks in the numbered frames of `view` (after frame `last`, -1 for
    none) and the number of its last frame."""
    sequence = view[:, 0].astype(np.int64) | (view[:, 1].astype(np.int64) << 16)
    gaps = int(np.count_nonzero(np.diff(sequence) != 1)) + int(last >= 0 and sequence[0] != last + 1)
    return gaps, int(sequence[-1])


def read_frames(cam: ornis64.Camera, vcam: ctypes.CDLL, camera: int, frames: int,
                block: int) -> dict[str, float]:
    """Starts the camera and reads `frames` frames with read_into."""
    vcam.vcam_set_register(camera, 3, PERIOD_US)  # below the sensor's limit on purpose
    cam.mode = "free"
    out = np.empty((block, cam.pixels), dtype=np.uint16)
    got = gaps = 0
    last = -1
    cam.start()
    start = time.perf_counter()
    while got < frames:
        view = out[:min(block, frames - got)]
        cam.read_into(view, timeout=5)
        found, last = gaps_in(view, last)
        gaps += found
        got += len(view)
    seconds = time.perf_counter() - start
    cam.stop()
    return {"frames": got, "seconds": seconds, "gaps": gaps}


def run_python(frames: int, block: int) -> dict[str, float]:
    vcam = prepare_cameras(1, 0.0)
    with ornis64.Camera() as cam, warnings.catch_warnings():
        # The camera outruns every consumer: its drops are expected here.
        warnings.simplefilter("ignore", ornis64.DataLossWarning)
        cpu_start = cpu_seconds()
        run = read_frames(cam, vcam, 0, frames, block)
        run["cpu_seconds"] = cpu_seconds() - cpu_start
    return run


def run_cameras(count: int, bus_rate: float, frames: int, block: int) -> list[dict[str, float]]:
    """`count` cameras, each read by its own thread at the same time."""
    vcam = prepare_cameras(count, bus_rate)
    cams = [ornis64.Camera(index=i) for i in range(count)]
    runs: list[dict[str, float]] = [{} for _ in cams]
    failures: list[BaseException] = []
    ready = threading.Barrier(count)

    def work(i: int) -> None:
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", ornis64.DataLossWarning)
                ready.wait()
                runs[i] = read_frames(cams[i], vcam, i, frames, block)
        except BaseException as failure:  # noqa: BLE001 - reported below
            failures.append(failure)

    try:
        threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        for cam in cams:
            cam.close()
    if failures:
        raise failures[0]
    return runs


def run_c(program: str, frames: int) -> dict[str, float]:
    output = subprocess.run([program, str(frames)], check=True, capture_output=True,
                            text=True).stdout
    fields = dict(item.split("=") for item in output.split()[1:])
    return {key: float(value) for key, value in fields.items()}


def show(name: str, run: dict[str, float]) -> None:
    cpu = (f"{run['cpu_seconds'] / run['frames'] * 1e6:6.2f} us CPU per frame  "
           if "cpu_seconds" in run else "")
    print(f"{name:<26} {run['frames'] / run['seconds']:>9.0f} frames/s  {cpu}"
          f"({run['frames']:.0f} frames in {run['seconds']:.2f} s, "
          f"{run['gaps']:.0f} gaps from the camera's drops)")


def rate(run: dict[str, float]) -> float:
    return run["frames"] / run["seconds"]


def compare_with_c(arguments: argparse.Namespace) -> None:
    c_runs, python_runs = [], []
    for _ in range(arguments.rounds):
        c_runs.append(run_c(arguments.c_consumer, arguments.frames))
        show("C consumer", c_runs[-1])
        python_runs.append(run_python(arguments.frames, arguments.block))
        show(f"Python read_into({arguments.block})", python_runs[-1])

    def cpu(run: dict[str, float]) -> float:
        return run["cpu_seconds"] / run["frames"]

    best_c, best_python = max(c_runs, key=rate), max(python_runs, key=rate)
    ratio = rate(best_python) / rate(best_c)
    print(f"(a) frames/s, Python / C: {ratio:.2f} (goal >= 0.90) "
          f"[{rate(best_python):.0f} / {rate(best_c):.0f}]")
    print(f"(a) CPU per frame, Python / C: {cpu(best_python) / cpu(best_c):.2f} "
          f"[{cpu(best_python) * 1e6:.2f} us / {cpu(best_c) * 1e6:.2f} us]")


def compare_two_cameras(arguments: argparse.Namespace, bus_rate: float) -> None:
    pacing = f"{bus_rate / 1e6:g} MB/s bus" if bus_rate else "unpaced bus"
    alone, together = [], []
    for _ in range(arguments.rounds):
        alone.append(run_cameras(1, bus_rate, arguments.camera_frames, arguments.block)[0])
        show(f"one camera, {pacing}", alone[-1])
        together.append(run_cameras(2, bus_rate, arguments.camera_frames, arguments.block))
        for i, run in enumerate(together[-1]):
            show(f"camera {i + 1} of 2, {pacing}", run)
    reference = rate(max(alone, key=rate))
    ratios = [rate(run) / reference for round_runs in together for run in round_runs]
    best_round = max(together, key=lambda runs: min(rate(run) for run in runs))
    print(f"(b) {pacing}: each of two cameras / one alone: best round "
          f"{min(rate(run) for run in best_round) / reference:.2f}, median "
          f"{statistics.median(ratios):.2f} (goal >= 0.90) "
          f"[{' '.join(f'{rate(run):.0f}' for run in best_round)} / {reference:.0f} frames/s]")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--c-consumer", required=True, help="path of bench_python_c_consumer")
    parser.add_argument("--frames", type=int, default=100000)
    parser.add_argument("--camera-frames", type=int, default=30000,
                        help="frames per camera in (b)")
    parser.add_argument("--block", type=int, default=1000, help="frames per read_into call")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    compare_with_c(arguments)
    for bus_rate in (40e6, 0.0):
        compare_two_cameras(arguments, bus_rate)
    return 0


if __name__ == "__main__":
    sys.exit(main())
