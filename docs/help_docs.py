#!/usr/bin/env python3
"""Makes tessary-tag's man page and bash completion from the program's own help.

    help_docs.py --program TESSARY_TAG [--man OUT.1 [--module-folder DIR]]
                 [--completion-template IN --completion OUT]

The program is run with --version, --help and COMMAND --help for each command that its help
lists, so both files say what the program says. The help is plain text: paragraphs split by
blank lines, "usage:" lines, and lists whose lines start with two spaces and hold a term, two
or more spaces and its description. The page's EXIT STATUS is the help's "Exit status: N what;
N what." sentence (or its list under "exit status:"); its ENVIRONMENT and FILES are the tables below, which say what the programs
read from outside (the release tests hold them against the sources and the README).
"""

import argparse
import os
import re
import subprocess
import sys

PROGRAM_NAME = "tessary-tag"
# Options that the program takes everywhere, before or after the command.
COMMON_OPTIONS = [("--help, -h", "shows the help of the program, or of COMMAND after it"),
                  ("--version", "shows the program's name and version")]
# What the host and the registration library read from the environment.
ENVIRONMENT = [
    ("ZQINTRFU_REGISTRY", "The registry file, for tessary-tag and the registration library "
     "alike, in place of the one under FILES. A relative path is taken from the current "
     "folder."),
    ("XDG_DATA_HOME", "The user's data folder, which holds ZQIntrfu/registry.txt; by default "
     "$HOME/.local/share (/tmp/.local/share without HOME). It is made when missing."),
    ("HOME", "The home folder, for the data folder when XDG_DATA_HOME is not set."),
    ("TESSARY_TAG_PROGRESS_DELAY_MS", "Milliseconds before the progress bar appears when "
     "standard error is a terminal (default 1000, at most 3600000)."),
    ("ZQINTRFU_CALL_LOG", "For tests: a file to which the registration library appends a line "
     "for each call it takes."),
    ("ZQINTRFU_FORCE_RESULT", "For tests: the result the registration library gives instead "
     "of doing the work: a number, or {CLSID}=NUMBER items split by commas."),
]
# The files the program uses; MODULE_FOLDER is where the install put the plug-in.
FILES = [
    ("$XDG_DATA_HOME/ZQIntrfu/registry.txt", "The registry file (by default "
     "~/.local/share/ZQIntrfu/registry.txt): one row per registered plug-in, written by "
     "register and unregister through the registration library."),
    ("MODULE_FOLDER/libtessary.so", "The plug-in installed with the program, which it uses "
     "while there is no registry file and no --plugin; one beside the program comes first. "
     "An install to another prefix has it in the same place under that prefix."),
    ("FILE.tags", "What export writes and import reads by default: NAME=VALUE lines beside "
     "each FILE."),
    ("FILE.metadata_edit", "The journal of a commit to FILE, beside it while the commit runs; "
     "one left by a commit cut short is settled when the file is next opened."),
]


class HelpError(Exception):
    pass


def run_help(program, *args):
    result = subprocess.run([program] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, encoding="utf-8", timeout=60)
    if result.returncode != 0:
        raise HelpError("%s %s exited with %d: %s" % (PROGRAM_NAME, " ".join(args),
                                                      result.returncode, result.stderr.strip()))
    return result.stdout


def paragraphs(text):
    """Blocks of lines between blank lines."""
    blocks, block = [], []
    for line in text.splitlines():
        if line.strip():
            block.append(line.rstrip())
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    return blocks


def is_list_line(line):
    return line.startswith("  ") and not line.startswith("       " + PROGRAM_NAME)


def split_list_line(line):
    """"  term   description" -> (term, description); a line without a gap is all term."""
    parts = re.split(r"\s{2,}", line.strip(), maxsplit=1)
    return parts[0], parts[1] if len(parts) > 1 else ""


def list_items(lines):
    """(term, description) for each item of a list; a line indented past the terms' two
    spaces goes on with the description above it."""
    items = []
    for line in lines:
        if line.startswith("   ") and items:
            term, description = items[-1]
            items[-1] = (term, (description + " " + line.strip()).strip())
        else:
            items.append(split_list_line(line))
    return items


