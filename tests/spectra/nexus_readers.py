"""A NeXus run as h5py and silx read it: NXdata with the right signal and
axes, per-frame records, the detector's description and the calibration."""
import subprocess
import sys
import tempfile
from pathlib import Path

import h5py
import numpy as np
from silx.io import nxdata


def main(sample_program: str) -> int:
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "run.h5"
        subprocess.run([sample_program, str(path)], check=True)
        with h5py.File(path, "r") as f:
            assert f.attrs["default"] == "entry"
            entry = f["entry"]
            assert entry.attrs["NX_class"] == "NXentry"
            assert entry["start_time"][()].decode() == "2027-01-02T09:30:00Z"
            assert entry["end_time"][()].rstrip(b"\0").decode() == "2027-01-02T09:30:01Z"
            data = entry["data"]
            assert nxdata.is_valid_nxdata(data), "entry/data is not valid NXdata"
            view = nxdata.NXdata(data)
            assert view.signal_name == "intensity"
            assert view.signal.shape == (3, 64) and view.signal.dtype == np.uint16
            assert view.axes_names == [None, "wavelength"], view.axes_names
            assert np.allclose(view.axes[1][:2], [350.0, 357.8125])
            assert list(data["sequence"][()]) == [0, 1, 2]
            assert data["time"][0].rstrip(b"\0").decode() == "2027-01-02T09:30:00.000000000Z"
            assert list(data["exposure_us"][()]) == [10000] * 3
            assert list(data["intensity"][:, 0]) == [1000, 1001, 1002]
            processed = entry["processed"]
            assert nxdata.is_valid_nxdata(processed)
            assert nxdata.NXdata(processed).signal_name == "absorbance"
            assert list(np.flatnonzero(processed["saturated"][()])) == [5]
            detector = entry["instrument/detector"]
            assert detector.attrs["NX_class"] == "NXdetector"
            assert detector["serial_number"][()].decode() == "VC000001"
            assert list(detector["wavelength_calibration"][()]) == [350.0, 7.8125]
        # silx finds the default plot through the file's and the entry's
        # "default" attributes.
        with h5py.File(path, "r") as f:
            default = nxdata.get_default(f)
            assert default is not None and default.signal_name == "intensity"
    print("h5py and silx read the NeXus run")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
