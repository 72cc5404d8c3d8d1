"""The Python package reads the calibration the C++ store wrote and gives the
same wavelengths; its corrections give what the C++ ones do."""
import os
import subprocess
import sys
import tempfile

import numpy as np

from ornis64 import calibration, spectra


def main(sample_program: str) -> int:
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, XDG_CONFIG_HOME=folder)
        printed = subprocess.run([sample_program], env=env, check=True, capture_output=True, text=True).stdout
        os.environ["XDG_CONFIG_HOME"] = folder
        c = calibration.load("VC000001")
        assert c is not None, "no calibration found"
        assert c.rms_nm == 0.0125
        nm = c.wavelengths(2048)
        for line in printed.split("\n"):
            if line:
                pixel, value = line.split()
                assert abs(nm[int(pixel)] - float(value)) < 1e-9, (pixel, nm[int(pixel)], value)
        assert calibration.load("NOTHING") is None
        assert calibration.load("../etc") is None

    # The corrections' table of the C++ tests.
    sample = np.array([1100, 600, 65535, 1000, 1000.0])
    dark = np.array([100, 100, 100, 100, 1000.0])
    reference = np.array([2100, 1100, 2100, 100, 1000.0])
    t = spectra.transmittance(sample, dark, reference)
    assert np.allclose(t[:3], [50, 50, 65435 / 2000 * 100]) and np.isnan(t[3:]).all()
    a = spectra.absorbance(sample, dark, reference)
    assert np.allclose(a[:2], np.log10(2)) and np.isnan(a[3:]).all()
    assert list(spectra.saturated(sample, dark)) == [False, False, True, False, False]
    print("the Python package agrees with the C++ store and corrections")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
