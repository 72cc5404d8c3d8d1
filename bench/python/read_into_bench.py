#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Camera.read_into against a C consumer of the same library, in one run.

Both read unpaced 4096-byte frames from the virtual camera (a camera far
faster than either consumer, a bus without pacing), so the figures are the
consumer's own ceiling: frames per second, and the CPU time of the whole
process (the library's reader thread included) per frame. The runs take turns
and the best of each side is compared.

    vcam/vcam-run /usr/bin/python3 bench/python/read_into_bench.py \\
        --c-consumer build/release/bench/python/bench_python_c_consumer

(ORNIS64_LIBRARY and PYTHONPATH as for the package; the build's target
bench_python_run sets them.)
"""

from __future__ import annotations

import argparse
import ctypes
import resource
import subprocess
import sys
import time
import warnings

import numpy as np

import ornis64

PERIOD_US = 10


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def prepare_camera() -> ctypes.CDLL:
    """One fast camera on an unpaced bus, through the preloaded virtual camera."""
    vcam = ctypes.CDLL(None)
    if not hasattr(vcam, "vcam_reset"):
        sys.exit("run this under vcam/vcam-run")
    vcam.vcam_set_bus_rate.argtypes = [ctypes.c_double]
    vcam.vcam_reset()
    camera = vcam.vcam_add_camera(None)
    vcam.vcam_set_bus_rate(0.0)
    vcam.vcam_set_stream_test(camera, 1)
    vcam.vcam_set_readout_us(camera, PERIOD_US)
    return vcam


def run_python(frames: int, block: int) -> dict[str, float]:
    vcam = prepare_camera()
    with ornis64.Camera() as cam:
        vcam.vcam_set_register(0, 3, PERIOD_US)  # below the sensor's limit on purpose
        cam.mode = "free"
        out = np.empty((block, cam.pixels), dtype=np.uint16)
        got = gaps = 0
        last = -1
        with warnings.catch_warnings():
            # The camera outruns every consumer: its drops are expected here.
            warnings.simplefilter("ignore", ornis64.DataLossWarning)
            cam.start()
            cpu_start, start = cpu_seconds(), time.perf_counter()
            while got < frames:
                view = out[:min(block, frames - got)]
                cam.read_into(view, timeout=5)
                sequence = view[:, 0].astype(np.int64) | (view[:, 1].astype(np.int64) << 16)
                gaps += int(np.count_nonzero(np.diff(sequence) != 1))
                gaps += int(last >= 0 and sequence[0] != last + 1)
                last = int(sequence[-1])
                got += len(view)
            seconds, cpu = time.perf_counter() - start, cpu_seconds() - cpu_start
            cam.stop()
    return {"frames": got, "seconds": seconds, "cpu_seconds": cpu, "gaps": gaps}


def run_c(program: str, frames: int) -> dict[str, float]:
    output = subprocess.run([program, str(frames)], check=True, capture_output=True,
                            text=True).stdout
    fields = dict(item.split("=") for item in output.split()[1:])
    return {key: float(value) for key, value in fields.items()}


def show(name: str, run: dict[str, float]) -> None:
    print(f"{name:<22} {run['frames'] / run['seconds']:>9.0f} frames/s  "
          f"{run['cpu_seconds'] / run['frames'] * 1e6:6.2f} us CPU per frame  "
          f"({run['frames']:.0f} frames in {run['seconds']:.2f} s, "
          f"{run['gaps']:.0f} gaps from the camera's drops)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--c-consumer", required=True, help="path of bench_python_c_consumer")
    parser.add_argument("--frames", type=int, default=100000)
    parser.add_argument("--block", type=int, default=1000, help="frames per read_into call")
    parser.add_argument("--rounds", type=int, default=2)
    arguments = parser.parse_args()

    c_runs, python_runs = [], []
    for _ in range(arguments.rounds):
        c_runs.append(run_c(arguments.c_consumer, arguments.frames))
        show("C consumer", c_runs[-1])
        python_runs.append(run_python(arguments.frames, arguments.block))
        show(f"Python read_into({arguments.block})", python_runs[-1])

    def rate(run: dict[str, float]) -> float:
        return run["frames"] / run["seconds"]

    def cpu(run: dict[str, float]) -> float:
        return run["cpu_seconds"] / run["frames"]

    best_c, best_python = max(c_runs, key=rate), max(python_runs, key=rate)
    ratio = rate(best_python) / rate(best_c)
    print(f"frames/s, Python / C: {ratio:.2f} (goal >= 0.90) "
          f"[{rate(best_python):.0f} / {rate(best_c):.0f}]")
    print(f"CPU per frame, Python / C: {cpu(best_python) / cpu(best_c):.2f} "
          f"[{cpu(best_python) * 1e6:.2f} us / {cpu(best_c) * 1e6:.2f} us]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
