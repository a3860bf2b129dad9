#!/usr/bin/env python3
"""Runs the generated bash completion the way bash does and checks what it offers.

    completion_test.py --program TESSARY_TAG --completion SCRIPT

bash sources the script, the function that `complete -p tessary-tag` names is called with
COMP_WORDS and COMP_CWORD set, and COMPREPLY is compared with a table of cases, in a folder
holding a.flac, b.flac, a folder Album and libplugin.so. Commands and tag names come from the
program's help, which prints the tag table's names, so help and completion must agree.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_support import SKIPPED, Checks  # noqa: E402
from tessary_testkit import run_limited  # noqa: E402

# Sources the script, finds the function it registered and calls it on the words given.
DRIVER = r'''
source "$1" || exit 3
shift
registered=$(complete -p tessary-tag) || exit 4
function=${registered##*-F }
function=${function%% *}
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
"$function" tessary-tag "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


def listed_commands(program):
    text = run_limited([program, "--help"], stdout=subprocess.PIPE, text=True,
                       check=True).stdout
    commands, inside = [], False
    for line in text.splitlines():
        if line.endswith("commands:"):
            inside = True
        elif inside and line.startswith("  "):
            commands.append(line.split()[0])
        elif inside:
            break
    return set(commands)


def help_tag_names(program):
    """The names of get's "TAG is A, B or C, in any letter case, ..." sentence."""
    text = run_limited([program, "get", "--help"], stdout=subprocess.PIPE, text=True,
                       check=True).stdout
    joined = " ".join(text.split())
    found = re.search(r"TAG is (.+?), in any letter case", joined)
    return set(re.findall(r"\b[A-Z][A-Z0-9_]+\b", found.group(1))) if found else set()


def named(commands, prefix):
    """The commands of the help's list that start with `prefix`."""
    return {command for command in commands if command.startswith(prefix)}


def starting(tags, prefix, suffix=""):
    """What the completion offers for a tag prefix: every name of the help's list that starts
    with it (in any letter case), written in the letter case the prefix is typed in."""
    return {(tag if prefix.isupper() else tag.lower()) + suffix for tag in tags
            if tag.startswith(prefix.upper())}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--completion", required=True)
    options = parser.parse_args()
    bash = shutil.which("bash")
    if bash is None:
        print("skipped: bash is not installed")
        return SKIPPED
    commands = listed_commands(options.program)
    tags = help_tag_names(options.program)
    folder = tempfile.mkdtemp(prefix="tessary-completion-")
    for name in ("a.flac", "b.flac", "libplugin.so"):
        open(os.path.join(folder, name), "w").close()
    os.mkdir(os.path.join(folder, "Album"))

    def offered(words):
        result = run_limited([bash, "--norc", "--noprofile", "-c", DRIVER, "bash",
                              os.path.abspath(options.completion), "tessary-tag"] + words,
                             cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
        if result.returncode != 0:
            return "bash failed (%d): %s" % (result.returncode, result.stderr.strip())
        return set(line for line in result.stdout.splitlines() if line)

    # (what it shows, the words after the program name with the one completed last, offered)
    cases = [
        ("every command at the start", [""], commands | {"help"}),
        ("commands by prefix", ["s"], named(commands, "s")),
        ("a command after a global option and its value", ["--plugin", "x.so", "g"],
         named(commands, "g")),
        ("a command's name after help", ["help", "re"], named(commands, "re")),
        ("the files for the first operand", ["show", "a"], {"a.flac"}),
        ("files and folders", ["show", ""], {"a.flac", "b.flac", "Album", "libplugin.so"}),
        ("every tag for get's TAG", ["get", "a.flac", ""], tags),
        ("a tag by prefix", ["get", "a.flac", "TI"], starting(tags, "TI")),
        ("a tag in lower case", ["get", "a.flac", "tr"], starting(tags, "tr")),
        ("nothing after get's last operand", ["get", "a.flac", "TITLE", ""], set()),
        ("tags to remove after a file", ["remove", "a.flac", "b.flac", "CO"],
         starting(tags, "CO")),
        ("TAG= for set", ["set", "a.flac", "ZQ"], starting(tags, "ZQ", "=")),
        ("files or tags after set's file", ["set", "a.flac", "A"],
         starting(tags, "A", "=") | {"Album"}),
        ("no value after TAG=", ["set", "a.flac", "TITLE", "=", ""], set()),
        ("tags after a TAG=VALUE", ["set", "a.flac", "TITLE", "=", "x", "ra"],
         starting(tags, "ra", "=")),
        ("show's option by prefix", ["show", "--js"], {"--json"}),
        ("the jobs option by prefix", ["show", "--jo"], {"--jobs"}),
        ("an option of the help's list before the command", ["--dr"], {"--dry-run"}),
        ("files for an option's value", ["--plugin", "lib"], {"libplugin.so"}),
        ("files for --option=VALUE", ["--plugin", "=", "lib"], {"libplugin.so"}),
        ("files for --export's value", ["cover", "a.flac", "--export", "b"], {"b.flac"}),
    ]
    checks = Checks()
    checks.check("the help lists the commands", {"show", "set", "get", "register", "remove"} <=
                 commands, str(commands))
    # The prefix cases offer what the help names: these names keep each of them from being empty.
    checks.check("the help names the tags", {"TITLE", "TRACKNUMBER", "COVER", "ZQ_CUSTOM",
                                             "ALBUM", "ARTIST", "RATING"} <= tags, str(tags))
    for name, words, expected in cases:
        checks.equal("%s: tessary-tag %s" % (name, " ".join(words)), offered(words), expected)
    # Options: those of the command and the global ones, not another command's.
    for words, wanted, unwanted in (
            (["cover", "a.flac", "--"], {"--export", "--import", "--clear", "--plugin", "--help",
                                          "--version"}, set()),
            (["show", "--"], {"--plugin", "--help", "--version"}, {"--export", "--clear"})):
        options_offered = offered(words)
        checks.check("options of %s: tessary-tag %s" % (words[0], " ".join(words)),
                     isinstance(options_offered, set) and wanted <= options_offered and
                     not unwanted & options_offered,
                     "wanted %s and none of %s, offered %s" % (wanted, unwanted, options_offered))
    shutil.rmtree(folder, True)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
