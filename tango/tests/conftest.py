"""One Ornis64Camera device for the whole session, served in this process on
the virtual camera (a Tango server can be started only once per process).

The tests reach the virtual camera through its C API, which vcam-run
preloads into this process; every test starts from the device stopped with
the camera's start-up settings."""

from __future__ import annotations

from typing import Any

import pytest
import tango
from tango.test_context import DeviceTestContext

from helpers import VirtualCamera
from ornis64_tango.server import Ornis64Camera

DEVICE_TIMEOUT_MS = 10000

@pytest.fixture(scope="session")
def proxy() -> tango.DeviceProxy:
    properties = {"RecoveryInterval": 0.5}
    with DeviceTestContext(Ornis64Camera, process=False, host="127.0.0.1",
                           properties=properties, timeout=30) as device:
        device.set_timeout_millis(DEVICE_TIMEOUT_MS)
        yield device


@pytest.fixture(scope="session")
def startup_settings(proxy: tango.DeviceProxy) -> dict[str, Any]:
    assert proxy.state() == tango.DevState.ON, proxy.status()
    return {name: proxy.read_attribute(name).value
            for name in ("Mode", "Exposure", "Gain", "Offset", "FullScale")}


@pytest.fixture(scope="session")
def vcam(proxy: tango.DeviceProxy) -> VirtualCamera:
    return VirtualCamera()


@pytest.fixture
def device(proxy: tango.DeviceProxy, startup_settings: dict[str, Any],
           vcam: VirtualCamera) -> tango.DeviceProxy:
    """The device stopped, with the start-up settings and no dark frame."""
    if proxy.state() == tango.DevState.FAULT:
        vcam.plug()
        proxy.Reconnect()
    proxy.Stop()
    proxy.ClearDark()
    proxy.Averaging = 1
    for name, value in startup_settings.items():
        proxy.write_attribute(name, value)
    assert proxy.state() == tango.DevState.ON, proxy.status()
    return proxy
