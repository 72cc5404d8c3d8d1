"""A server that cannot start ends with exit status 1 and one line of its own
on standard error that says why, so that Starter, systemd or a script sees
the failure. Each case starts the server as a process of its own."""

from __future__ import annotations

import os
import socket
import subprocess

import pytest

from server_process import SERVER, free_loopback_port

INSTANCE = "startup"
DEVICE = "test/ornis64/startup"


@pytest.fixture
def taken_port():
    """A loopback port on which another program listens."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        yield holder.getsockname()[1]


def file_database(folder, properties: dict[str, str]) -> str:
    """A Tango database file (-file=) that declares the device with `properties`."""
    path = folder / "devices.db"
    lines = [f"ornis64-tango/{INSTANCE}/DEVICE/Ornis64Camera: {DEVICE}"]
    lines += [f"{DEVICE}->{name}: {value}" for name, value in properties.items()]
    path.write_text("\n".join(lines) + "\n")
    return f"-file={path}"


def start_and_expect_failure(args: list[str], **env: str) -> str:
    """Runs the server, which must end by itself with status 1; returns its
    one line on standard error."""
    server = subprocess.run([SERVER, INSTANCE, *args], env=dict(os.environ, **env),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    assert server.returncode == 1, (server.returncode, server.stdout, server.stderr)
    # Tango may print remarks of its own before (e.g. that it finds no
    # notification daemon); the server's own is a single line, the last.
    lines = server.stderr.splitlines()
    own = [line for line in lines if line.startswith(f"ornis64-tango {INSTANCE}:")]
    assert len(own) == 1 and own[0] == lines[-1], server.stderr
    assert "Traceback" not in server.stderr and "Exited" not in server.stdout
    return own[0]


@pytest.mark.parametrize("endpoint", [
    lambda port: ["-port", str(port)],
    lambda port: ["-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"],
], ids=["-port", "-ORBendPoint"])
def test_port_taken(taken_port, endpoint):
    line = start_and_expect_failure(["-nodb", "-dlist", DEVICE, *endpoint(taken_port)])
    assert f"cannot start: port {taken_port} is already in use" in line


def test_port_that_is_no_number():
    line = start_and_expect_failure(["-nodb", "-dlist", DEVICE, "-port", "abc"])
    assert "cannot start: 'abc'" in line and "not a port number" in line


@pytest.mark.parametrize("properties, cameras, expected", [
    (None, "0", ["the camera cannot be opened", "KT_ERR_NO_DEVICES_ATTACHED"]),
    ({"SerialNumber": "NOT-THERE"}, "1", ["the camera cannot be opened", "'NOT-THERE'",
                                          "KT_ERR_SERIAL_NUM_NOT_FOUND"]),
    ({"Serial": "NOT-THERE"}, "1", ["the camera cannot be opened", "'NOT-THERE'",
                                    "KT_ERR_SERIAL_NUM_NOT_FOUND"]),
    ({"SerialNumber": "VC000001", "Serial": "VC000002"}, "2",
     ["bad device property", "SerialNumber is 'VC000001' but its older name Serial is 'VC000002'"]),
    ({"RecoveryInterval": "-1"}, "1", ["bad device property", "RecoveryInterval is -1"]),
    ({"RecoveryInterval": "nan"}, "1", ["bad device property", "RecoveryInterval is nan"]),
    ({"RecoveryInterval": "soon"}, "1", ["bad device property", "'soon'"]),
], ids=["nodb-no-camera", "serial-not-there", "older-name-serial-not-there", "both-names-differ",
        "negative-interval", "nan-interval", "word-interval"])
def test_device_without_a_database_server_that_cannot_start(tmp_path, properties, cameras, expected):
    """None: -nodb, which gives the properties their defaults; else a -file database."""
    where = ["-nodb", "-dlist", DEVICE] if properties is None else [file_database(tmp_path, properties)]
    line = start_and_expect_failure(
        [*where, "-ORBendPoint", f"giop:tcp:127.0.0.1:{free_loopback_port()}"],
        VCAM_CAMERAS=cameras)
    assert line.startswith(f"ornis64-tango {INSTANCE}: cannot start: device {DEVICE}: "), line
    for text in expected:
        assert text in line
