"""The TCP ports a server's command line asks to listen on, and whether
another program already listens there.

The ORB reports a port that is taken only as an unidentified exception, with
its reason on lines of its own log; looking before the ORB starts lets the
server say so in one line.
"""

from __future__ import annotations

import errno
import socket
from typing import Sequence


def _option_values(args: Sequence[str], name: str) -> list[str]:
    """Values of -name / --name, given as the next argument or after '='."""
    values = []
    for i, arg in enumerate(args):
        for flag in (f"-{name}", f"--{name}"):
            if arg == flag and i + 1 < len(args):
                values.append(args[i + 1])
            elif arg.startswith(flag + "="):
                values.append(arg[len(flag) + 1:])
    return values


def requested_ports(args: Sequence[str]) -> list[tuple[str, int]]:
    """(host, port) of each TCP endpoint with a fixed port named by -port
    (with -host) or -ORBendPoint giop:tcp:HOST:PORT; host "" is any address.
    ValueError for a port that is not a number from 0 to 65535 (an empty
    one or 0 lets the system choose)."""
    endpoints = []
    hosts = _option_values(args, "host")
    for port in _option_values(args, "port"):
        endpoints.append(f"giop:tcp:{hosts[-1] if hosts else ''}:{port}")
    endpoints += _option_values(args, "ORBendPoint")
    ports = []
    for endpoint in endpoints:
        if not endpoint.startswith("giop:tcp:"):
            continue
        host, _, port = endpoint[len("giop:tcp:"):].rpartition(":")
        if port and not (port.isdigit() and int(port) <= 65535):
            raise ValueError(f"{port!r} in {endpoint} is not a port number (0 to 65535)")
        if port and int(port) > 0:
            ports.append((host.strip("[]"), int(port)))
    return ports


def port_in_use(host: str, port: int) -> bool:
    """True when binding host:port fails because something listens there.
    A host that does not resolve is left for the ORB to report."""
    try:
        family, kind, proto, _, address = socket.getaddrinfo(
            host or None, port, type=socket.SOCK_STREAM, flags=socket.AI_PASSIVE)[0]
    except OSError:
        return False
    with socket.socket(family, kind, proto) as probe:
        # Connections of an earlier run that linger in TIME_WAIT do not
        # count as holding the port.
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(address)
        except OSError as error:
            return error.errno == errno.EADDRINUSE
    return False
