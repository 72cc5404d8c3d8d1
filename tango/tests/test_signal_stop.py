"""A server stopped by SIGTERM (systemd, Starter) or SIGINT (Ctrl-C) stops
and closes its camera and ends with status 0, every time: a stop that
crashes now and then is what these rounds in a row are for."""

from __future__ import annotations

import os
import re
import signal

import pytest
from tango import DevState

from server_process import connect, start_nodb_server, stop_process

DEVICE = "test/ornis64/signal"
# The virtual camera's trace of a write of the acquisition state (0 stopped, 1 running).
STATE_WRITE = re.compile(r'"s2:([01])\."')


@pytest.mark.parametrize("signo, rounds", [(signal.SIGTERM, 6), (signal.SIGINT, 2)],
                         ids=["SIGTERM", "SIGINT"])
def test_stop_by_signal_closes_the_camera_and_exits_0(tmp_path, signo, rounds):
    env = dict(os.environ, VCAM_TRACE="1")
    for round_ in range(rounds):
        log_path = tmp_path / f"server{round_}.log"
        with open(log_path, "w") as log:
            server, name = start_nodb_server("signal", DEVICE, log, env)
            try:
                camera = connect(name, server)
                camera.Start()
                assert camera.state() == DevState.RUNNING, camera.status()
                server.send_signal(signo)
                status = server.wait(30)
            finally:
                if server.poll() is None:
                    stop_process(server)
        output = log_path.read_text()
        assert status == 0, f"round {round_}: exit status {status}\n{output}"
        assert STATE_WRITE.findall(output)[-1] == "0", f"round {round_}: camera left running\n{output}"
        assert output.splitlines()[-1] == (
            f"ornis64-tango signal: stopped by {signo.name}; the camera is stopped and closed"), output
