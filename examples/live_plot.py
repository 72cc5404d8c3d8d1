#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Live spectrum from an ornis64 camera with matplotlib.

    examples/live_plot.py                      # a window, updated until closed
    examples/live_plot.py --save spectrum.png  # one averaged spectrum to a file, no window

Without a camera, run it on the virtual one, from the top folder after a build:
    vcam/vcam-run /usr/bin/python3 examples/live_plot.py --save spectrum.png
"""

from __future__ import annotations

import argparse
import sys


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--serial", help="serial number of the camera (default: the first)")
    parser.add_argument("--exposure-us", type=int, default=10000,
                        help="integration time in microseconds (default 10000)")
    parser.add_argument("--average", type=int, default=10,
                        help="frames averaged into each spectrum shown (default 10)")
    parser.add_argument("--save", metavar="FILE.png",
                        help="save one spectrum to this file and exit, without a window")
    arguments = parser.parse_args()
    if arguments.average < 1:
        parser.error("--average must be 1 or more")
    return arguments


def main() -> int:
    arguments = parse_arguments()
    import matplotlib
    if arguments.save:
        matplotlib.use("Agg")  # no display needed
    import matplotlib.pyplot as plt
    import numpy as np

    if not arguments.save and plt.get_backend().lower() in matplotlib.rcsetup.non_interactive_bk:
        # matplotlib falls back to drawing offscreen when it finds no display:
        # a window would never appear, and the loop below would run unseen.
        print("live_plot.py: matplotlib has no window to draw in (no display, or no GUI "
              "toolkit such as python3-tk); use --save FILE.png to write one spectrum to a file",
              file=sys.stderr)
        return 2

    import ornis64

    with ornis64.Camera(serial=arguments.serial) as cam:
        cam.mode = "free"
        cam.exposure_us = arguments.exposure_us
        figure, axes = plt.subplots(figsize=(9, 4.5))
        axes.set_xlabel("pixel")
        axes.set_ylabel(f"mean of {arguments.average} frames (counts)")
        axes.set_title(f"{cam.info.sensor_name} {cam.info.serial}, "
                       f"exposure {cam.exposure_us} µs, gain {cam.gain_v_per_v:.2f} V/V")
        axes.set_xlim(0, cam.pixels - 1)
        axes.set_ylim(0, 65535)
        axes.grid(alpha=0.3)
        (line,) = axes.plot(np.arange(cam.pixels), cam.average(arguments.average), lw=0.8)
        figure.tight_layout()
        if arguments.save:
            figure.savefig(arguments.save, dpi=100)
            print(f"saved {arguments.save}")
            return 0
        cam.start()  # keep acquiring between updates, so no frame is missed
        try:
            while plt.fignum_exists(figure.number):
                line.set_ydata(cam.average(arguments.average))
                plt.pause(0.01)
        finally:
            cam.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
