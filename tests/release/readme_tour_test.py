#!/usr/bin/env python3
"""Runs the README's tour of tessary-tag in bash and compares what each command prints.

    readme_tour_test.py --readme README.md --demo scripts/demo.sh --bin DIR --work DIR

The tour is the ```console block after the "A short tour" heading: each "$ " line is a
command, the lines up to the next one are what it prints (standard output and standard
error as a terminal shows them). Its first command runs the demo; that is not run here, since
it installs packages and builds a tree of its own. Instead the demo's own steps, less the
sections that install and build, run in a scratch clone whose build/native/bin is a link to
--bin: they register the plug-in in build/native/demo/registry.txt and leave the tagged
sample.flac and cover.png there, as the demo does. Every later command then runs in order in
one bash from the scratch clone's root, and its output must be the README's, line for line,
once the module path of the scratch clone is written as the README writes it.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_support import SKIPPED, Checks, exit_with_checks, fresh_folder  # noqa: E402
from tessary_testkit import PROCESS_LIMIT_SECONDS  # noqa: E402

TOUR_HEADING = "## A short tour of `tessary-tag`"
DEMO_COMMAND = "bash scripts/demo.sh"
# A command whose comment says this is run, but what it prints is not compared.
LEFT_OUT = "output is left out"
# Where the README's clone lives; the tour's module paths are written under it.
README_CLONE = "/home/you/tessary"
# Each command's output ends at a line "\x1eSTATUS\x1e", which no command prints.
END_MARK = re.compile(r"\x1e(\d+)\x1e\n")


class TourError(Exception):
    pass


def tour_block(text):
    """The (command, expected lines) pairs of the console block after the tour's heading."""
    at = text.find("\n" + TOUR_HEADING + "\n")
    if at < 0:
        raise TourError("the README has no heading %r" % TOUR_HEADING)
    start = text.find("```console\n", at)
    next_heading = text.find("\n## ", at + 1)
    if start < 0 or 0 <= next_heading < start:
        raise TourError("no ```console block under %r" % TOUR_HEADING)
    start += len("```console\n")
    end = text.find("\n```", start)
    if end < 0:
        raise TourError("the tour's ```console block is not closed")
    steps = []
    for line in text[start:end].split("\n"):
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif not steps:
            raise TourError("the tour's block starts with output, not a command: %r" % line)
        else:
            steps[-1][1].append(line)
    return steps


def demo_sections(script):
    """The demo split at its `heading "..."` lines: [(title, text)], the first titled None."""
    sections = [[None, []]]
    for line in script.splitlines(keepends=True):
        found = re.match(r'heading "([^"]*)"\s*$', line)
        if found:
            sections.append([found.group(1), []])
        sections[-1][1].append(line)
    return [(title, "".join(lines)) for title, lines in sections]


def installs_or_builds(text):
    return re.search(r"\bcmake\b|install-deps\.sh|\bapt(-get)?\b", text) is not None


def set_up_demo_state(demo_path, clone, bin_dir, env, checks):
    """Runs the demo's own steps, less installing and building, in the scratch clone; its
    output goes into the report only when it failed."""
    with open(demo_path, encoding="utf-8") as demo:
        sections = demo_sections(demo.read())
    kept = [(title, text) for title, text in sections if not installs_or_builds(text)]
    dropped = [title for title, text in sections if installs_or_builds(text)]
    if None in dropped:
        raise TourError("the demo's prelude installs or builds; cannot set up its end state")
    print("note: `$ %s` is not run; its end state comes from its own steps without the "
          "sections %s" % (DEMO_COMMAND, ", ".join(repr(title) for title in dropped)))
    # The demo finds its clone from its own place: scripts/ in the scratch clone.
    scripts = os.path.join(clone, "scripts")
    os.makedirs(scripts)
    steps = os.path.join(scripts, "demo-steps.sh")
    with open(steps, "w", encoding="utf-8") as out:
        out.write("".join(text for _, text in kept))
    os.makedirs(os.path.join(clone, "build", "native"))
    os.symlink(bin_dir, os.path.join(clone, "build", "native", "bin"))
    result = subprocess.run(["bash", steps], cwd=clone, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, encoding="utf-8",
                            errors="replace", timeout=PROCESS_LIMIT_SECONDS)
    demo_folder = os.path.join(clone, "build", "native", "demo")
    left = [name for name in ("registry.txt", "sample.flac", "cover.png")
            if os.path.isfile(os.path.join(demo_folder, name))]
    return checks.check("the demo's steps register the plug-in and leave the tagged sample",
                        result.returncode == 0 and len(left) == 3,
                        "exit status %d; left %s\n%s" % (result.returncode, left, result.stdout))


