"""The server registered in a real Tango database, as in a lab: a MariaDB
server and the database device server (DataBaseds) of its own in a
temporary folder, on free loopback ports."""

from __future__ import annotations

import os
import pwd
import shutil
import subprocess
from pathlib import Path

import pytest
import tango
from tango import DevState

from server_process import SERVER, free_loopback_port, stop_process, wait_for

MARIADBD = shutil.which("mariadbd") or "/usr/sbin/mariadbd"
MARIADB = shutil.which("mariadb") or "/usr/bin/mariadb"
INSTALL_DB = shutil.which("mariadb-install-db") or "/usr/bin/mariadb-install-db"
DATABASEDS = "/usr/lib/tango/DataBaseds"
TANGO_SCHEMA = "/usr/share/dbconfig-common/data/tango-db/install/mysql"
DEVICES = ("lab/ornis64/1", "lab/ornis64/2")
SERVER_INSTANCE = "ornis64-tango/dbtest"

pytestmark = pytest.mark.skipif(
    not all(os.path.exists(p) for p in (MARIADBD, MARIADB, INSTALL_DB, DATABASEDS, TANGO_SCHEMA)),
    reason="needs mariadb-server and tango-db (scripts/install-deps.sh)")


class Processes:
    """Processes started by a fixture, ended in reverse order."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.running: list[tuple[subprocess.Popen, object]] = []

    def start(self, name: str, args: list[str], env: dict[str, str] | None = None) -> subprocess.Popen:
        log = open(self.folder / f"{name}.log", "w")
        process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, env=env)
        self.running.append((process, log))
        return process

    def stop_all(self) -> None:
        for process, log in reversed(self.running):
            stop_process(process, 15)
            log.close()
        self.running.clear()


@pytest.fixture(scope="module")
def tango_host(tmp_path_factory):
    """host:port of a Tango database that holds nothing but itself."""
    folder = tmp_path_factory.mktemp("tango-db")
    data, socket_path = folder / "data", str(folder / "mysql.sock")
    user = pwd.getpwuid(os.getuid()).pw_name
    # The database needs no camera: nothing of the virtual one preloaded.
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([INSTALL_DB, "--no-defaults", f"--user={user}", f"--datadir={data}",
                    "--auth-root-authentication-method=normal", "--skip-test-db"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                   env=plain)
    processes = Processes(folder)
    try:
        sql_port = free_loopback_port()
        mariadbd = processes.start("mariadbd", [
            MARIADBD, "--no-defaults", f"--user={user}", f"--datadir={data}",
            f"--socket={socket_path}", "--bind-address=127.0.0.1", f"--port={sql_port}",
            "--skip-log-bin", "--innodb-buffer-pool-size=16M"], env=plain)
        sql = [MARIADB, "--no-defaults", "-uroot", f"--socket={socket_path}"]

        def sql_ready():
            assert mariadbd.poll() is None, "mariadbd ended"
            return subprocess.run(sql + ["-e", "SELECT 1"], capture_output=True, timeout=10,
                                  env=plain).returncode == 0
        wait_for(sql_ready, "MariaDB", timeout_s=60)
        subprocess.run(sql, input=(
            "CREATE DATABASE tango; USE tango;\n"
            f"source {TANGO_SCHEMA};\n"
            "CREATE USER 'tango'@'127.0.0.1' IDENTIFIED BY 'tango';\n"
            "GRANT ALL ON tango.* TO 'tango'@'127.0.0.1';\n"),
            text=True, check=True, capture_output=True, timeout=120, env=plain)

        tango_port = free_loopback_port()
        env = dict(plain, MYSQL_HOST=f"127.0.0.1:{sql_port}", MYSQL_USER="tango",
                   MYSQL_PASSWORD="tango", MYSQL_DATABASE="tango",
                   TANGO_HOST=f"127.0.0.1:{tango_port}")
        databaseds = processes.start("databaseds", [
            DATABASEDS, "2", "-ORBendPoint", f"giop:tcp:127.0.0.1:{tango_port}"], env=env)

        def database_ready():
            assert databaseds.poll() is None, "DataBaseds ended"
            try:
                return tango.Database("127.0.0.1", tango_port)
            except tango.DevFailed:
                return None
        wait_for(database_ready, "the Tango database", timeout_s=60)
        yield f"127.0.0.1:{tango_port}"
    finally:
        processes.stop_all()


def test_two_devices_registered_in_one_instance_serve_a_camera_each(tango_host, tmp_path):
    """As docs/tango.md registers them: one names its camera, one takes the other."""
    host, port = tango_host.split(":")
    database = tango.Database(host, int(port))
    info = tango.DbDevInfo()
    for device in DEVICES:
        info.name, info._class, info.server = device, "Ornis64Camera", SERVER_INSTANCE
        database.add_device(info)
    database.put_device_property(DEVICES[0], {"SerialNumber": ["VC000002"]})

    processes = Processes(tmp_path)
    try:
        processes.start("server", [
            SERVER, SERVER_INSTANCE.split("/")[1],
            "-ORBendPoint", "giop:tcp:127.0.0.1:"],
            env=dict(os.environ, TANGO_HOST=tango_host, VCAM_CAMERAS="2"))
        cameras = [tango.DeviceProxy(f"tango://{tango_host}/{device}") for device in DEVICES]

        def answer():
            try:
                return all(camera.state() != DevState.UNKNOWN for camera in cameras)
            except tango.DevFailed:
                return False
        wait_for(answer, "the registered server", timeout_s=30)
        for camera in cameras:
            assert camera.state() == DevState.ON, camera.status()
        assert [camera.SerialNumber for camera in cameras] == ["VC000002", "VC000001"]

        # A serial that is not on the bus: FAULT with the library's reason;
        # the other device is not disturbed.
        database.put_device_property(DEVICES[0], {"SerialNumber": ["NOT-THERE"]})
        cameras[0].Init()
        assert cameras[0].state() == DevState.FAULT
        assert "KT_ERR_SERIAL_NUM_NOT_FOUND" in cameras[0].status()
        assert cameras[1].state() == DevState.ON

        # Init with a refused property: FAULT, and nothing reads as valid
        # from the camera the device closed, until an Init that works.
        database.put_device_property(DEVICES[1], {"RecoveryInterval": ["-1"]})
        with pytest.raises(tango.DevFailed) as refused:
            cameras[1].Init()
        assert refused.value.args[0].reason == "ORNIS64_INVALID_PROPERTY"
        assert cameras[1].state() == DevState.FAULT
        assert "RecoveryInterval is -1.0" in cameras[1].status()
        for name in ("Exposure", "SerialNumber"):
            with pytest.raises(tango.DevFailed, match="RecoveryInterval is -1.0"):
                cameras[1].read_attribute(name)
        database.put_device_property(DEVICES[1], {"RecoveryInterval": ["0.5"]})
        cameras[1].Init()
        assert cameras[1].state() == DevState.ON, cameras[1].status()
        assert cameras[1].SerialNumber == "VC000001"
    finally:
        processes.stop_all()


def register(tango_host: str, device: str, instance: str, properties: dict[str, list[str]]) -> None:
    host, port = tango_host.split(":")
    database = tango.Database(host, int(port))
    info = tango.DbDevInfo()
    info.name, info._class, info.server = device, "Ornis64Camera", f"ornis64-tango/{instance}"
    database.add_device(info)
    database.put_device_property(device, properties)


def test_registered_server_with_a_bad_property_exits_with_one_line(tango_host):
    register(tango_host, "lab/ornis64/badproperty", "badproperty", {"RecoveryInterval": ["-1"]})
    server = subprocess.run([SERVER, "badproperty", "-ORBendPoint", "giop:tcp:127.0.0.1:"],
                            env=dict(os.environ, TANGO_HOST=tango_host), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    assert server.returncode == 1, (server.stdout, server.stderr)
    assert server.stderr.splitlines()[-1] == (
        "ornis64-tango badproperty: cannot start: device lab/ornis64/badproperty: "
        "bad device property: RecoveryInterval is -1.0; it takes seconds, 0 or more"), server.stderr

