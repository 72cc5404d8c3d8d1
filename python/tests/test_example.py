# SPDX-License-Identifier: LGPL-2.1-or-later
"""examples/live_plot.py runs headless and writes a plot."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "examples" / "live_plot.py"
PACKAGE_DIR = Path(__file__).resolve().parents[1]


def test_spectrum_example_saves_a_png(tmp_path):
    output = tmp_path / "spectrum.png"
    env = {k: v for k, v in os.environ.items() if not k.startswith("VCAM_")}
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(PACKAGE_DIR), env.get("PYTHONPATH")]))
    env["MPLBACKEND"] = "Agg"
    result = subprocess.run([sys.executable, str(SCRIPT), "--save", str(output), "--average", "5"],
                            capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    assert output.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert output.stat().st_size > 10000  # a drawn plot, not an empty canvas
