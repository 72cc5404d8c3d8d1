"""The server as a process of its own: starting it without a database on a
loopback port, waiting until it answers, and ending it. Shared by the tests
and the benchmark, so it needs nothing beyond PyTango."""

from __future__ import annotations

import os
import shutil
import socket
import subprocess
import time
from pathlib import Path
from typing import IO, Any, Callable

import tango

# The server's entry point: the source tree's, or the one named by
# ORNIS64_TANGO_SERVER (e.g. "ornis64-tango" to test an installed tree).
SERVER = (shutil.which(os.environ["ORNIS64_TANGO_SERVER"]) or os.environ["ORNIS64_TANGO_SERVER"]
          if os.environ.get("ORNIS64_TANGO_SERVER")
          else str(Path(__file__).resolve().parents[1] / "bin" / "ornis64-tango"))


def stop_process(process: subprocess.Popen, grace_s: float = 10.0) -> None:
    """Asks a process to end, and kills it when it does not within grace_s."""
    process.terminate()
    try:
        process.wait(grace_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(grace_s)


def free_loopback_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition: Callable[[], Any], what: str, timeout_s: float = 10.0) -> Any:
    """Polls until condition() is true and returns it; fails after timeout_s."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout_s} s waiting for {what}")
        time.sleep(0.02)


def start_nodb_server(instance: str, device: str, output: IO | int,
                      env: dict[str, str] | None = None) -> tuple[subprocess.Popen, str]:
    """Starts the server serving `device` without a database on a free
    loopback port; returns the process and the device's full name."""
    port = free_loopback_port()
    server = subprocess.Popen(
        [SERVER, instance, "-nodb", "-dlist", device, "-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"],
        env=env if env is not None else dict(os.environ),
        stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    return server, f"tango://127.0.0.1:{port}/{device}#dbase=no"


def connect(name: str, server: subprocess.Popen, timeout_s: float = 30.0) -> tango.DeviceProxy:
    """A proxy to the device once the server answers; fails when the server
    ends first or does not answer within timeout_s."""
    def attempt():
        assert server.poll() is None, "the server process ended"
        try:
            proxy = tango.DeviceProxy(name)
            proxy.ping()
            return proxy
        except tango.DevFailed:
            return None
    proxy = wait_for(attempt, "the server to answer", timeout_s=timeout_s)
    proxy.set_timeout_millis(10000)
    return proxy
