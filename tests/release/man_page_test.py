#!/usr/bin/env python3
"""Renders the generated man page and checks it against the program's help.

    man_page_test.py --program TESSARY_TAG --man tessary-tag.1 --source DIR --readme README.md
                     --module-folder DIR

The page must render without a warning (groff -ww, else man -l) and hold, for every command
that `tessary-tag --help` lists, a section of its own with each usage form and the first
sentence of the command's help; the header carries the version of --version. OPTIONS has
every option the help names; EXIT STATUS every status of the help's "Exit status:" sentence;
ENVIRONMENT exactly the variables that the programs' sources read (the README's table of
them too); FILES the registry file and the installed plug-in in --module-folder.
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
from tessary_testkit import run_limited  # noqa: E402


def help_text(program, *args):
    return run_limited([program] + list(args), stdout=subprocess.PIPE, text=True,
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


# Where the shipped programs' sources live (tests, benchmarks and fuzz targets read their own).
PROGRAM_FOLDERS = ("core", "platform", "tags", "cover", "tagfile", "plugin", "module",
                   "registrar", "host")


def unix_lines(code):
    """The lines of a source file that a Linux build compiles: those inside an #ifdef _WIN32
    branch are dropped (nested conditions are followed)."""
    kept, stack = [], []   # for each open #if: [in a _WIN32 branch now, about _WIN32 at all]
    for line in code.splitlines():
        directive = line.strip()
        if re.match(r"#\s*if", directive):
            about = re.search(r"\b_WIN32\b", directive) is not None
            negated = re.match(r"#\s*(ifndef|if\s*!)", directive) is not None
            stack.append([about and not negated, about])
        elif re.match(r"#\s*el(se|if)\b", directive) and stack:
            stack[-1][0] = stack[-1][1] and not stack[-1][0]
        elif re.match(r"#\s*endif\b", directive) and stack:
            stack.pop()
        elif not any(windows for windows, _ in stack):
            kept.append(line)
    return "\n".join(kept)


def read_variables(source):
    """The environment variables the programs read, as (every one, those a Linux build reads):
    EnvironmentValue("NAME"), getenv("NAME") and the same through a constant
    (constexpr char kName[] = "NAME")."""
    constants, codes = {}, []
    for folder in PROGRAM_FOLDERS:
        for root, _, files in os.walk(os.path.join(source, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(root, name), encoding="utf-8") as text:
                        codes.append(text.read())
                    constants.update(re.findall(r'(k\w+)\[\] = "([A-Z][A-Z0-9_]+)"', codes[-1]))

    def names(code):
        found = set()
        for quoted, word in re.findall(r'(?:EnvironmentValue|getenv)\(\s*("?)(\w+)"?\s*\)',
                                       code):
            if quoted or word in constants:
                found.add(word if quoted else constants[word])
        return found
    return (set().union(*(names(code) for code in codes)),
            set().union(*(names(unix_lines(code)) for code in codes)))


def section(lines, title):
    """The lines of a top-level section of the rendered page, up to the next one."""
    if title not in lines:
        return []
    start = lines.index(title) + 1
    end = next((i for i in range(start, len(lines)) if re.match(r"[A-Z]", lines[i])),
               len(lines))
    return lines[start:end]


def help_exit_statuses(program_help):
    """(status, meaning) of the help's list under "exit status:", else of its sentence
    "Exit status: N what; N what."."""
    listed = re.search(r"^exit status:\n((?:  .*\n?)+)", program_help, re.MULTILINE)
    if listed:
        items = re.findall(r"^  (\d+)\s{2,}(.*(?:\n   +.*)*)", listed.group(1), re.MULTILINE)
        return [(status, flat(meaning)) for status, meaning in items]
    found = re.search(r"Exit status: (.+?\.)(?:\s|$)", flat(program_help))
    return [tuple(item.strip().split(" ", 1)) for item in found.group(1).rstrip(".").split(";")] \
        if found else []


def readme_variables(readme):
    """The first column of the README's table under "| variable | what it does |"."""
    names, inside = set(), False
    with open(readme, encoding="utf-8") as text:
        for line in text:
            if line.startswith("| variable |"):
                inside = True
            elif inside and line.startswith("|"):
                names.update(re.findall(r"`(\w+)`", line.split("|")[1]))
            elif inside:
                break
    return names


