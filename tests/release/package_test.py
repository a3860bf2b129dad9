#!/usr/bin/env python3
"""Makes the release package of a build tree with cpack, unpacks it and runs the host from it.

    package_test.py --build DIR --work DIR --fixture MAKE_FIXTURE --version VERSION
                    --expect FILE... [--objdump OBJDUMP] [--runner EMULATOR]
                    [--version-probe VERSION_PROBE] [--split-debug]
                    [--readme README.md --runtime-needs RUNTIME.txt [--needs-in-readme]]

The Windows zip (with --runner, scripts/wine-run) and the Linux tarball must hold exactly the
files given with --expect (relative to the package's top folder), binaries stripped with a
link to their debug file, and on Windows a version resource that agrees with --version. The
host unpacked from it must then find the module beside it, with no registry, and tag a
sample file. With --readme (Linux) the tarball is made by the README's own cpack command, and
the run-time needs listed in its RUNTIME.txt (--runtime-needs, its place in the package) must
be the shared libraries its binaries name, each of them also named by the README in a
release build (--needs-in-readme); then
`cpack -G DEB` must make a Debian package of the same files under /usr whose Depends names
the Debian package of each of them.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_support import Checks, Runner, exit_with_checks, fresh_folder  # noqa: E402
from tessary_testkit import found_program, run_limited  # noqa: E402
from readme_blocks import (ReadmeError, check_commands, marked_block, run_commands,  # noqa
                           shell_commands)

CPACK_STEPS = "<!-- cpack-steps"

VERSION_STRINGS = ("CompanyName", "FileDescription", "FileVersion", "InternalName",
                   "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion")


def archive_names(path):
    """The files of the archive, each as (top folder, path below it)."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            names = [info.filename for info in archive.infolist() if not info.is_dir()]
    else:
        with tarfile.open(path) as archive:
            names = [member.name for member in archive.getmembers() if member.isfile()]
    return [tuple(name.split("/", 1)) if "/" in name else ("", name) for name in names]


def unpack(path, into):
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            archive.extractall(into)
            # zipfile drops the mode bits; the programs need theirs.
            for info in archive.infolist():
                mode = (info.external_attr >> 16) & 0o777
                if mode:
                    os.chmod(os.path.join(into, info.filename), mode)
    else:
        with tarfile.open(path) as archive:
            archive.extractall(into)


def four_numbers(version):
    """A version as the fixed part of a version resource has it: "0.1.0" is 0.1.0.0."""
    parts = version.split(".")
    return ".".join((parts + ["0"] * 4)[:4])


def section_names(objdump, path):
    result = run_limited([objdump, "-h", path], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    names = []
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) > 2 and words[0].isdigit():
            names.append(words[1])
    return names


def readme_package(checks, options, work, out):
    """Runs the README's cpack command in a folder whose build/native is the build, then moves
    the tarballs it made there to out."""
    with open(options.readme, encoding="utf-8") as text:
        commands = shell_commands(marked_block(text.read(), CPACK_STEPS))
    clone = os.path.join(work, "clone")
    os.makedirs(os.path.join(clone, "build"))
    os.symlink(os.path.abspath(options.build), os.path.join(clone, "build", "native"))
    made = os.path.join(options.build, "tessary-*.tar.gz")
    for old in glob.glob(made):
        os.remove(old)
    check_commands(checks, "README's cpack", commands, run_commands(commands, clone,
                                                                    dict(os.environ)))
    os.makedirs(out)
    packages = []
    for package in glob.glob(made):
        packages.append(os.path.join(out, os.path.basename(package)))
        shutil.move(package, packages[-1])
    return packages


def needed_libraries(path):
    """The DT_NEEDED names of an ELF file."""
    result = run_limited(["readelf", "-d", "-W", path], stdout=subprocess.PIPE, text=True)
    return {line.split("[", 1)[1].rstrip("]") for line in result.stdout.splitlines()
            if "(NEEDED)" in line}


