"""The README's command blocks, found by the marker comment above each, and a bash that runs
a block's commands in order and gives each one's output and exit status."""

import re
import subprocess

# On the path release_support puts it on, which the tests import first.
from tessary_testkit import PROCESS_LIMIT_SECONDS

# Each command's output ends at a line "\x1eSTATUS\x1e", which no command prints.
END_MARK = re.compile(r"\x1e(\d+)\x1e\n")


class ReadmeError(Exception):
    pass


def marked_block(text, marker, language="sh"):
    """The body of the first ```language block after the line that holds the marker."""
    at = text.find(marker)
    if at < 0:
        raise ReadmeError("the README has no %r marker" % marker)
    start = text.find("```" + language + "\n", at)
    if start < 0:
        raise ReadmeError("no ```%s block after %r" % (language, marker))
    start += len("```" + language + "\n")
    end = text.find("\n```", start)
    if end < 0:
        raise ReadmeError("the ```%s block after %r is not closed" % (language, marker))
    return text[start:end + 1]


def shell_commands(block):
    """The block's lines that hold a command (a line of its own each)."""
    return [line for line in block.splitlines() if line.strip() and
            not line.lstrip().startswith("#")]


def run_commands(commands, cwd, env, prelude=""):
    """Runs the commands in one bash, in order; gives [(command, output, exit status)] for
    those that ended, standard error merged into the output."""
    script = [prelude, "exec 2>&1"]
    for command in commands:
        script += [command, "printf '\\036%d\\036\\n' $?"]
    result = subprocess.run(["bash", "--noprofile", "--norc", "-c", "\n".join(script) + "\n"],
                            cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, encoding="utf-8", errors="replace",
                            timeout=PROCESS_LIMIT_SECONDS)
    ran, rest = [], result.stdout
    for command in commands:
        found = END_MARK.search(rest)
        if not found:
            break
        ran.append((command, rest[:found.start()], int(found.group(1))))
        rest = rest[found.end():]
    return ran


def check_commands(checks, what, commands, ran):
    """Every command ended with status 0; gives {command: output}."""
    for command, output, status in ran:
        shown = command.split("  #")[0].strip()
        checks.check("%s: `%s` works as written" % (what, shown), status == 0,
                     "exit status %d\n%s" % (status, output))
    checks.equal("%s: every command ran" % what, len(ran), len(commands))
    return {command: output for command, output, _ in ran}
