#!/usr/bin/env python3
"""Renders the generated man page and checks it against the program's help.

    man_page_test.py --program TESSARY_TAG --man tessary-tag.1

The page must render without a warning (groff -ww, else man -l) and hold, for every command
that `tessary-tag --help` lists, a section of its own with each usage form and the first
sentence of the command's help; the header carries the version of --version.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_support import SKIPPED, Checks  # noqa: E402


def help_text(program, *args):
    return subprocess.run([program] + list(args), stdout=subprocess.PIPE, text=True,
                          check=True).stdout


def listed_commands(program_help):
    """First words of the lines under "commands:" in the program's help."""
    commands, inside = [], False
    for line in program_help.splitlines():
        if line.endswith("commands:"):
            inside = True
        elif inside and line.startswith("  "):
            name = line.split()[0]
            if name not in commands:
                commands.append(name)
        elif inside:
            break
    return commands


def flat(text):
    """Text with every run of white space as one space, and hyphens and dashes as "-"."""
    text = text.replace("\u2010", "-").replace("\u2212", "-").replace("\u2011", "-")
    return " ".join(text.split())


def render(page):
    """(rendered text, warnings) or None when no renderer is installed."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    if shutil.which("groff"):
        # -ww: every warning; -P-cbou: plain text, no overstriking.
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-P-cbou", page],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                encoding="utf-8")
        return result.stdout, result.stderr.strip() + ("" if result.returncode == 0 else
                                                        " (exit %d)" % result.returncode)
    if shutil.which("man"):
        result = subprocess.run(["man", "-l", page], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=dict(env, MAN_KEEP_FORMATTING=""),
                                encoding="utf-8")
        plain = re.sub(r".\x08", "", result.stdout)
        return plain, result.stderr.strip()
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--man", required=True)
    options = parser.parse_args()
    rendered = render(options.man)
    if rendered is None:
        print("skipped: neither groff nor man is installed (scripts/install-deps.sh installs "
              "groff-base)")
        return SKIPPED
    text, warnings = rendered
    checks = Checks()
    checks.equal("the page renders without warnings", warnings, "")
    lines = text.splitlines()
    version = help_text(options.program, "--version").split()[-1]
    checks.check("the header and footer name the page and the version",
                 lines and lines[0].startswith("TESSARY-TAG(1)") and
                 any("Tessary " + version in line for line in lines[-3:]),
                 "\n".join(lines[:1] + lines[-3:]))
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS"):
        checks.check("the page has a %s section" % section, section in lines)

    commands = listed_commands(help_text(options.program, "--help"))
    checks.check("the help lists commands", len(commands) >= 5, str(commands))
    page = flat(text)
    headings = [line.strip() for line in lines if re.fullmatch(r"   \S+", line)]
    for command in commands:
        checks.check("%s has a section of its own" % command, command in headings,
                     "subsections: %s" % headings)
        command_help = help_text(options.program, command, "--help")
        usage, _, rest = command_help.partition("\n\n")
        for form in usage.splitlines():
            form = flat(form.replace("usage:", ""))
            checks.check("the page gives '%s'" % form, form in page)
        first_sentence = flat(rest).split(". ")[0]
        checks.check("the page says what %s does" % command, first_sentence in page,
                     first_sentence)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
