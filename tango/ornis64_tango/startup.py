"""Running the server process so that a start-up that fails is seen as a
failure: one line on standard error that says why, and exit status 1, for
Starter, systemd or a script to act on (PyTango's own runner prints several
lines on standard output and ends with status 0)."""

from __future__ import annotations

import sys
from typing import Sequence

import tango
from tango.server import run

from .listen_port import port_in_use, requested_ports

FAILED = 1
INTERRUPTED = 130
# What PyTango makes of a C++ exception it does not know, such as the ORB's
# when it cannot set up its endpoint; the ORB logs the reason itself.
UNKNOWN_CPP_EXCEPTION = "unidentifiable C++ exception"


def describe(error: BaseException) -> str:
    """The reason an error gives, on one line."""
    if isinstance(error, tango.DevFailed) and error.args:
        text = error.args[0].desc  # the first error is the cause, later ones add context
    else:
        text = str(error) or type(error).__name__
    return " ".join(text.split())


def run_server(classes: Sequence[type], argv: Sequence[str]) -> int:
    """Runs the Tango server of `classes` with the command line `argv`
    (program name first) until it is shut down; returns the exit status."""
    instance = next((arg for arg in argv[1:] if not arg.startswith("-")), "")
    name = f"{argv[0]} {instance}".strip()
    started = False

    def ready() -> None:
        nonlocal started
        started = True

    try:
        ports = requested_ports(argv[1:])
    except ValueError as error:
        print(f"{name}: cannot start: {error}", file=sys.stderr)
        return FAILED
    for host, port in ports:
        if port_in_use(host, port):
            print(f"{name}: cannot start: port {port} is already in use by another program",
                  file=sys.stderr)
            return FAILED
    try:
        run(classes, args=list(argv), raises=True, post_init_callback=ready)
    except KeyboardInterrupt:
        return INTERRUPTED
    except Exception as error:
        reason = describe(error)
        if reason == UNKNOWN_CPP_EXCEPTION:
            reason = "the ORB could not be set up (its own lines above say why)"
        print(f"{name}: {'stopped' if started else 'cannot start'}: {reason}", file=sys.stderr)
        return FAILED
    return 0
