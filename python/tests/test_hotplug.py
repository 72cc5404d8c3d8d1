# SPDX-License-Identifier: LGPL-2.1-or-later
"""Cameras arriving and leaving: callbacks, watch(), a Camera whose camera
left, and a camera this process may not open."""

from __future__ import annotations

import queue
import threading
import time

import pytest

import ornis64
from vcam_control import LIBUSB_ERROR_ACCESS, LIBUSB_ERROR_BUSY, LIBUSB_ERROR_NO_DEVICE

EVENT_WAIT_S = 10


def later(seconds: float, action) -> threading.Thread:
    thread = threading.Thread(target=lambda: (time.sleep(seconds), action()))
    thread.start()
    return thread


def next_event_of(events: queue.SimpleQueue, serial: str):
    """The next event of this camera (the bus emptied for a test may still
    announce earlier cameras leaving)."""
    while True:
        event, info = events.get(timeout=EVENT_WAIT_S)
        if info.serial == serial:
            return event, info


def test_on_hotplug_reports_arrivals_and_departures_until_closed(bus):
    events: queue.SimpleQueue = queue.SimpleQueue()
    subscription = ornis64.on_hotplug(lambda event, info: events.put((event, info)))
    with subscription:
        camera = bus.add(serial="HOT-1")
        event, info = next_event_of(events, "HOT-1")
        assert (event, info.serial) == ("arrived", "HOT-1")
        assert isinstance(info, ornis64.CameraInfo) and info.index == -1
        bus.unplug(camera)
        event, info = next_event_of(events, "HOT-1")
        assert (event, info.serial) == ("left", "HOT-1")
    assert subscription.closed
    bus.plug(camera)
    time.sleep(0.3)
    assert all(info.serial != "HOT-1" for _, info in iter_queue(events))


def test_a_callback_may_open_the_camera_and_close_its_subscription(bus):
    opened: queue.SimpleQueue = queue.SimpleQueue()

    def on_arrival(event, info):
        if event == "arrived":
            subscription.close()
            listed = [c.serial for c in ornis64.cameras()]
            with ornis64.Camera(serial=info.serial) as cam:
                opened.put((listed, cam.info.serial))

    subscription = ornis64.on_hotplug(on_arrival)
    bus.add(serial="HOT-2")
    assert opened.get(timeout=EVENT_WAIT_S) == (["HOT-2"], "HOT-2")
    assert subscription.closed
    bus.add(serial="HOT-3")
    time.sleep(0.3)
    assert opened.empty()


def iter_queue(events: queue.SimpleQueue):
    while not events.empty():
        yield events.get()


def test_watch_yields_events_as_they_happen_and_ends_after_its_timeout(bus):
    events = ornis64.watch(timeout=1.0)
    camera = bus.add(serial="HOT-4")  # before the loop: not missed
    unplug = later(0.2, lambda: bus.unplug(camera))
    start = time.monotonic()
    # The bus emptied for this test may still announce earlier cameras leaving.
    seen = [(event, info.serial) for event, info in events if info.serial == "HOT-4"]
    unplug.join()
    assert seen == [("arrived", "HOT-4"), ("left", "HOT-4")]
    assert 1.0 <= time.monotonic() - start < 1.0 + EVENT_WAIT_S


@pytest.mark.parametrize("timeout", [0, -1, float("nan"), "1", True])
def test_watch_refuses_a_bad_timeout(timeout):
    with pytest.raises(ValueError, match="timeout"):
        ornis64.watch(timeout=timeout)


@pytest.mark.parametrize("call", [
    lambda cam: cam.exposure_us,  # the library holds it: no transfer would notice
    lambda cam: cam.running,
    lambda cam: setattr(cam, "gain", 3),
    lambda cam: cam.read(),
    lambda cam: cam.i2c_read(0xA0, 1),
], ids=["exposure", "running", "set gain", "read", "i2c"])
def test_a_camera_that_left_fails_its_next_call_at_once_and_closes(bus, call):
    bus.add(serial="STAY")
    leaving = bus.add(serial="GONE")
    with ornis64.Camera(serial="STAY") as stays:
        cam = ornis64.Camera(serial="GONE")
        bus.unplug(leaving)
        deadline = time.monotonic() + EVENT_WAIT_S
        while not cam._device.gone and time.monotonic() < deadline:
            time.sleep(0.01)
        start = time.monotonic()
        with pytest.raises(ornis64.Ornis64Error) as raised:
            call(cam)
        assert time.monotonic() - start < 1.0
        assert raised.value.code == LIBUSB_ERROR_NO_DEVICE
        assert "unplugged" in str(raised.value)
        cam.close()
        cam.close()
        assert cam.closed
        assert stays.read().shape == (stays.pixels,)  # the other camera is untouched


def test_a_camera_this_process_may_not_open_is_listed_and_named_when_opened(bus):
    bus.add(serial="OPEN-OK")
    denied = bus.add(serial="DENIED")
    bus.fail_open(denied, LIBUSB_ERROR_ACCESS)
    listed = ornis64.cameras()
    assert [(c.accessible, c.access) for c in listed] == [(True, 0), (False, LIBUSB_ERROR_ACCESS)]
    assert listed[0].access_text == ""
    assert listed[1].access_text == ("not accessible: permission denied \u2014 install the udev "
                                     "rule (docs/install.md) or re-plug the camera")
    with pytest.raises(ornis64.Ornis64Error) as raised:
        ornis64.Camera(index=1)
    assert raised.value.code == LIBUSB_ERROR_ACCESS
    assert "permission denied" in str(raised.value) and "udev rule" in str(raised.value)
    with ornis64.Camera(index=0) as cam:
        assert cam.info.serial == "OPEN-OK"


def test_a_camera_another_process_holds_is_named_when_opened(bus):
    busy = bus.add(serial="BUSY")
    bus.fail_claim(busy, LIBUSB_ERROR_BUSY)
    with pytest.raises(ornis64.Ornis64Error, match="another process has the camera open") as raised:
        ornis64.Camera(serial="BUSY")
    assert raised.value.code == LIBUSB_ERROR_BUSY