def run_tour(steps, clone, env):
    """Runs the commands in order in one bash; gives (output, exit status) per command."""
    script = ["exec 2>&1"]
    for command, _ in steps:
        script.append(command)
        script.append("printf '\\036%d\\036\\n' $?")
    result = subprocess.run(["bash", "--noprofile", "--norc", "-c", "\n".join(script) + "\n"],
                            cwd=clone, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, encoding="utf-8", errors="replace",
                            timeout=PROCESS_LIMIT_SECONDS)
    outputs = []
    rest = result.stdout
    for _ in steps:
        found = END_MARK.search(rest)
        if not found:
            break
        outputs.append((rest[:found.start()], int(found.group(1))))
        rest = rest[found.end():]
    return outputs, rest, result.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--readme", "--demo", "--bin", "--work"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)
    work = fresh_folder(os.path.abspath(options.work))
    clone = os.path.join(work, "clone")
    checks = Checks()

    for tool in ("flac", "metaflac", "python3"):
        if shutil.which(tool) is None:
            print("skipped: the demo's steps need %s, which is not installed" % tool)
            return SKIPPED

    with open(options.readme, encoding="utf-8") as readme:
        steps = tour_block(readme.read())
    if not checks.check("the tour starts with `$ %s`" % DEMO_COMMAND,
                        steps and steps[0][0].split("#")[0].strip() == DEMO_COMMAND,
                        "it starts with %r" % (steps[0][0] if steps else "nothing")):
        return checks.finish()

    # Nothing of the user's: no registry of theirs, no settings of theirs.
    env = dict(os.environ, HOME=os.path.join(work, "home"),
               XDG_DATA_HOME=os.path.join(work, "home", ".local", "share"),
               LC_ALL="C.UTF-8", LANG="C.UTF-8")
    env.pop("ZQINTRFU_REGISTRY", None)
    os.makedirs(env["XDG_DATA_HOME"])
    if not set_up_demo_state(options.demo, clone, bin_dir, env, checks):
        return checks.finish()

    tour = steps[1:]
    outputs, trailing, status = run_tour(tour, clone, env)
    unfinished = tour[len(outputs)][0] if len(outputs) < len(tour) else None
    checks.check("bash ran every command of the tour", unfinished is None and
                 not trailing and status == 0,
                 "%d of %d commands ended (`$ %s` did not), bash exited %d, then: %r" %
                 (len(outputs), len(tour), unfinished, status, trailing))

    # The module is registered as the scratch clone's build/native/bin/libtessary.so; written
    # through the link or with it resolved, it is the README's clone's.
    machine_paths = sorted({os.path.join(clone, "build", "native", "bin"),
                            os.path.realpath(os.path.join(clone, "build", "native", "bin"))},
                           key=len, reverse=True)
    placeholder = README_CLONE + "/build/native/bin"
    for (command, expected), (output, code) in zip(tour, outputs):
        name = "`$ %s` prints the README's lines" % command
        if LEFT_OUT in command:
            print("note: `$ %s` runs, but the README leaves out its output" % command)
            continue
        normalised = output
        for path in machine_paths:
            if path in normalised:
                print("note: in `$ %s`, %s is written as %s" % (command, path, placeholder))
                normalised = normalised.replace(path, placeholder)
        if normalised and not normalised.endswith("\n"):
            checks.check(name, False, "its output does not end with a line break: %r" % output)
            continue
        actual = normalised.splitlines()
        diff = "\n".join(difflib.unified_diff(expected, actual, "README", "printed", lineterm=""))
        checks.check(name, code < 128 and actual == expected,
                     "exit status %d\n%s" % (code, diff) if diff else
                     "killed by signal %d" % (code - 128))
    return checks.finish()


if __name__ == "__main__":
    exit_with_checks(main, TourError)
