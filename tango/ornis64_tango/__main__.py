"""python3 -m ornis64_tango INSTANCE [Tango options]: the same as ornis64-tango."""

import sys

from .server import main

sys.exit(main())
