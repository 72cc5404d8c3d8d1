"""The C++ store reads the dark and reference frames the Python package
wrote, value for value, with their settings (a negative offset too)."""
import os
import subprocess
import sys
import tempfile

import numpy as np

from ornis64 import calibration


def main(reader_program: str) -> int:
    with tempfile.TemporaryDirectory() as folder:
        os.environ["XDG_CONFIG_HOME"] = folder
        values = np.array([1234.5, 1 / 3, 65535.0, 1e-300, 0.0])
        for kind, settings in (("dark", calibration.FrameSettings(10000, 0, 0)),
                               ("reference", calibration.FrameSettings(1053, 63, -255))):
            calibration.save_frame(kind, calibration.StoredFrame(
                serial="VC000001", settings=settings, frames=20, created="2027-01-02T09:31:00Z",
                values=values))
            printed = subprocess.run(
                [reader_program, kind, "VC000001", str(settings.exposure_us), str(settings.gain),
                 str(settings.offset)], check=True, capture_output=True, text=True).stdout.split("\n")
            assert printed[:2] == ["frames 20", "created 2027-01-02T09:31:00Z"], printed
            read = np.array([float(v) for v in printed[2:] if v])
            assert np.array_equal(read, values), (kind, read)
        leftovers = [n for n in os.listdir(os.path.join(folder, "ornis64", "VC000001"))
                     if not n.endswith(".txt")]
        assert not leftovers, leftovers
    print("the C++ store reads the frames the Python package wrote")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
