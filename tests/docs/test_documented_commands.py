# SPDX-License-Identifier: LGPL-2.1-or-later
"""Every `vcam-run` command of the documents runs as printed from the top
folder of a source tree with a build, as a user copies it: in a shell
without the project's variables, from a folder that mirrors the source tree
(so that files the commands write land there) with the build under test as
its build/release."""

from __future__ import annotations

import os
import re
import signal
import subprocess
from pathlib import Path

import pytest

import documented_commands

SOURCE = Path(os.environ.get("ORNIS64_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("ORNIS64_BUILD_DIR", SOURCE / "build" / "release"))
COMMANDS = documented_commands.vcam_commands(SOURCE)

TIMEOUT_S = 30
# How long a program that runs until it is stopped must keep running.
RUNNING_S = 3

# Commands that do not end by themselves, or cannot run as printed. The first
# pattern that matches a command says how it is run.
KINDS = [
    (r"-m pytest", "suite", "a test suite that ctest runs on its own"),
    (r"(^|\s)\./myprogram(\s|$)|(^|\s)script\.py(\s|$)", "placeholder", "a name for the reader's own program"),
    (r"VCAM_CAMERAS=[2-9].*VCAM_FAIL_OPEN=\S+ vcam/vcam-run ornis64 list", "ends",
     "lists a camera that cannot be opened beside one that can"),
    (r"VCAM_FAIL_(OPEN|CLAIM)=", "fails", "shows on purpose what a camera that cannot be opened looks like"),
    (r"live_plot\.py(?!.*--save)", "no window", "a live plot: without a display it says so and exits"),
    (r"ornis64_example(\s|$)", "until stopped", "the window program runs until its window is closed"),
    (r"ornis64-tango\s", "until stopped", "the Tango server runs until it is stopped"),
    (r"(^|\s)watch(\s|$)", "until stopped", "watches until Ctrl-C"),
]


def kind_of(command: str) -> tuple[str, str]:
    for pattern, kind, why in KINDS:
        if re.search(pattern, command):
            return kind, why
    return "ends", ""


@pytest.fixture(scope="module")
def top_folder(tmp_path_factory) -> Path:
    """A folder that stands for the source tree's top folder: its entries
    lead to the source tree's, build/release to the build under test."""
    top = tmp_path_factory.mktemp("top")
    for entry in SOURCE.iterdir():
        if entry.name not in ("build", "vcam", ".git"):
            (top / entry.name).symlink_to(entry)
    (top / "vcam").mkdir()
    for entry in (SOURCE / "vcam").iterdir():
        (top / "vcam" / entry.name).symlink_to(entry)
    (top / "build").mkdir()
    (top / "build" / "release").symlink_to(BUILD)
    return top


def user_environment() -> dict[str, str]:
    """The environment of a user's shell: none of the variables the test run
    or a desktop brings that the documents' commands might lean on."""
    dropped = ("ORNIS64_LIBRARY", "PYTHONPATH", "LD_PRELOAD", "LD_LIBRARY_PATH", "DISPLAY",
               "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MPLBACKEND")
    env = {k: v for k, v in os.environ.items() if k not in dropped and not k.startswith("VCAM_")}
    # The source tree's Python folders are reached through the mirror: no
    # bytecode written into them.
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


def run_in_shell(line: documented_commands.Line, top: Path, env: dict[str, str]) -> subprocess.Popen:
    # A command put in the background with & is run in the foreground, to be stopped.
    script = "\n".join(line.prelude + [re.sub(r"\s*&\s*$", "", line.text)])
    return subprocess.Popen(["bash", "-c", f"set -e\n{script}"], cwd=top, env=env, text=True,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)


def stop(process: subprocess.Popen) -> str:
    try:
        os.killpg(process.pid, signal.SIGTERM)
        output, _ = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
    except ProcessLookupError:
        output, _ = process.communicate()
    return output


def end_leftovers(process: subprocess.Popen) -> None:
    """Ends what a command left running in its session."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


@pytest.mark.parametrize("line", COMMANDS, ids=[c.where for c in COMMANDS])
def test_command_runs_as_printed(line, top_folder):
    kind, why = kind_of(line.text)
    if kind in ("suite", "placeholder"):
        pytest.skip(f"{line.where}: {why}")
    env = user_environment()
    # Calibrations and dark frames the commands store stay in the mirror,
    # shared by the commands as by a user's shell, never in the user's own.
    env["XDG_CONFIG_HOME"] = str(top_folder / ".config")
    if kind == "until stopped":
        env["QT_QPA_PLATFORM"] = "offscreen"
    process = run_in_shell(line, top_folder, env)
    limit = RUNNING_S if kind == "until stopped" else TIMEOUT_S
    try:
        output, _ = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        output = stop(process)
        if kind == "until stopped":
            return
        pytest.fail(f"{line.where}: `{line.text}` did not end within {limit} s:\n{output}")
    finally:
        end_leftovers(process)
    status = process.returncode
    if kind == "until stopped":
        pytest.fail(f"{line.where}: `{line.text}` ({why}) ended with status {status}:\n{output}")
    if kind == "fails":
        assert status == 1, f"{line.where}: `{line.text}` ({why}) ended with status {status}:\n{output}"
        return
    if kind == "no window":
        assert status == 2 and "no window to draw in" in output, \
            f"{line.where}: `{line.text}` ended with status {status}:\n{output}"
        return
    assert status == 0, f"{line.where}: `{line.text}` ended with status {status}:\n{output}"


def test_documents_show_vcam_run_commands():
    """The extraction finds the commands (a change of layout that hid them
    would make the test above pass on nothing)."""
    where = {c.document for c in COMMANDS}
    assert {"README.md", "vcam/README.md"} <= where, where


def test_live_plot_without_a_window_says_so(top_folder):
    """Without a display and without --save the live plot would draw where
    nobody sees it: it says so and ends."""
    line = documented_commands.Line("examples/live_plot.py", 1,
                                    "vcam/vcam-run /usr/bin/python3 examples/live_plot.py")
    process = run_in_shell(line, top_folder, user_environment())
    try:
        output, _ = process.communicate(timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        pytest.fail(f"still running after {TIMEOUT_S} s:\n{stop(process)}")
    finally:
        end_leftovers(process)
    assert process.returncode == 2, output
    assert "no window to draw in" in output and "--save" in output