def titled_list(blocks, title):
    """The items of the list under a heading line such as "commands:", or []."""
    for block in blocks:
        if block[0].rstrip() == title:
            return list_items(line for line in block[1:] if is_list_line(line))
    return []


def usage_lines(block):
    """The forms of a usage paragraph, without "usage: " and the program name."""
    forms = []
    for line in block:
        text = line.strip()
        if text.startswith("usage:"):
            text = text[len("usage:"):].strip()
        if not text.startswith(PROGRAM_NAME):
            raise HelpError("not a usage line: " + line)
        forms.append(text[len(PROGRAM_NAME):].strip())
    return forms


def form_words(form):
    """The words of a usage form as ("option", name, value name or "") and ("operand", word)
    items. An option takes a value when the next word is an upper-case name, unless a bracket
    closes after the option: "[--json]" takes none, "[--plugin MODULE]" takes MODULE."""
    words = form.split()
    items, i = [], 0
    while i < len(words):
        word, bare = words[i], words[i].strip("[]")
        if bare.startswith("-"):
            value = ""
            if not word.endswith("]") and i + 1 < len(words) and \
                    re.fullmatch(r"[A-Z][A-Z_]*", words[i + 1].strip("[]")):
                value = words[i + 1].strip("[]")
                i += 1
            items.append(("option", bare, value))
        else:
            items.append(("operand", bare))
        i += 1
    return items


def form_options(forms):
    found = {}
    for form in forms:
        for item in form_words(form):
            if item[0] == "option":
                found.setdefault(item[1], item[2])
    return list(found.items())


class CommandHelp:
    def __init__(self, name, text):
        self.name = name
        blocks = paragraphs(text)
        if not blocks or not blocks[0][0].startswith("usage:"):
            raise HelpError("%s --help does not start with a usage line" % name)
        self.forms = usage_lines(blocks[0])
        self.blocks = blocks[1:]

    def operands(self):
        """The operand words of each usage form, the command itself left out."""
        forms = []
        for form in self.forms:
            words = [item[1] for item in form_words(form) if item[0] == "operand"]
            forms.append(words[1:] if words[:1] == [self.name] else words)
        return forms

    def options(self):
        """(option, value name or "") for every option of the usage forms."""
        return form_options(self.forms)


class ProgramHelp:
    def __init__(self, program):
        self.version = run_help(program, "--version").strip()
        text = run_help(program, "--help")
        blocks = paragraphs(text)
        if not blocks or not blocks[0][0].startswith("usage:"):
            raise HelpError("--help does not start with a usage line")
        self.forms = usage_lines(blocks[0])
        self.blocks = blocks[1:]
        self.commands = []
        for term, _ in titled_list(self.blocks, "commands:"):
            name = term.split()[0]
            if name not in self.commands:
                self.commands.append(name)
        if not self.commands:
            raise HelpError("--help lists no commands")
        self.command_help = [CommandHelp(name, run_help(program, name, "--help"))
                             for name in self.commands]

    def listed_options(self):
        """(option, value name or "", description) for each item of the "options:" list."""
        found = []
        for term, description in titled_list(self.blocks, "options:"):
            for _, name, value in (item for item in form_words(term) if item[0] == "option"):
                found.append((name, value, description))
        return found

    def global_options(self):
        """Options of the program's usage line, such as --plugin MODULE, and of its list of
        options: (option, value name or "")."""
        found = dict(form_options(self.forms))
        for name, value, _ in self.listed_options():
            found.setdefault(name, value)
        return list(found.items())

    def option_text(self, term):
        """What the program's help says an option does: its description in the list of
        options, else the words after "--name VALUE" up to the end of their clause."""
        for name, value, description in self.listed_options():
            if term == name + (" " + value if value else ""):
                return description
        text = " ".join(" ".join(line.strip() for line in block) for block in self.blocks)
        found = re.search(re.escape(term) + r" ([^.;]+)", text)
        return found.group(1).strip() if found else "see DESCRIPTION"

    def exit_statuses(self):
        """(status, meaning) for each item of the help's "Exit status: N what; N what.", or
        of its list under "exit status:"."""
        listed = titled_list(self.blocks, "exit status:")
        if listed:
            return listed
        text = " ".join(" ".join(line.strip() for line in block) for block in self.blocks)
        found = re.search(r"Exit status: (.+?\.)(?:\s|$)", text)
        if not found:
            raise HelpError("the help has no 'Exit status: N what; ...' sentence")
        statuses = []
        for item in found.group(1).rstrip(".").split(";"):
            parts = re.fullmatch(r"\s*(\d+) (.+)", item)
            if not parts:
                raise HelpError("not 'N what' in the help's exit statuses: %r" % item.strip())
            statuses.append((parts.group(1), parts.group(2).strip()))
        return statuses

    def tag_names(self):
        """The tag names that a command's help gives in its "TAG is ..." paragraph."""
        for command in self.command_help:
            for block in command.blocks:
                text = " ".join(line.strip() for line in block)
                if text.startswith("TAG is"):
                    sentence = text[len("TAG is"):].split(".")[0]
                    names = re.findall(r"\b[A-Z][A-Z0-9_]+\b", sentence)
                    return [name for name in dict.fromkeys(names) if name != "TAG"]
        raise HelpError("no command's help says which tags there are ('TAG is ...')")


