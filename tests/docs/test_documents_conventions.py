# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the documents' commands have in common: one build type and one -j2,
and the README's C program is the example that runs as a test."""

from __future__ import annotations

import os
import re
from pathlib import Path

import documented_commands

SOURCE = Path(os.environ.get("ORNIS64_SOURCE_DIR", Path(__file__).resolve().parents[2]))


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
