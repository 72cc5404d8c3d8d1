"""Opening the camera a device serves: the one its SerialNumber names, or
the first that no other device of the process has or names."""

from __future__ import annotations

from typing import Any

import ornis64
from ornis64.errors import KT_ERR_NO_DEVICES_ATTACHED, KT_ERR_SERIAL_NUM_NOT_FOUND

from .claims import CLAIMS


def open_camera(device: str, named: str, previous: str) -> Any:
    """An open ornis64.Camera for `device`, held for it in the process's
    claims until the device leaves or hands it over.

    `named` is the device's SerialNumber; when it is empty, `previous` is
    the camera the device had before (it waits for that one rather than
    taking another), or empty for the first free camera."""
    if named:
        CLAIMS.take(device, named)
        return _open_held(device, lambda: ornis64.Camera(serial=named), keep_claim=True)
    listed = ornis64.cameras()
    wanted = [info for info in listed if info.serial == previous] if previous else listed
    chosen = CLAIMS.choose(device, wanted)
    if chosen is None:
        raise _nothing_free(device, listed, previous)
    if getattr(chosen, "accessible", True):
        opener = lambda: ornis64.Camera(serial=chosen.serial)  # noqa: E731
    else:  # its texts are empty: open it by index, which says why it cannot be opened
        opener = lambda: ornis64.Camera(index=chosen.index)  # noqa: E731
    return _open_held(device, opener, keep_claim=bool(previous))


def _open_held(device: str, opener: Any, keep_claim: bool) -> Any:
    try:
        return opener()
    except BaseException:
        # A device keeps the claim on the camera it serves while that camera
        # is away, so that no other device takes it when it comes back.
        if not keep_claim:
            CLAIMS.release(device)
        raise


def _nothing_free(device: str, listed: list[Any], previous: str) -> ornis64.Ornis64Error:
    if previous:
        return ornis64.Ornis64Error(KT_ERR_SERIAL_NUM_NOT_FOUND, f"open camera {previous}",
                                    detail="it is not on the bus; it is opened when it comes back")
    if not listed:
        return ornis64.Ornis64Error(KT_ERR_NO_DEVICES_ATTACHED, "open the first free camera")
    held = CLAIMS.holders()
    taken = ", ".join(f"{info.serial} ({_user(info.serial, held, device)})" for info in listed)
    return ornis64.Ornis64Error(KT_ERR_NO_DEVICES_ATTACHED, "open the first free camera",
                                detail=f"every camera on the bus is another device's: {taken}")


def _user(serial: str, held: dict[str, str], device: str) -> str:
    return next((name for name, s in held.items() if s == serial and name != device),
                "named by another device")