# ---------------------------------------------------------------- man page


def roff_text(text):
    """Escapes text for roff: backslashes, hyphens (typed as ASCII in options) and every
    character outside ASCII, so that no input encoding has to be guessed."""
    out = []
    for char in text:
        if char == "\\":
            out.append("\\e")
        elif char == "-":
            out.append("\\-")
        elif ord(char) > 126:
            out.append("\\[u%04X]" % ord(char))
        else:
            out.append(char)
    return "".join(out)


def roff_line(text):
    """One input line: a leading dot or quote would be read as a request."""
    line = roff_text(text)
    return "\\&" + line if line[:1] in (".", "'") else line


def roff_form(form):
    """A usage form: the program and command in bold, option names in bold, the rest plain."""
    words = []
    for word in form.split():
        bare = word.strip("[]")
        is_command = word == form.split()[0] and not word.startswith("[")
        if bare.startswith("-") or is_command:
            prefix, suffix = word[:len(word) - len(word.lstrip("["))], word[len(word.rstrip("]")):]
            words.append(roff_text(prefix) + "\\fB" + roff_text(bare) + "\\fR" + roff_text(suffix))
        else:
            words.append(roff_text(word))
    return " ".join(words)


def roff_usage(form):
    return "\\fB%s\\fR %s" % (roff_text(PROGRAM_NAME), roff_form(form))


def roff_blocks(blocks):
    lines = []
    for block in blocks:
        if all(is_list_line(line) for line in block[1:]) and len(block) > 1 \
                and not is_list_line(block[0]) and block[0].endswith(":"):
            # A heading line and a list under it.
            lines += [".PP", roff_line(block[0])]
            lines += roff_list(block[1:])
        elif all(is_list_line(line) for line in block):
            lines += roff_list(block)
        else:
            lines.append(".PP")
            lines += [roff_line(line.strip()) for line in block]
    return lines


def roff_list(block):
    lines = []
    for term, description in list_items(block):
        lines += [".TP", roff_form(term), roff_line(description) if description else ".br"]
    return lines


def roff_term_list(items):
    lines = []
    for term, text in items:
        lines += [".TP", "\\fB%s\\fR" % roff_text(term), roff_line(text)]
    return lines


