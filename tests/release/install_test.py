#!/usr/bin/env python3
"""Installs the native build into a scratch prefix and uses what it installed.

    install_test.py --build DIR --source DIR --readme README.md --demo DEMO --work DIR
                    --fixture MAKE_FIXTURE --version VERSION --cc CC --cxx CXX
                    --layout NAME=PATH... [--help-docs] [--split-debug] [--scratch-tree]

--layout gives the install folders relative to the prefix (bindir, moduledir, includedir,
docdir, mandir, completiondir, pkgconfigdir, debugdir). The installed tree is checked file by
file, its debug files by build ID, and gdb must find them through debug-file-directory. The
tree is then copied to another prefix, so that the host can only find its module relative to
itself, and run there without a registry: it must find the module it was installed with, tag
a file with it, and register it; tessary.pc there must give flags that compile a C and a C++
file with the public headers. Then the README's install steps run as written (HOME a scratch
folder). Last, with --scratch-tree, a scratch tree built as far as scripts/demo.sh builds must install with the
README's command, and configured again as the README says for /usr must put the plug-in in
the multiarch folder the README names.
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
from release_support import Checks, Runner, exit_with_checks, fresh_folder  # noqa: E402
from tessary_testkit import PROCESS_LIMIT_SECONDS, run_limited, usable_cores  # noqa: E402
from readme_blocks import (ReadmeError, check_commands, marked_block, run_commands,  # noqa
                           shell_commands)

# A function of each binary that gdb must know from the debug file alone: (file, function).
DEBUGGED_FUNCTIONS = (("module", "DllGetClassObject"), ("registrar", "ZQRegisterServerEx"),
                      ("host", "main"))
# The README's marked blocks that run here, in this order, in one scratch home.
INSTALL_STEPS = "<!-- install-steps"
PKG_CONFIG_STEPS = "<!-- pkg-config-steps"
DEBUG_STEPS = "<!-- debug-steps"
BUILD_TREE_DOCS_STEPS = "<!-- build-tree-docs-steps"
USR_STEPS = "<!-- usr-install-steps"
HOST_EXAMPLE = "<!-- host-example:"
# The README's interactive gdb, made to say what it knows of main and quit.
GDB_SHIM = 'gdb() { command gdb -nx -batch "$@" -ex "info functions ^main("; }'
# Compiled with the flags of tessary.pc: tessary_values.h is C as well as C++.
C_HOST = '#include "tessary_values.h"\nint Probe(void) { return (int)TagIdTitle; }\n'
CXX_HOST = ('#include "tessary_plugin.h"\n'
            'int Probe() { return ClsidTessaryPlugin.Data1 != 0 && TagIdTitle == 4; }\n')


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=PROCESS_LIMIT_SECONDS, **kwargs)


def installed_files(prefix):
    found = set()
    for folder, _, files in os.walk(prefix):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    return found


def elf_sections(path):
    result = run(["readelf", "-S", "-W", path])
    return [word for line in result.stdout.splitlines() for word in line.replace("]", "] ").split()
            if word.startswith(".")]


def elf_runpath(path):
    result = run(["readelf", "-d", "-W", path])
    for line in result.stdout.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            return line.split("[", 1)[1].rstrip("]")
    return ""


def build_id(path):
    found = re.search(r"Build ID: ([0-9a-f]+)", run(["readelf", "-n", path]).stdout)
    return found.group(1) if found else ""


def debuglink_name(path):
    """The file name in the .gnu_debuglink section (a NUL-terminated name, then a CRC)."""
    result = run_limited(["objcopy", "--dump-section", ".gnu_debuglink=/dev/stdout", path,
                          "/dev/null"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.split(b"\0", 1)[0].decode("utf-8", "replace")


def release_files(layout, help_docs):
    module = os.path.join(layout["moduledir"], "libtessary.so")
    files = {
        "host": os.path.join(layout["bindir"], "tessary-tag"), "module": module,
        "registrar": os.path.join(layout["moduledir"], "libZQIntrfu.so"),
    }
    expected = set(files.values()) | {
        os.path.join(layout["includedir"], name)
        for name in ("tessary_plugin.h", "tessary_values.h", "tessary_com.h")} | {
        os.path.join(layout["docdir"], name) for name in ("README.md", "LICENSE", "RUNTIME.txt")
    } | {os.path.join(layout["pkgconfigdir"], "tessary.pc")}
    if help_docs:
        expected.add(os.path.join(layout["mandir"], "man1", "tessary-tag.1"))
        expected.add(os.path.join(layout["completiondir"], "tessary-tag"))
    return files, expected


def check_binaries(checks, prefix, files, split_debug):
    if not shutil.which("readelf"):
        checks.skip("runpath and debug sections of the installed binaries", "no readelf")
        return
    checks.equal("the module finds the stand-in it imports beside itself",
                 elf_runpath(os.path.join(prefix, files["module"])), "$ORIGIN")
    for name in files.values():
        path = os.path.join(prefix, name)
        sections = elf_sections(path)
        if split_debug:
            checks.check("%s carries no debug information" % name,
                         not any(s.startswith(".debug") for s in sections), str(sections))
            checks.equal("%s links its debug file" % name, debuglink_name(path),
                         os.path.basename(name) + ".debug")


def gdb_knows(binary, function, debug_folder):
    """Whether gdb, given only debug_folder to look in, has debugging symbols for function."""
    command = ["gdb", "-nx", "-batch"]
    if debug_folder:
        command += ["-iex", "set debug-file-directory " + debug_folder]
    result = run(command + ["-ex", "info functions ^%s\\b" % function, binary])
    return "Non-debugging symbols" not in result.stdout and "File " in result.stdout, \
        result.stdout + result.stderr


def check_debug_component(checks, options, layout, prefix, files, work):
    """The Debug component: one file per binary at .build-id/xx/yyyy.debug, where gdb finds
    it through debug-file-directory (and, as a control, does not without it)."""
    debug_prefix = os.path.join(work, "debug")
    result = run(["cmake", "--install", options.build, "--prefix", debug_prefix,
                  "--component", "Debug"])
    if not checks.ran("cmake --install --component Debug", result):
        return
    ids = {key: build_id(os.path.join(prefix, name)) for key, name in files.items()}
    checks.check("every installed binary has a build ID", all(ids.values()), str(ids))
    debug_root = os.path.join(layout["debugdir"], ".build-id")
    checks.equal("the Debug component holds a debug file per binary, named by its build ID",
                 installed_files(debug_prefix),
                 {os.path.join(debug_root, value[:2], value[2:] + ".debug")
                  for value in ids.values()})
    module_debug = os.path.join(debug_prefix, debug_root, ids["module"][:2],
                                ids["module"][2:] + ".debug")
    if os.path.isfile(module_debug):
        checks.check("the module's debug file has its debug information",
                     ".debug_info" in elf_sections(module_debug), module_debug)
    if shutil.which("gdb") is None:
        checks.skip("gdb finds the debug files by build ID", "gdb is not installed")
        return
    for key, function in DEBUGGED_FUNCTIONS:
        binary = os.path.join(prefix, files[key])
        found, output = gdb_knows(binary, function, os.path.join(debug_prefix,
                                                                 layout["debugdir"]))
        checks.check("gdb knows %s of %s from the installed debug file" % (function, files[key]),
                     found, output)
        found, output = gdb_knows(binary, function, os.path.join(work, "no-debug-files"))
        checks.check("gdb does not know %s of %s without it" % (function, files[key]),
                     not found, output)


def check_pkg_config(checks, options, layout, prefix, work):
    """tessary.pc, found through PKG_CONFIG_PATH in a moved prefix: its flags compile a C and
    a C++ host with the public headers, and moduledir is where the module is."""
    if shutil.which("pkg-config") is None:
        checks.skip("pkg-config gives the headers' flags", "pkg-config is not installed")
        return
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, layout["pkgconfigdir"]))
    env.pop("PKG_CONFIG_LIBDIR", None)
    version = run(["pkg-config", "--modversion", "tessary"], env=env)
    checks.equal("pkg-config --modversion tessary", version.stdout.strip(), options.version)
    moduledir = run(["pkg-config", "--variable=moduledir", "tessary"], env=env).stdout.strip()
    checks.equal("pkg-config --variable=moduledir tessary is the moved module folder",
                 os.path.realpath(moduledir) if moduledir else "",
                 os.path.realpath(os.path.join(prefix, layout["moduledir"])))
    cflags = run(["pkg-config", "--cflags", "tessary"], env=env)
    if not checks.ran("pkg-config --cflags tessary", cflags):
        return
    for compiler, name, text, standard in ((options.cc, "host.c", C_HOST, "-std=c11"),
                                           (options.cxx, "host.cpp", CXX_HOST, "-std=c++17")):
        source = os.path.join(work, name)
        with open(source, "w", encoding="utf-8") as out:
            out.write(text)
        result = run([compiler, standard, "-Wall", "-Wextra", "-Werror", "-c", source, "-o",
                      source + ".o"] + cflags.stdout.split(), cwd=work)
        checks.ran("%s compiles with only `pkg-config --cflags tessary` (%s)" %
                   (name, os.path.basename(compiler)), result)


def check_moved_host(checks, options, files, moved, work):
    """The installed host in a prefix it was not installed to: no registry, then one."""
    runner = Runner()
    host = os.path.join(moved, files["host"])
    module = os.path.join(moved, files["module"])
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    env["ZQINTRFU_REGISTRY"] = os.path.join(work, "registry", "registry.txt")

    result = runner.run(host, "--version", env=env)
    checks.equal("the installed host gives the project's version", result.stdout,
                 "tessary-tag %s\n" % options.version)
    result = runner.run(host, "plugins", env=env)
    checks.ran("plugins without a registry", result)
    checks.check("without a registry the host uses the module installed with it",
                 module in result.stdout, result.stdout)

    sample = runner.make_sample(options.fixture, os.path.join(work, "sample.flac"))
    result = runner.run(host, "set", "sample.flac", "TITLE=Installiert – 設置", cwd=work, env=env)
    checks.ran("the installed host sets a tag", result)
    result = runner.run(host, "get", "sample.flac", "TITLE", cwd=work, env=env)
    checks.equal("the installed host reads it back", result.stdout, "Installiert – 設置\n")
    checks.metaflac_reads("metaflac reads the tag", sample, "TITLE", ["Installiert – 設置"])

    result = runner.run(host, "register", module, cwd=work, env=env)
    checks.ran("the installed module registers through the installed stand-in", result)
    with open(env["ZQINTRFU_REGISTRY"], encoding="utf-8") as registry:
        rows = registry.read()
    checks.check("the registry row names the installed module", "\t" + module in rows, rows)
    result = runner.run(host, "show", "sample.flac", cwd=work, env=env)
    checks.ran("the installed host shows the file through the registered module", result)


def readme_clone(options, work):
    """A folder that stands for the clone the README is read in: build/native is the build."""
    clone = os.path.join(work, "clone")
    os.makedirs(os.path.join(clone, "build"))
    os.symlink(os.path.abspath(options.build), os.path.join(clone, "build", "native"))
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, MANPAGER="cat", PAGER="cat", MANWIDTH="80",
               LC_ALL="C.UTF-8")
    for name in ("XDG_DATA_HOME", "ZQINTRFU_REGISTRY", "MANPATH", "PKG_CONFIG_PATH",
                 "LD_LIBRARY_PATH"):
        env.pop(name, None)
    return clone, home, env


def check_readme_steps(checks, options, layout, readme, work):
    """The README's install, pkg-config, debug and build-tree blocks, run as written."""
    clone, home, env = readme_clone(options, work)
    installed = os.path.join(home, ".local")
    # The last command asks bash which completion the block left it with.
    commands = shell_commands(marked_block(readme, INSTALL_STEPS)) + ["complete -p tessary-tag"]
    outputs = check_commands(checks, "install steps", commands,
                             run_commands(commands, clone, env))
    said = "\n".join(outputs.values())
    checks.check("install steps: plugins names the installed module",
                 os.path.join(installed, layout["moduledir"], "libtessary.so") in said, said)
    if options.help_docs:
        checks.check("install steps: man shows the installed page with its EXIT STATUS",
                     "TESSARY-TAG(1)" in said and "EXIT STATUS" in said, said[-2000:])
        checks.check("install steps: the sourced completion is bash's for tessary-tag",
                     outputs.get("complete -p tessary-tag", "").startswith("complete -F"),
                     said[-500:])

    with open(os.path.join(clone, "host.cpp"), "w", encoding="utf-8") as out:
        out.write(marked_block(readme, HOST_EXAMPLE, "cpp"))
    commands = shell_commands(marked_block(readme, PKG_CONFIG_STEPS))
    outputs = check_commands(checks, "pkg-config steps", commands,
                             run_commands(commands, clone, env))
    checks.check("pkg-config steps: moduledir is the installed module folder",
                 any(out.strip() and os.path.realpath(out.strip()) ==
                     os.path.join(installed, layout["moduledir"]) for out in outputs.values()),
                 str(outputs))
    checks.check("pkg-config steps: the README's host example was built", os.path.isfile(
        os.path.join(clone, "host")))

    if options.split_debug and shutil.which("gdb"):
        commands = shell_commands(marked_block(readme, DEBUG_STEPS))
        outputs = check_commands(checks, "debug steps", commands,
                                 run_commands(commands, clone, env, prelude=GDB_SHIM))
        said = "\n".join(outputs.values())
        checks.check("debug steps: gdb has main's debugging symbols",
                     "int main(int, char**);" in said and "Non-debugging" not in said, said)
    if options.help_docs:
        commands = shell_commands(marked_block(readme, BUILD_TREE_DOCS_STEPS))
        check_commands(checks, "build-tree man page and completion", commands,
                       run_commands(commands, clone, env))


