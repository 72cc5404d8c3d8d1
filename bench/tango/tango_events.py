#!/usr/bin/python3
"""Spectra of 2048 pixels from the Tango server to a client in another
process over loopback: change events against polling the attribute.

The server runs as its own process without a database on the virtual camera;
this process is the client. For each way it prints spectra delivered per
second (distinct frames) and the end-to-end latency from the end of the
frame's transfer from the camera (its record's time, the attribute's time
stamp) to its arrival here, and the ratio of events to polling measured in
the same run.

Run under the virtual camera, e.g. from the top folder:
  vcam/vcam-run /usr/bin/python3 bench/tango/tango_events.py [--seconds 5]
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

import tango

# The tests' helpers that start, reach and end a server process.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tango" / "tests"))
from server_process import connect, start_nodb_server, stop_process  # noqa: E402

DEVICE = "bench/ornis64/1"
EXPOSURE_US = 2000


def cpu_seconds(pid: int) -> float:
    """User plus system CPU time of a process so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class CpuMeter:
    """CPU seconds used by this process and the server during a measurement."""

    def __init__(self, server_pid: int) -> None:
        self.server_pid = server_pid

    def __enter__(self) -> "CpuMeter":
        self._client = time.process_time()
        self._server = cpu_seconds(self.server_pid)
        return self

    def __exit__(self, *exc: object) -> None:
        self.client_s = time.process_time() - self._client
        self.server_s = cpu_seconds(self.server_pid) - self._server


def summary(latencies_s: list[float], frames: int, seconds: float) -> dict[str, float]:
    ordered = sorted(latencies_s)
    return {
        "spectra_per_s": frames / seconds,
        "median_ms": 1e3 * statistics.median(ordered) if ordered else float("nan"),
        "p95_ms": 1e3 * ordered[int(0.95 * (len(ordered) - 1))] if ordered else float("nan"),
    }


def measure_events(camera: tango.DeviceProxy, seconds: float) -> dict[str, float]:
    latencies: list[float] = []
    stamps: set[float] = set()
    lock = threading.Lock()
    measuring = threading.Event()

    def on_event(event: tango.EventData) -> None:
        arrived = time.time()
        if event.err or event.attr_value is None or event.attr_value.value is None:
            return
        if not measuring.is_set():
            return
        taken = event.attr_value.time.totime()
        with lock:
            if taken not in stamps:
                stamps.add(taken)
                latencies.append(arrived - taken)

    event_id = camera.subscribe_event("Spectrum", tango.EventType.CHANGE_EVENT, on_event)
    try:
        time.sleep(0.5)  # past the value sent at subscription
        measuring.set()
        time.sleep(seconds)
        measuring.clear()
    finally:
        camera.unsubscribe_event(event_id)
    with lock:
        return summary(latencies, len(stamps), seconds)


def measure_polling(camera: tango.DeviceProxy, seconds: float) -> dict[str, float]:
    latencies: list[float] = []
    stamps: set[float] = set()
    reads = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        attr = camera.read_attribute("Spectrum")
        arrived = time.time()
        reads += 1
        if attr.quality != tango.AttrQuality.ATTR_VALID:
            continue
        taken = attr.time.totime()
        if taken not in stamps:
            stamps.add(taken)
            latencies.append(arrived - taken)
    result = summary(latencies, len(stamps), seconds)
    result["reads_per_s"] = reads / seconds
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=5.0, help="length of each measurement")
    args = parser.parse_args()

    server, name = start_nodb_server("bench", DEVICE, subprocess.DEVNULL)
    try:
        camera = connect(name, server)
        camera.Mode = 2  # free-running
        camera.Exposure = EXPOSURE_US
        camera.Start()
        time.sleep(1.0)
        frame_rate = camera.FrameRate
        with CpuMeter(server.pid) as events_cpu:
            events = measure_events(camera, args.seconds)
        with CpuMeter(server.pid) as polling_cpu:
            polling = measure_polling(camera, args.seconds)
        camera.Stop()
    finally:
        stop_process(server)

    pixels = 2048
    print(f"camera: {pixels} pixels, exposure {EXPOSURE_US} us, {frame_rate:.0f} frames/s in the server")
    print(f"change events : {events['spectra_per_s']:7.1f} spectra/s   latency median "
          f"{events['median_ms']:6.2f} ms, p95 {events['p95_ms']:6.2f} ms")
    print(f"polling       : {polling['spectra_per_s']:7.1f} spectra/s   latency median "
          f"{polling['median_ms']:6.2f} ms, p95 {polling['p95_ms']:6.2f} ms "
          f"({polling['reads_per_s']:.0f} reads/s)")
    for name, cpu, seconds in (("change events", events_cpu, args.seconds + 0.5),
                               ("polling", polling_cpu, args.seconds)):
        print(f"{name:14s}: CPU client {100 * cpu.client_s / seconds:5.1f} %, "
              f"server {100 * cpu.server_s / seconds:5.1f} % (of one core)")
    print(f"ratio events/polling: spectra/s {events['spectra_per_s'] / polling['spectra_per_s']:.2f}, "
          f"median latency {events['median_ms'] / polling['median_ms']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
