"""The server as a process of its own, without a Tango database, read by this
process over loopback as a client on another machine would; the camera is
unplugged after a number of frames (VCAM_UNPLUG_AFTER)."""

from __future__ import annotations

import os
import subprocess
import threading

import numpy as np
import pytest
import tango
from tango import DevState

from helpers import SERVER, free_loopback_port, stop_process, wait_for

DEVICE = "test/ornis64/remote"
# About two seconds of frames at the virtual camera's 100 frames/s.
UNPLUG_AFTER_FRAMES = 200


@pytest.fixture
def remote_server(tmp_path):
    port = free_loopback_port()
    env = dict(os.environ, VCAM_UNPLUG_AFTER=str(UNPLUG_AFTER_FRAMES))
    log = open(tmp_path / "server.log", "w+")
    server = subprocess.Popen(
        [SERVER, "remote", "-nodb", "-dlist", DEVICE,
         "-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"],
        env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        yield f"tango://127.0.0.1:{port}/{DEVICE}#dbase=no", server
    finally:
        stop_process(server)
        log.seek(0)
        print(log.read())
        log.close()


def connect(name: str, server: subprocess.Popen) -> tango.DeviceProxy:
    def attempt():
        assert server.poll() is None, "the server process ended"
        try:
            proxy = tango.DeviceProxy(name)
            proxy.ping()
            return proxy
        except tango.DevFailed:
            return None
    proxy = wait_for(attempt, "the server to answer", timeout_s=30)
    proxy.set_timeout_millis(10000)
    return proxy


def test_remote_client_reads_spectra_and_sees_the_unplug(remote_server):
    name, server = remote_server
    camera = connect(name, server)
    assert camera.state() == DevState.ON, camera.status()
    assert camera.SerialNumber == "VC000001"
    assert camera.get_attribute_config("Exposure").min_value == "1053"
    with pytest.raises(tango.DevFailed) as refused:
        camera.Gain = 64
    assert "Traceback" not in refused.value.args[0].desc

    spectra = []
    lock = threading.Lock()

    def on_event(event):
        if not event.err and event.attr_value is not None and event.attr_value.value is not None:
            with lock:
                spectra.append(event.attr_value.value)

    event_id = camera.subscribe_event("Spectrum", tango.EventType.CHANGE_EVENT, on_event)
    try:
        camera.Start()
        wait_for(lambda: len(spectra) >= 3, "spectra from the remote server")
        wait_for(lambda: camera.state() == DevState.FAULT, "FAULT after the unplug")
    finally:
        camera.unsubscribe_event(event_id)
    with lock:
        assert all(s.dtype == np.uint16 and s.shape == (2048,) for s in spectra)
    assert "(-4)" in camera.status()

    # The camera stays gone: the client gets the library's reason, no traceback.
    with pytest.raises(tango.DevFailed) as failure:
        camera.Reconnect()
    error = failure.value.args[0]
    assert error.reason.startswith("KT_ERR_"), error
    assert "Traceback" not in error.desc
    assert camera.state() == DevState.FAULT
