"""Two Ornis64Camera devices for the whole session, served in this process
on two virtual cameras (a Tango server can be started only once per
process): `device` names the first camera by its SerialNumber, `second`
has none and takes the other. The second is declared first, so that it
takes the first camera and hands it over when the first device is created.

The tests reach the virtual cameras through their C API, which vcam-run
preloads into this process; every test starts from both devices stopped
with their cameras' start-up settings."""

from __future__ import annotations

import os
import tempfile
from typing import Any

import pytest
import tango
from tango.test_context import MultiDeviceTestContext

from helpers import Lamp, VirtualCamera
from ornis64_tango.processing import ProcessedQuantity
from ornis64_tango.server import Ornis64Camera

# Read by the virtual camera at the first libusb call, which comes later.
os.environ.setdefault("VCAM_CAMERAS", "2")
# Calibrations are looked for here, never in the user's own folder; a test
# that wants one points XDG_CONFIG_HOME at a folder of its own.
os.environ["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="ornis64-tango-tests-")

DEVICE_TIMEOUT_MS = 10000
FIRST, SECOND = "test/ornis64/first", "test/ornis64/second"
SETTINGS = ("Mode", "Exposure", "Gain", "Offset", "FullScale")


@pytest.fixture(scope="session")
def server():
    devices = [{"class": Ornis64Camera, "devices": [
        {"name": SECOND, "properties": {"RecoveryInterval": 0.5}},
        {"name": FIRST, "properties": {"RecoveryInterval": 0.5, "SerialNumber": "VC000001"}},
    ]}]
    with MultiDeviceTestContext(devices, process=False, host="127.0.0.1", timeout=30) as context:
        yield context


def _proxy(server, name: str) -> tango.DeviceProxy:
    proxy = server.get_device(name)
    proxy.set_timeout_millis(DEVICE_TIMEOUT_MS)
    return proxy


@pytest.fixture(scope="session")
def proxy(server) -> tango.DeviceProxy:
    return _proxy(server, FIRST)


@pytest.fixture(scope="session")
def second_proxy(server) -> tango.DeviceProxy:
    return _proxy(server, SECOND)


def _startup_settings(proxy: tango.DeviceProxy) -> dict[str, Any]:
    assert proxy.state() == tango.DevState.ON, proxy.status()
    return {name: proxy.read_attribute(name).value for name in SETTINGS}


@pytest.fixture(scope="session")
def startup_settings(proxy: tango.DeviceProxy) -> dict[str, Any]:
    return _startup_settings(proxy)


@pytest.fixture(scope="session")
def second_startup_settings(second_proxy: tango.DeviceProxy) -> dict[str, Any]:
    return _startup_settings(second_proxy)


@pytest.fixture(scope="session")
def vcam(proxy: tango.DeviceProxy) -> VirtualCamera:
    return VirtualCamera(0)


@pytest.fixture(scope="session")
def second_vcam(second_proxy: tango.DeviceProxy) -> VirtualCamera:
    return VirtualCamera(1)


def _reset(proxy: tango.DeviceProxy, settings: dict[str, Any], camera: VirtualCamera) -> tango.DeviceProxy:
    """The device stopped, with the start-up settings, no dark frame, no
    reference, and its camera before the fluorescent lamp."""
    if proxy.state() == tango.DevState.FAULT:
        camera.plug()
        proxy.Reconnect()
    proxy.Stop()
    proxy.ClearDark()
    proxy.ClearReference()
    proxy.ProcessedQuantity = ProcessedQuantity.COUNTS
    camera.set_lamp(Lamp.FLUORESCENT)
    proxy.Averaging = 1
    for name, value in settings.items():
        proxy.write_attribute(name, value)
    assert proxy.state() == tango.DevState.ON, proxy.status()
    return proxy


@pytest.fixture
def device(proxy, startup_settings, vcam, second) -> tango.DeviceProxy:
    return _reset(proxy, startup_settings, vcam)


@pytest.fixture
def second(second_proxy, second_startup_settings, second_vcam) -> tango.DeviceProxy:
    return _reset(second_proxy, second_startup_settings, second_vcam)
