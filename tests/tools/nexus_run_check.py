# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a NeXus file the tool wrote, as h5py and silx read it.

usage: nexus_run_check.py FILE FRAMES AXIS [PROCESSED]
FRAMES: the frames expected ('>0': at least one); AXIS: wavelength or pixel;
PROCESSED: the processed spectrum's name, if one is expected."""
import sys

import h5py
import numpy as np
from silx.io import nxdata


def main(path: str, frames: str, axis: str, processed: str | None) -> int:
    with h5py.File(path, "r") as f:
        entry = f["entry"]
        data = entry["data"]
        assert nxdata.is_valid_nxdata(data), "entry/data is not valid NXdata"
        view = nxdata.NXdata(data)
        assert view.signal_name == "intensity", view.signal_name
        assert view.axes_names == [None, axis], view.axes_names
        count, pixels = view.signal.shape
        if frames == ">0":
            assert count > 0, "no frame"
        else:
            assert count == int(frames), f"{count} frames, not {frames}"
        assert len(view.axes[1]) == pixels
        assert list(data["sequence"][()]) == list(range(count)), "frames out of order or missing"
        assert entry["end_time"][()], "no end time: the file was not closed"
        if axis == "wavelength":
            assert np.all(np.diff(view.axes[1]) > 0)
        if processed:
            group = entry["processed"]
            assert nxdata.is_valid_nxdata(group), "entry/processed is not valid NXdata"
            spectrum = nxdata.NXdata(group)
            assert spectrum.signal_name == processed, spectrum.signal_name
            assert spectrum.axes_names == [axis], spectrum.axes_names
            assert spectrum.signal.shape == (pixels,)
        else:
            assert "processed" not in entry
        default = nxdata.get_default(f)
        assert default is not None and default.signal_name == "intensity"
    print(f"{path}: {count} frames of {pixels} pixels, axis {axis}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None))