def check_runtime_needs(checks, options, top, binaries):
    """RUNTIME.txt names exactly the libraries the binaries need that the package lacks, and
    the README names each of them."""
    if shutil.which("readelf") is None:
        checks.skip("the run-time needs are the binaries' own", "no readelf")
        return
    shipped = {os.path.basename(name) for name in options.expect}
    needed = set().union(*(needed_libraries(os.path.join(top, name)) for name in binaries))
    needed -= shipped
    with open(os.path.join(top, options.runtime_needs), encoding="utf-8") as text:
        listed = text.read()
    named = set(re.findall(r"^  (\S+\.so[.\d]*)", listed, re.MULTILINE))
    checks.equal("RUNTIME.txt lists the libraries the binaries need from the system", named,
                 needed)
    if not options.needs_in_readme:
        return
    with open(options.readme, encoding="utf-8") as text:
        readme = text.read()
    checks.equal("the README names every library of RUNTIME.txt",
                 sorted(name for name in named if "`%s`" % name not in readme), [])
    glibc = re.search(r"GLIBC_(\d+\.\d+)", listed)
    checks.check("the README gives the glibc that RUNTIME.txt asks for",
                 glibc is not None and "glibc %s or later" % glibc.group(1) in readme,
                 listed)


def check_debian_package(checks, options, work, tarball_names, runtime_needs):
    """cpack -G DEB: the tarball's files under /usr, Depends naming every package of
    RUNTIME.txt."""
    if shutil.which("dpkg-deb") is None or shutil.which("dpkg-shlibdeps") is None:
        checks.skip("cpack -G DEB", "dpkg-deb or dpkg-shlibdeps is not installed")
        return
    out = os.path.join(work, "deb")
    result = subprocess.run(["cpack", "-G", "DEB", "-B", out], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, cwd=options.build, timeout=600)
    packages = glob.glob(os.path.join(out, "tessary_*.deb"))
    if not checks.ran("cpack -G DEB", result) or not checks.equal(
            "cpack -G DEB made one package", len(packages), 1):
        return
    listing = run_limited(["dpkg-deb", "--contents", packages[0]], stdout=subprocess.PIPE,
                          text=True).stdout
    files = sorted(line.split()[5][len("./usr/"):] for line in listing.splitlines()
                   if not line.startswith("d"))
    checks.equal("the Debian package holds the tarball's files under /usr", files,
                 sorted(name for _, name in tarball_names))
    depends = run_limited(["dpkg-deb", "--field", packages[0], "Depends"],
                          stdout=subprocess.PIPE, text=True).stdout
    with open(runtime_needs, encoding="utf-8") as text:
        wanted = set(re.findall(r"\(Debian package ([^)]+)\)", text.read()))
    given = set(re.findall(r"(?:^|, )([a-z0-9.+-]+)", depends.strip()))
    checks.check("its Depends names the package of every library in RUNTIME.txt",
                 wanted and wanted <= given, "Depends: %s; RUNTIME.txt: %s" % (depends, wanted))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--expect", nargs="+", required=True)
    parser.add_argument("--objdump")
    parser.add_argument("--runner")
    parser.add_argument("--version-probe")
    parser.add_argument("--split-debug", action="store_true")
    parser.add_argument("--readme")
    parser.add_argument("--runtime-needs")
    parser.add_argument("--needs-in-readme", action="store_true",
                        help="the README must name each run-time need (a release build)")
    options = parser.parse_args()
    work = fresh_folder(os.path.abspath(options.work))
    runner = Runner(found_program(options.runner) if options.runner else None)
    windows = bool(options.runner)
    checks = Checks()

    generator = "ZIP" if windows else "TGZ"
    out = os.path.join(work, "out")
    if options.readme:
        packages = readme_package(checks, options, work, out)
    else:
        result = subprocess.run(["cpack", "-G", generator, "-B", out, "--config",
                                 os.path.join(options.build, "CPackConfig.cmake")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                cwd=options.build, timeout=600)
        checks.ran("cpack -G %s" % generator, result)
        packages = glob.glob(os.path.join(out, "tessary-*.zip" if windows else
                                          "tessary-*.tar.gz"))
    if not checks.equal("cpack made one package", len(packages), 1):
        return checks.finish()
    package = packages[0]
    stem = os.path.basename(package).rsplit(".zip" if windows else ".tar.gz", 1)[0]
    checks.check("the package is named with the version", stem.startswith(
        "tessary-%s-" % options.version), stem)

    names = archive_names(package)
    checks.equal("everything is in one top folder named like the package",
                 sorted({top for top, _ in names}), [stem])
    checks.equal("the package holds exactly the release files",
                 sorted(name for _, name in names), sorted(options.expect))
    if windows and shutil.which("unzip"):
        result = run_limited(["unzip", "-tq", package], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        checks.ran("unzip finds the zip sound", result)
    elif windows:
        checks.skip("unzip finds the zip sound", "unzip is not installed")

    unpacked = os.path.join(work, "unpacked")
    unpack(package, unpacked)
    top = os.path.join(unpacked, stem)
    binaries = [name for name in options.expect
                if name.endswith((".dll", ".exe", ".so")) or name.endswith("bin/tessary-tag")]
    if options.objdump and options.split_debug:
        for name in binaries:
            sections = section_names(options.objdump, os.path.join(top, name))
            checks.check("%s is stripped of its debug information" % name,
                         sections and not any(s.startswith(".debug") for s in sections),
                         str(sections))
            checks.check("%s links its debug file" % name, ".gnu_debuglink" in sections,
                         str(sections))

    if options.runtime_needs:
        check_runtime_needs(checks, options, top, binaries)
        check_debian_package(checks, options, work, names,
                             os.path.join(top, options.runtime_needs))

    host = os.path.join(top, next(name for name in options.expect
                                  if os.path.basename(name) in ("tessary-tag", "tessary-tag.exe")))
    module_name = next(name for name in options.expect
                       if os.path.basename(name) in ("tessary.dll", "libtessary.so"))
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)
    registry = os.path.join(work, "registry", "registry.txt")
    env["ZQINTRFU_REGISTRY"] = runner.outside(registry)

    result = runner.run(host, "--version", cwd=work, env=env)
    checks.equal("the packaged host gives the project's version", result.stdout,
                 "tessary-tag %s\n" % options.version)

    if windows and options.version_probe:
        for name in binaries:
            result = runner.run(options.version_probe, runner.outside(os.path.join(top, name)),
                                cwd=work, env=env)
            if not checks.ran("%s has a version resource" % name, result):
                continue
            strings = dict(line.split("=", 1) for line in result.stdout.splitlines()
                           if "=" in line)
            checks.equal("%s: version numbers" % name,
                         [strings.get("FixedFileVersion"), strings.get("FixedProductVersion"),
                          strings.get("FileVersion"), strings.get("ProductVersion")],
                         [four_numbers(options.version)] * 2 + [options.version] * 2)
            checks.equal("%s: product and file name" % name,
                         [strings.get("ProductName"), strings.get("OriginalFilename"),
                          strings.get("FileType")],
                         ["Tessary", os.path.basename(name),
                          "app" if name.endswith(".exe") else "dll"])
            checks.check("%s: description and copyright" % name,
                         strings.get("FileDescription") and
                         "The Tessary authors" in strings.get("LegalCopyright", ""),
                         str(strings))

    result = runner.run(host, "plugins", cwd=work, env=env)
    checks.ran("plugins without a registry", result)
    module_seen = runner.outside(os.path.join(top, module_name))
    checks.check("without a registry the host uses the module beside it",
                 module_seen.lower() in result.stdout.lower(), result.stdout)

    sample = runner.make_sample(options.fixture, os.path.join(work, "sample.flac"))
    result = runner.run(host, "set", "sample.flac", "TITLE=Aus dem Paket – 包", "TRACKNUMBER=4",
                        cwd=work, env=env)
    checks.ran("the packaged host sets tags", result)
    result = runner.run(host, "show", "sample.flac", cwd=work, env=env)
    checks.check("the packaged host shows them",
                 result.returncode == 0 and "Aus dem Paket – 包" in result.stdout,
                 result.stdout + result.stderr)
    result = runner.run(host, "get", "sample.flac", "TRACKNUMBER", cwd=work, env=env)
    checks.equal("the packaged host reads the number back", result.stdout, "4\n")
    checks.metaflac_reads("metaflac reads the tag", sample, "TITLE", ["Aus dem Paket – 包"])

    if windows:
        # regsvr32 finds ZQIntrfu.dll beside the module only when run from that folder.
        result = runner.run("regsvr32", "/s", os.path.basename(module_name), cwd=top, env=env)
        checks.ran("regsvr32 registers the packaged module", result)
        rows = open(registry, encoding="utf-8").read() if os.path.exists(registry) else ""
        checks.check("the registry row names the packaged module",
                     module_seen.lower() in rows.lower(), rows)
    return checks.finish()


if __name__ == "__main__":
    exit_with_checks(main, ReadmeError)