def check_sections(checks, options, lines, program_help):
    """OPTIONS, EXIT STATUS, ENVIRONMENT and FILES against the help and the sources."""
    options_text = flat("\n".join(section(lines, "OPTIONS")))
    # The program's own: its usage line and its list of options (a command's are in COMMANDS).
    own = [line for line in program_help.splitlines()
           if line.startswith("usage:") or re.match(r"  --", line)]
    for option in sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", "\n".join(own)))):
        checks.check("OPTIONS has %s" % option, option in options_text, options_text)
    statuses = help_exit_statuses(program_help)
    checks.check("the help gives exit statuses", len(statuses) >= 3, program_help)
    exit_text = flat("\n".join(section(lines, "EXIT STATUS")))
    for status, meaning in statuses:
        checks.check("EXIT STATUS gives %s: %s" % (status, meaning),
                     re.search(r"(^| )%s %s" % (status, re.escape(meaning)), exit_text)
                     is not None, exit_text)
    every, read = read_variables(options.source)
    checks.check("the sources read ZQINTRFU_REGISTRY and XDG_DATA_HOME (APPDATA on Windows)",
                 {"ZQINTRFU_REGISTRY", "XDG_DATA_HOME"} <= read and "APPDATA" in every - read,
                 "%s; on Windows %s" % (read, every - read))
    listed = {line.strip() for line in section(lines, "ENVIRONMENT")
              if re.fullmatch(r"       [A-Z][A-Z0-9_]+", line)} | \
        {line.split()[0] for line in section(lines, "ENVIRONMENT")
         if re.match(r"       [A-Z][A-Z0-9_]+ {2,}\S", line)}
    checks.equal("ENVIRONMENT has every variable the programs read", listed, read)
    checks.equal("the README's table has every variable the programs read",
                 readme_variables(options.readme), every)
    files_text = flat("\n".join(section(lines, "FILES")))
    for path in ("$XDG_DATA_HOME/ZQIntrfu/registry.txt",
                 os.path.join(options.module_folder, "libtessary.so")):
        checks.check("FILES has %s" % path, path in files_text, files_text)


def check_readme_names(checks, options, commands, program_help):
    """The README names every command and every option of the help, in code."""
    with open(options.readme, encoding="utf-8") as text:
        readme = text.read()
    for command in commands:
        checks.check("the README names the command %s" % command,
                     "`%s`" % command in readme or "tessary-tag %s " % command in readme)
    helps = [program_help] + [help_text(options.program, command, "--help")
                              for command in commands]
    # The options of the usage lines and of the list of options, not those of other programs
    # that the prose names.
    own = [line for line in "\n".join(helps).splitlines()
           if re.match(r"(usage:|\s+tessary-tag |  --)", line)]
    for option in sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", "\n".join(own)))):
        checks.check("the README names the option %s" % option,
                     re.search(r"[` ]%s\b" % re.escape(option), readme) is not None)


def render(page):
    """(rendered text, warnings) or None when no renderer is installed."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    if shutil.which("groff"):
        # -ww: every warning; -P-cbou: plain text, no overstriking.
        result = run_limited(["groff", "-man", "-Tutf8", "-ww", "-P-cbou", page],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                             encoding="utf-8")
        return result.stdout, result.stderr.strip() + ("" if result.returncode == 0 else
                                                        " (exit %d)" % result.returncode)
    if shutil.which("man"):
        result = run_limited(["man", "-l", page], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=dict(env, MAN_KEEP_FORMATTING=""),
                             encoding="utf-8")
        plain = re.sub(r".\x08", "", result.stdout)
        return plain, result.stderr.strip()
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--module-folder", required=True)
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
    for title in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS",
                  "ENVIRONMENT", "FILES"):
        checks.check("the page has a %s section" % title, title in lines)
    program_help = help_text(options.program, "--help")
    check_sections(checks, options, lines, program_help)

    commands = listed_commands(program_help)
    check_readme_names(checks, options, commands, program_help)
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
