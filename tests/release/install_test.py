#!/usr/bin/env python3
"""Installs the native build into a scratch prefix and uses the installed host.

    install_test.py --build DIR --work DIR --fixture MAKE_FIXTURE --version VERSION
                    --layout NAME=PATH... [--help-docs] [--split-debug]

--layout gives the install folders relative to the prefix (bindir, moduledir, includedir,
docdir, mandir, completiondir). The installed tree is checked file by file, then copied to
another prefix so that the host can only find its module relative to itself, and run there
without a registry: it must find the module it was installed with, tag a file with it, and
register it.
"""

import argparse
import os
import shutil
import subprocess
import sys

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_support import Checks, Runner, fresh_folder, metaflac_tag  # noqa: E402


def installed_files(prefix):
    found = set()
    for folder, _, files in os.walk(prefix):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    return found


def elf_sections(path):
    result = subprocess.run(["readelf", "-S", "-W", path], stdout=subprocess.PIPE, text=True)
    return [word for line in result.stdout.splitlines() for word in line.replace("]", "] ").split()
            if word.startswith(".")]


def elf_runpath(path):
    result = subprocess.run(["readelf", "-d", "-W", path], stdout=subprocess.PIPE, text=True)
    for line in result.stdout.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            return line.split("[", 1)[1].rstrip("]")
    return ""


def debuglink_name(path):
    """The file name in the .gnu_debuglink section (a NUL-terminated name, then a CRC)."""
    result = subprocess.run(["objcopy", "--dump-section", ".gnu_debuglink=/dev/stdout", path,
                             "/dev/null"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.split(b"\0", 1)[0].decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--layout", nargs="+", required=True)
    parser.add_argument("--help-docs", action="store_true")
    parser.add_argument("--split-debug", action="store_true")
    options = parser.parse_args()
    layout = dict(item.split("=", 1) for item in options.layout)
    work = fresh_folder(os.path.abspath(options.work))
    checks = Checks()
    runner = Runner()

    prefix = os.path.join(work, "prefix")
    result = subprocess.run(["cmake", "--install", options.build, "--prefix", prefix],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if not checks.ran("cmake --install into a scratch prefix", result):
        return checks.finish()

    module = os.path.join(layout["moduledir"], "libtessary.so")
    registrar = os.path.join(layout["moduledir"], "libZQIntrfu.so")
    expected = {
        os.path.join(layout["bindir"], "tessary-tag"), module, registrar,
        os.path.join(layout["includedir"], "tessary_plugin.h"),
        os.path.join(layout["includedir"], "tessary_values.h"),
        os.path.join(layout["includedir"], "tessary_com.h"),
        os.path.join(layout["docdir"], "README.md"),
        os.path.join(layout["docdir"], "LICENSE"),
    }
    if options.help_docs:
        expected.add(os.path.join(layout["mandir"], "man1", "tessary-tag.1"))
        expected.add(os.path.join(layout["completiondir"], "tessary-tag"))
    checks.equal("the install holds exactly the release files", installed_files(prefix),
                 expected)

    if shutil.which("readelf"):
        checks.equal("the module finds the stand-in it imports beside itself",
                     elf_runpath(os.path.join(prefix, module)), "$ORIGIN")
        for name in (module, registrar, os.path.join(layout["bindir"], "tessary-tag")):
            path = os.path.join(prefix, name)
            sections = elf_sections(path)
            if options.split_debug:
                checks.check("%s carries no debug information" % name,
                             not any(s.startswith(".debug") for s in sections), str(sections))
                checks.equal("%s links its debug file" % name, debuglink_name(path),
                             os.path.basename(name) + ".debug")
    else:
        checks.skip("runpath and debug sections of the installed binaries", "no readelf")

    if options.split_debug:
        debug_prefix = os.path.join(work, "debug")
        result = subprocess.run(["cmake", "--install", options.build, "--prefix", debug_prefix,
                                 "--component", "Debug"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        checks.ran("cmake --install --component Debug", result)
        debug_files = {module + ".debug", registrar + ".debug",
                       os.path.join(layout["bindir"], "tessary-tag.debug")}
        checks.equal("the Debug component holds the three debug files",
                      installed_files(debug_prefix), debug_files)
        if shutil.which("readelf"):
            sections = elf_sections(os.path.join(debug_prefix, module + ".debug"))
            checks.check("the module's debug file has its debug information",
                         ".debug_info" in sections, str(sections))

    # A copy in another place: nothing of the build tree or the first prefix can serve it.
    moved = os.path.join(work, "moved")
    shutil.copytree(prefix, moved, symlinks=True)
    shutil.rmtree(prefix)
    host = os.path.join(moved, layout["bindir"], "tessary-tag")
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    env["ZQINTRFU_REGISTRY"] = os.path.join(work, "registry", "registry.txt")

    result = runner.run(host, "--version", env=env)
    checks.equal("the installed host gives the project's version", result.stdout,
                 "tessary-tag %s\n" % options.version)

    result = runner.run(host, "plugins", env=env)
    checks.ran("plugins without a registry", result)
    checks.check("without a registry the host uses the module installed with it",
                 os.path.join(moved, module) in result.stdout, result.stdout)

    sample = runner.make_sample(options.fixture, os.path.join(work, "sample.flac"))
    result = runner.run(host, "set", "sample.flac", "TITLE=Installiert – 設置", cwd=work, env=env)
    checks.ran("the installed host sets a tag", result)
    result = runner.run(host, "get", "sample.flac", "TITLE", cwd=work, env=env)
    checks.equal("the installed host reads it back", result.stdout, "Installiert – 設置\n")
    opinion = metaflac_tag(sample, "TITLE")
    if opinion is None:
        checks.skip("metaflac reads the tag", "metaflac is not installed")
    else:
        checks.equal("metaflac reads the tag", opinion, ["Installiert – 設置"])

    result = runner.run(host, "register", os.path.join(moved, module), cwd=work, env=env)
    checks.ran("the installed module registers through the installed stand-in", result)
    with open(env["ZQINTRFU_REGISTRY"], encoding="utf-8") as registry:
        rows = registry.read()
    checks.check("the registry row names the installed module",
                 "\t" + os.path.join(moved, module) in rows, rows)
    result = runner.run(host, "show", "sample.flac", cwd=work, env=env)
    checks.ran("the installed host shows the file through the registered module", result)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
