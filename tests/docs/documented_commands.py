# SPDX-License-Identifier: LGPL-2.1-or-later
"""The shell commands the documents show: the lines of their shell code blocks
(fenced without a language, or as sh/bash/console, or indented by four
spaces), with continuation lines joined."""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from pathlib import Path

DOCUMENTS = ["README.md", "CONTRIBUTING.md", "docs/*.md", "python/README.md", "vcam/README.md"]
SHELL_FENCES = {"", "sh", "bash", "shell", "console"}

# A command that runs a program on the virtual camera: variable assignments,
# then vcam-run by any path (the installed ornis64-vcam-run is not this one).
VCAM_RUN = re.compile(r"^(?:[A-Za-z_][A-Za-z0-9_]*=\S*\s+)*(?:\S*/)?vcam-run(?:\s|$)")
# Lines a user types before a command of the same block, for it to run.
PRELUDE = re.compile(r"^(?:export\s|cc\s)")
INLINE_CODE = re.compile(r"`([^`\n]+)`")


@dataclass
class Line:
    document: str
    number: int
    text: str
    # Earlier lines of the same code block that the command relies on.
    prelude: list[str] = field(default_factory=list)

    @property
    def where(self) -> str:
        return f"{self.document}:{self.number}"


def documents(source: Path) -> list[tuple[str, str]]:
    """(name relative to the top folder, text) of every document."""
    found: list[tuple[str, str]] = []
    for pattern in DOCUMENTS:
        for path in sorted(source.glob(pattern)):
            found.append((str(path.relative_to(source)), path.read_text(encoding="utf-8")))
    return found


def _blocks(text: str) -> list[list[tuple[int, str]]]:
    """The shell code blocks of a Markdown text, as (line number, line) lists."""
    blocks: list[list[tuple[int, str]]] = []
    fence: str | None = None
    shell = False
    current: list[tuple[int, str]] = []
    previous_blank = True
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.strip()
        if fence is not None:
            if stripped.startswith(fence):
                if shell:
                    blocks.append(current)
                fence, current = None, []
            elif shell:
                current.append((number, line))
            continue
        opening = re.match(r"^\s*(```+|~~~+)\s*(\S*)", line)
        if opening:
            if current:
                blocks.append(current)
                current = []
            fence, shell = opening.group(1), opening.group(2).lower() in SHELL_FENCES
            continue
        indented = line.startswith("    ") and stripped
        if indented and (current or previous_blank):
            current.append((number, line[4:]))
        elif stripped and current:
            blocks.append(current)
            current = []
        previous_blank = not stripped
    if current and fence is None:
        blocks.append(current)
    return blocks


def _joined(block: list[tuple[int, str]]) -> list[tuple[int, str]]:
    """Lines with their continuation lines (after a final backslash) joined."""
    joined: list[tuple[int, str]] = []
    pending: tuple[int, str] | None = None
    for number, line in block:
        # A line's own indentation stays: an indented entry of a listing is
        # no command.
        text = line.rstrip()
        if pending is not None:
            number, text = pending[0], pending[1] + " " + text.strip()
        if text.endswith("\\"):
            pending = (number, text[:-1].rstrip())
            continue
        pending = None
        joined.append((number, text))
    if pending is not None:
        joined.append(pending)
    return joined


def code_lines(source: Path) -> list[Line]:
    """Every line of every shell code block of the documents."""
    lines: list[Line] = []
    for name, document in documents(source):
        for block in _blocks(document):
            prelude: list[str] = []
            for number, text in _joined(block):
                lines.append(Line(name, number, text, list(prelude)))
                if PRELUDE.match(text):
                    prelude.append(text)
    return lines


def inline_code(source: Path) -> list[Line]:
    """Every `code span` of the documents' text outside code blocks."""
    spans: list[Line] = []
    for name, document in documents(source):
        in_fence = False
        for number, line in enumerate(document.splitlines(), start=1):
            if re.match(r"^\s*(```|~~~)", line):
                in_fence = not in_fence
            elif not in_fence and not line.startswith("    "):
                spans.extend(Line(name, number, span) for span in INLINE_CODE.findall(line))
    return spans


def vcam_commands(source: Path) -> list[Line]:
    return [line for line in code_lines(source) if VCAM_RUN.match(line.text)]