def man_page(help_, module_folder):
    name, _, version = help_.version.partition(" ")
    summary = " ".join(help_.blocks[0]).rstrip(".")
    summary = summary[:1].lower() + summary[1:]
    lines = [
        '.TH TESSARY\\-TAG 1 "" "Tessary %s" "User Commands"' % roff_text(version),
        ".nh",
        ".ad l",
        ".SH NAME",
        "%s \\- %s" % (roff_text(name), roff_text(summary)),
        ".SH SYNOPSIS",
        ".nf",
    ]
    lines += [roff_usage(form) for form in help_.forms]
    for command in help_.command_help:
        lines += [roff_usage(form) for form in command.forms]
    lines += [".fi", ".SH DESCRIPTION"]
    # The lists of options and of exit statuses have sections of their own.
    lines += roff_blocks(block for block in help_.blocks
                         if block[0].rstrip() not in ("options:", "exit status:"))
    lines.append(".SH COMMANDS")
    for command in help_.command_help:
        lines += [".SS %s" % roff_text(command.name), ".nf"]
        lines += [roff_usage(form) for form in command.forms]
        lines.append(".fi")
        lines += roff_blocks(command.blocks)
    lines.append(".SH OPTIONS")
    for option, value in help_.global_options():
        term = option + (" " + value if value else "")
        lines += [".TP", roff_form(term), roff_line(help_.option_text(term))]
    for option, text in COMMON_OPTIONS:
        lines += [".TP", ", ".join("\\fB%s\\fR" % roff_text(o) for o in option.split(", ")),
                  roff_text(text)]
    lines += [".PP", "Options may stand anywhere after the program name; \\fB\\-\\-\\fR ends them."]
    lines.append(".SH EXIT STATUS")
    lines += roff_term_list(help_.exit_statuses())
    lines.append(".SH ENVIRONMENT")
    lines += roff_term_list(ENVIRONMENT)
    lines.append(".SH FILES")
    lines += roff_term_list((term.replace("MODULE_FOLDER", module_folder), text)
                            for term, text in FILES)
    lines += [".SH SEE ALSO", ".BR metaflac (1),", ".BR flac (1)", ""]
    return "\n".join(lines)


# ---------------------------------------------------------------- bash completion


def shell_words(words):
    words = list(dict.fromkeys(words))
    for word in words:
        if not re.fullmatch(r"[A-Za-z0-9_.=/+-]+", word):
            raise HelpError("not a plain word for the completion script: %r" % word)
    return " ".join(words)


def completion_script(help_, template):
    global_options = help_.global_options()
    value_options = [name for name, value in global_options if value]
    command_cases = []
    for command in help_.command_help:
        options = command.options()
        value_options += [name for name, value in options if value and name not in value_options]
        operand_forms = command.operands()
        # The most general form: the one with the most operand words, repeats counting most.
        operands = max(operand_forms, key=lambda form: (len(form), sum("..." in w for w in form)),
                       default=[])
        command_cases.append('    %s) options="%s" operands="%s" ;;'
                             % (command.name, shell_words(name for name, _ in options),
                                shell_words(word.strip("[]") for word in operands)))
    values = {
        "@COMMANDS@": shell_words(help_.commands + ["help"]),
        "@GLOBAL_OPTIONS@": shell_words([name for name, _ in global_options] +
                                        ["--help", "--version"]),
        "@VALUE_OPTIONS@": shell_words(value_options),
        "@TAGS@": shell_words(help_.tag_names()),
        "@COMMAND_CASES@": "\n".join(command_cases),
        "@VERSION@": help_.version,
    }
    script = template
    for key, value in values.items():
        script = script.replace(key, value)
    left = re.findall(r"@[A-Z_]+@", script)
    if left:
        raise HelpError("the completion template has unknown fields: " + ", ".join(left))
    return script


def write(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    temporary = path + ".new"
    with open(temporary, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--man")
    parser.add_argument("--module-folder", default="PREFIX/lib/tessary",
                        help="the installed plug-in folder, for FILES")
    parser.add_argument("--completion-template")
    parser.add_argument("--completion")
    options = parser.parse_args()
    try:
        help_ = ProgramHelp(options.program)
        if options.man:
            write(options.man, man_page(help_, options.module_folder))
        if options.completion:
            with open(options.completion_template, encoding="utf-8") as source:
                write(options.completion, completion_script(help_, source.read()))
    except (HelpError, OSError, subprocess.SubprocessError) as error:
        print("help_docs.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
