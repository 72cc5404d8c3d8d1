# SPDX-License-Identifier: LGPL-2.1-or-later
"""Writes the man page of the ornis64 tool to standard output, made from the
tool's own help texts (`ornis64 --help` and `ornis64 SUBCOMMAND --help`), so
that the page says what the installed tool says.

usage: make_manpage.py --version VERSION PATH/TO/ornis64

The help texts are read as plain text: paragraphs separated by blank lines;
a paragraph that starts with "usage:" is a synopsis; lines indented by two
spaces with a term, two or more spaces and a description are items (deeper
indented lines continue the item above); a paragraph that starts with
"Exit status:" lists the exit statuses.
"""
import argparse
import datetime
import os
import re
import subprocess
import sys

ITEM = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")
STATUS = re.compile(r"^(\d+(?:(?:/|\s+or\s+)\d+)*)\s+(.*)$")


def run_help(tool, *words):
    done = subprocess.run([tool, *words, "--help"], capture_output=True, text=True, check=False)
    if done.returncode != 0 or not done.stdout.strip():
        sys.exit(f"make_manpage: '{' '.join([tool, *words, '--help'])}' failed "
                 f"({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def paragraphs(text):
    return [p.split("\n") for p in re.split(r"\n\s*\n", text.strip("\n")) if p.strip()]


def esc(text):
    """Roff text: backslashes escaped, a dash that starts a word is a minus."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"(?<![\w-])-", r"\\-", text)
    text = re.sub(r"(?<=\\-)-", r"\\-", text)
    return text


def line(text):
    """One roff text line; a leading dot or quote would read as a request."""
    text = esc(text)
    return "\\&" + text if text[:1] in (".", "'") else text


def term(text):
    """An item's term: options and command words bold, placeholders italic."""
    out = []
    for word in re.split(r"(\s+|,\s*|\|)", text):
        if not word or re.fullmatch(r"\s+|,\s*|\|", word):
            out.append(esc(word))
        elif re.fullmatch(r"[A-Z][A-Z0-9_]*", word) or re.fullmatch(r"[A-Z]+x[A-Z]+", word):
            out.append(f"\\fI{esc(word)}\\fR")
        else:
            out.append(f"\\fB{esc(word)}\\fR")
    return "".join(out)


def indent(text):
    return len(text) - len(text.lstrip(" "))


def items(lines):
    """(term, [(indentation, description line)]) for each item line and its
    continuations."""
    result = []
    for raw in lines:
        match = ITEM.match(raw)
        if match and indent(raw) == 2:
            desc = [(match.start(2), match.group(2))] if match.group(2) else []
            result.append((match.group(1), desc))
        elif result:
            result[-1][1].append((indent(raw), raw.strip()))
        else:
            return None
    return result


def description(lines):
    """Description lines of an item: wrapped text is filled again. A line
    indented unlike the one before (a nested list and the text after it),
    one after a colon, or one that is itself a small table row (text, two
    spaces, text) starts a line of its own."""
    out = []
    for i, (depth, text) in enumerate(lines):
        if i > 0:
            before_depth, before = lines[i - 1]
            table_row = re.search(r"\S\s{2,}\S", text)
            if table_row or before.endswith(":") or depth != before_depth:
                out.append(".br")
        out.append(line(text))
    return out


def item_block(lines):
    parsed = items(lines)
    if parsed is None:
        return None
    out = []
    for name, desc in parsed:
        out += [".TP", term(name)] + description(desc)
    return out


def text_block(lines):
    out = [".PP"]
    for text in lines:
        if text.startswith(" "):
            out.append(".br")
        out.append(line(text.strip()))
    return out


def synopsis(lines):
    """The usage lines without "usage:", as no-fill text; a continued line
    keeps its indentation relative to the command."""
    out = []
    for text in lines:
        if text.startswith("usage:"):
            text = re.sub(r"^usage:\s*", "", text)
        else:
            text = text[min(indent(text), len("usage: ")):]
        out.append(("\\ " * indent(text)) + line(text.lstrip(" ")))
    return out


def exit_statuses(paragraph):
    head = re.sub(r"^Exit status:\s*", "", paragraph[0])
    rest = paragraph[1:]
    if not head and rest:
        block = item_block(rest)
        if block:
            return block
    text = " ".join([head] + [r.strip() for r in rest]).rstrip(".")
    pieces = re.split(r",\s+(?=\d)|;\s+|\.\s+(?=\d)", text)
    parsed = [STATUS.match(p) for p in pieces]
    if all(parsed):
        out = []
        for match in parsed:
            out += [".TP", f"\\fB{esc(match.group(1))}\\fR", line(match.group(2))]
        return out
    return [".PP", line(text + ".")]


def render(tool, version):
    main_help = paragraphs(run_help(tool))
    usage = [p for p in main_help if p[0].startswith("usage:")]
    if not usage:
        sys.exit("make_manpage: 'ornis64 --help' has no usage line")

    subcommands, statuses, body = [], [], []
    for p in main_help:
        if p[0].startswith("usage:"):
            continue
        # The exit statuses may close a paragraph; the pointer to the
        # subcommands' help is what this page shows already.
        at = next((i for i, text in enumerate(p) if text.startswith("Exit status:")), None)
        if at is not None:
            statuses = exit_statuses(p[at:])
            p = p[:at]
        p = [text for text in p if not re.match(r"Run '.*--help'", text)]
        if not p:
            continue
        if p[0].startswith("Subcommands") and p[0].rstrip().endswith(":"):
            parsed = items(p[1:]) or []
            subcommands = [name.split()[0] for name, _ in parsed]
            body += [".SS " + line(p[0].rstrip(":"))] + (item_block(p[1:]) or [])
        else:
            body += text_block(p)
    if not subcommands:
        sys.exit("make_manpage: 'ornis64 --help' lists no subcommands")

    summary = next((p for p in main_help if not p[0].startswith("usage:")), ["the ornis64 tool"])
    summary = " ".join(summary).strip().rstrip(".")
    summary = summary[:1].lower() + summary[1:]

    date = datetime.datetime.fromtimestamp(
        int(os.environ.get("SOURCE_DATE_EPOCH", "0")) or datetime.datetime.now().timestamp(),
        tz=datetime.timezone.utc).strftime("%Y-%m-%d")
    out = [f'.TH ORNIS64 1 "{date}" "ornis64 {esc(version)}" "User Commands"',
           ".SH NAME", f"ornis64 \\- {line(summary)}",
           ".SH SYNOPSIS", ".nf"] + synopsis(usage[0])

    sections = []
    for name in subcommands:
        sub = paragraphs(run_help(tool, name))
        out += synopsis(next((p for p in sub if p[0].startswith("usage:")), []))
        sections.append(f".SS {line('ornis64 ' + name)}")
        for p in sub:
            if p[0].startswith("usage:"):
                continue
            sections += item_block(p) or text_block(p)
    out += [".fi", ".SH DESCRIPTION"] + (body[1:] if body[:1] == [".PP"] else body)
    out += [".SH SUBCOMMANDS"] + sections
    if statuses:
        out += [".SH EXIT STATUS"] + statuses
    out += [".SH SEE ALSO", "\\fBornis64\\-vcam\\-run\\fR(1), \\fBornis64_example\\fR(1)"]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description="Writes the ornis64 man page from its help.")
    parser.add_argument("--version", required=True)
    parser.add_argument("tool")
    args = parser.parse_args()
    sys.stdout.write(render(args.tool, args.version))


if __name__ == "__main__":
    main()
