"""python3 -m ornis64_tango INSTANCE [Tango options]: the same as ornis64-tango."""

from .server import main

main()
