# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the documents' commands have in common: one build type and one -j2,
the README's C program is the example that runs as a test, and the build
tree's pkg-config file that the documents build against names real folders."""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path

import documented_commands

SOURCE = Path(os.environ.get("ORNIS64_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("ORNIS64_BUILD_DIR", SOURCE / "build" / "release"))


def commands() -> list[documented_commands.Line]:
    return documented_commands.code_lines(SOURCE) + documented_commands.inline_code(SOURCE)


def test_one_build_type():
    wrong = []
    for line in commands():
        types = re.findall(r"-DCMAKE_BUILD_TYPE=(\S+)", line.text)
        configures_release = re.search(r"\bcmake\s+(-S\s+\S+\s+)?-B\s+build/release(\s|$)", line.text)
        if any(t != "Release" for t in types) or (configures_release and not types):
            wrong.append(f"{line.where}: {line.text}")
    assert not wrong, "commands not configuring a Release build:\n" + "\n".join(wrong)


def test_one_job_count():
    wrong = []
    for line in commands():
        if re.search(r"\b(cmake\s+--build|ctest|make)\b", line.text):
            jobs = re.findall(r"(?<!\S)(-j\S*|--parallel\S*)", line.text)
            if any(j != "-j2" for j in jobs):
                wrong.append(f"{line.where}: {line.text}")
    assert not wrong, "commands with another job count than -j2:\n" + "\n".join(wrong)


def test_readme_c_program_is_the_example():
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    programs = [b for b in re.findall(r"^```c\n(.*?)^```", readme, re.S | re.M) if "int main" in b]
    assert programs, "README.md shows no complete C program"
    assert programs[0] == (SOURCE / "examples" / "read_frame.c").read_text(encoding="utf-8")


def test_build_tree_pkg_config_names_real_folders():
    def variable(name: str) -> Path:
        result = subprocess.run(["pkg-config", f"--variable={name}", "ornis64"], capture_output=True,
                                text=True, check=True,
                                env={**os.environ, "PKG_CONFIG_PATH": str(BUILD / "packaging")})
        return Path(result.stdout.strip())

    assert (variable("includedir") / "ornis64.h").is_file()
    assert (variable("libdir") / "libornis64.so").exists()
