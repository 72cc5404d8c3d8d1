# SPDX-License-Identifier: LGPL-2.1-or-later
"""`cmake --install` of the build: the package lands in lib/python3/dist-packages
under the prefix and, imported from there, loads the installed library."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

BUILD_DIR = os.environ.get("ORNIS64_BUILD_DIR")

CHECK = """
import ornis64, ornis64._library as library
print(ornis64.__file__)
print([c.serial for c in ornis64.cameras()])
print(library.path())
"""


@pytest.mark.skipif(not BUILD_DIR, reason="needs ORNIS64_BUILD_DIR (set by the ctest run)")
def test_installed_package_finds_the_installed_library(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)],
                   check=True, capture_output=True, timeout=300)
    site = prefix / "lib" / "python3" / "dist-packages"
    assert (site / "ornis64" / "py.typed").exists()
    # Only the installed tree: no ORNIS64_LIBRARY, no source folder on the path.
    env = {k: v for k, v in os.environ.items()
           if k not in ("ORNIS64_LIBRARY", "PYTHONPATH") and not k.startswith("VCAM_")}
    result = subprocess.run([sys.executable, "-c", CHECK], capture_output=True, text=True,
                            cwd=tmp_path, env={**env, "PYTHONPATH": str(site)}, timeout=60)
    assert result.returncode == 0, result.stderr
    package, cameras, library = result.stdout.splitlines()
    assert Path(package).is_relative_to(prefix)
    assert cameras == "['VC000001']"
    assert Path(library).resolve().is_relative_to(prefix.resolve())
    # Under a prefix other than /usr the interpreter finds the package through
    # a path file in the versioned folder it reads there.
    version = f"python{sys.version_info[0]}.{sys.version_info[1]}"
    pth = prefix / "lib" / version / "dist-packages" / "ornis64.pth"
    assert pth.read_text().strip() == str(site)