def demo_targets(demo):
    """The targets that scripts/demo.sh builds."""
    with open(demo, encoding="utf-8") as text:
        found = re.search(r"^cmake --build --preset native --target (.+)$", text.read(),
                          re.MULTILINE)
    return found.group(1).split() if found else []


def check_scratch_tree(checks, options, readme, work):
    """A scratch tree configured as the demo does and built as far as the demo builds it
    installs as the README says; configured again with the README's /usr command, its
    plug-in folder is the multiarch one."""
    tree = os.path.join(work, "scratch-tree")
    # The demo's build type, unoptimised: what is checked is where the files go, not the code.
    base = ["cmake", "-S", options.source, "-B", tree, "-G", "Ninja", "-DTESSARY_TESTS=OFF",
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g -DNDEBUG",
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g -DNDEBUG"]
    if not checks.ran("configure a scratch tree as the demo does", run(base)):
        return
    targets = demo_targets(options.demo)
    checks.check("the demo builds named targets", targets, options.demo)
    # As many jobs as the test command gives this test, or the cores it may run on.
    jobs = os.environ.get("TESSARY_HOST_TEST_JOBS") or str(usable_cores())
    result = run(["cmake", "--build", tree, "-j", jobs, "--target"] + targets)
    if not checks.ran("build the demo's targets (%s)" % " ".join(targets), result):
        return
    install = next(line for line in shell_commands(marked_block(readme, INSTALL_STEPS))
                   if line.startswith("cmake --install"))
    result = run(install.replace("build/native", tree).replace("~", os.path.join(work, "home2"))
                 .split())
    checks.ran("after the demo's build, `%s` works" % install, result)

    configure = next((line for line in shell_commands(marked_block(readme, USR_STEPS))
                      if line.startswith("cmake --preset")), "")
    flags = [word for word in configure.split("&&")[0].split() if word.startswith("-D")]
    checks.equal("the README configures for /usr with", flags, ["-DCMAKE_INSTALL_PREFIX=/usr"])
    if not checks.ran("configure the scratch tree again with %s" % " ".join(flags),
                      run(base + flags)):
        return
    arch = run([options.cc, "-print-multiarch"]).stdout.strip()
    wanted = "lib/%s/tessary" % arch
    checks.check("the README's /usr row names the folder %s" % wanted,
                 "`%s/libtessary.so`" % wanted in readme)
    with open(os.path.join(tree, "cmake_install.cmake"), encoding="utf-8") as script:
        rules = script.read()
    checks.check("a tree configured for /usr installs the plug-in in /usr/" + wanted,
                 re.search(r'DESTINATION "\$\{CMAKE_INSTALL_PREFIX\}/%s" TYPE SHARED_LIBRARY '
                           r'FILES "[^"]*libtessary\.so"' % re.escape(wanted), rules) is not None,
                 "\n".join(line for line in rules.splitlines() if "libtessary" in line))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--build", "--source", "--readme", "--demo", "--work", "--fixture", "--version", "--cc",
                 "--cxx"):
        parser.add_argument(name, required=True)
    parser.add_argument("--layout", nargs="+", required=True)
    parser.add_argument("--help-docs", action="store_true")
    parser.add_argument("--split-debug", action="store_true")
    parser.add_argument("--scratch-tree", action="store_true",
                        help="build a tree of its own as the demo does (once, not per preset)")
    options = parser.parse_args()
    layout = dict(item.split("=", 1) for item in options.layout)
    work = fresh_folder(os.path.abspath(options.work))
    with open(options.readme, encoding="utf-8") as text:
        readme = text.read()
    checks = Checks()

    prefix = os.path.join(work, "prefix")
    result = run(["cmake", "--install", options.build, "--prefix", prefix])
    if not checks.ran("cmake --install into a scratch prefix", result):
        return checks.finish()
    files, expected = release_files(layout, options.help_docs)
    checks.equal("the install holds exactly the release files", installed_files(prefix),
                 expected)
    check_binaries(checks, prefix, files, options.split_debug)
    if options.split_debug:
        check_debug_component(checks, options, layout, prefix, files, work)

    # A copy in another place: nothing of the build tree or the first prefix can serve it.
    moved = os.path.join(work, "moved")
    shutil.copytree(prefix, moved, symlinks=True)
    shutil.rmtree(prefix)
    check_moved_host(checks, options, files, moved, work)
    check_pkg_config(checks, options, layout, moved, work)

    check_readme_steps(checks, options, layout, readme, work)
    if options.scratch_tree:
        check_scratch_tree(checks, options, readme, work)
    return checks.finish()


if __name__ == "__main__":
    exit_with_checks(main, ReadmeError)
