"""Which device of the process gets which camera, without a camera."""

from __future__ import annotations

from dataclasses import dataclass

import pytest

from ornis64_tango.claims import CameraClaims, CameraTakenError


@dataclass(frozen=True)
class Listed:
    serial: str
    accessible: bool = True


BUS = [Listed("A"), Listed("B"), Listed("C")]


@pytest.fixture
def claims():
    return CameraClaims()


def test_first_free_camera_skips_those_held_or_named_by_others(claims):
    claims.join("dev/1", "", lambda serial, to: None)
    claims.join("dev/2", "B", lambda serial, to: None)
    claims.join("dev/3", "", lambda serial, to: None)
    assert claims.choose("dev/1", BUS).serial == "A"
    assert claims.choose("dev/3", BUS).serial == "C"
    assert claims.choose("dev/4", BUS) is None
    # A device choosing again (its camera came back) may take its own.
    assert claims.choose("dev/1", BUS).serial == "A"
    claims.leave("dev/3")
    assert claims.choose("dev/4", BUS).serial == "C"


def test_a_camera_this_process_may_open_comes_first(claims):
    listed = [Listed("", accessible=False), Listed("B")]
    assert claims.choose("dev/1", listed).serial == "B"
    assert claims.choose("dev/2", listed).accessible is False


def test_a_device_that_names_a_camera_gets_it_from_one_that_took_it_unnamed(claims):
    handed = []

    def hand_over(serial, to):
        handed.append((serial, to))
        claims.release("dev/auto")

    claims.join("dev/auto", "", hand_over)
    claims.choose("dev/auto", BUS)
    claims.join("dev/named", "A", lambda serial, to: None)
    claims.take("dev/named", "A")
    assert handed == [("A", "dev/named")]
    assert claims.holders() == {"dev/named": "A"}
    assert claims.choose("dev/auto", BUS).serial == "B"


def test_two_devices_naming_one_camera(claims):
    claims.join("dev/1", "A", lambda serial, to: None)
    claims.join("dev/2", "A", lambda serial, to: None)
    claims.take("dev/1", "A")
    with pytest.raises(CameraTakenError, match="dev/1"):
        claims.take("dev/2", "A")


def busy(serial, to):
    raise RuntimeError("the camera thread did not take the command")


@pytest.mark.parametrize("hand_over, reason", [
    (lambda serial, to: None, "did not give it up"),
    (busy, "could not give it up: the camera thread did not take the command"),
])
def test_a_holder_that_does_not_give_the_camera_up(claims, hand_over, reason):
    claims.join("dev/auto", "", hand_over)
    claims.choose("dev/auto", BUS)
    claims.join("dev/named", "A", lambda serial, to: None)
    with pytest.raises(CameraTakenError, match=reason):
        claims.take("dev/named", "A")
    assert claims.holders() == {"dev/auto": "A"}
