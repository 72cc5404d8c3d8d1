"""The server as a process of its own, without a Tango database, read by this
process over loopback as a client on another machine would; the camera is
unplugged after a number of frames (VCAM_UNPLUG_AFTER)."""

from __future__ import annotations

import os
import threading

import numpy as np
import pytest
import tango
from tango import DevState

from server_process import connect, start_nodb_server, stop_process, wait_for

DEVICE = "test/ornis64/remote"
# About two seconds of frames at the virtual camera's 100 frames/s.
UNPLUG_AFTER_FRAMES = 200


@pytest.fixture
def remote_server(tmp_path):
    env = dict(os.environ, VCAM_UNPLUG_AFTER=str(UNPLUG_AFTER_FRAMES))
    log = open(tmp_path / "server.log", "w+")
    server, name = start_nodb_server("remote", DEVICE, log, env)
    try:
        yield name, server
    finally:
        stop_process(server)
        log.seek(0)
        print(log.read())
        log.close()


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
