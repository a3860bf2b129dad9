#!/usr/bin/env bash
# Installs what both builds and the tests need on Debian 12: the native toolchain and
# libFLAC++, the mingw-w64 cross compiler, wine32 for the Windows tests, the flac tools
# used as a second opinion, and groff and unzip for the man page and package tests. It also
# makes sure apt has the release's source packages, which the dependency builds fetch. Safe to
# run again; it only installs and writes what is missing.
set -euo pipefail
# shellcheck source=lib/preamble.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/lib/preamble.sh"

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev
  libflac++-dev libflac-dev libogg-dev flac
  libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
  python3 python3-mutagen strace
  e2fsprogs
  clang libclang-rt-14-dev
  groff-base man-db unzip file gdb
)
# shellcheck disable=SC1091
release=$(. /etc/os-release && printf '%s\n' "${VERSION_CODENAME:-bookworm}")
source_list=/etc/apt/sources.list.d/tessary-src.sources

# Lines "REPO_URI SOURCESENTRY" of apt's own targets of kind IDENTIFIER (Packages, Sources)
# for the release's main component, named by its codename or by a suite such as "oldstable".
release_targets() {
  # shellcheck disable=SC2016
  apt-get indextargets --format '$(RELEASE)|$(CODENAME)|$(REPO_URI)|$(SOURCESENTRY)' \
    "Identifier: $1" 'Component: main' 2>/dev/null |
    awk -F'|' -v release="$release" '$1 == release || $2 == release { print $3, $4 }'
}

# The keyring file that the sources entry FILE:N (as apt names it: the N-th stanza of a
# .sources file, the N-th line of a .list file) is signed by, when it names one.
entry_keyring() {
  local file=${1%:*} index=${1##*:}
  [ -r "$file" ] || return 0
  case "$file" in
    *.sources)
      awk -v want="$index" 'BEGIN { RS = ""; FS = "\n" } NR == want {
        for (i = 1; i <= NF; i++) if (tolower($i) ~ /^signed-by:[ \t]*\//) {
          sub(/^[^:]*:[ \t]*/, "", $i); print $i } }' "$file" ;;
    *) sed -n "${index}s/.*signed-by=\([^] ]*\).*/\1/p" "$file" ;;
  esac
}

# The dependency builds take libogg and flac from the release's source packages, so deb-src
# must be there even when every package already is. It comes from the mirror and keyring the
# machine's own release source uses.
write_source_list() {
  local mirror entry keyring
  read -r mirror entry < <(release_targets Packages) || true
  if [ -z "${mirror:-}" ]; then
    mirror=http://deb.debian.org/debian
    echo "install-deps: no $release source in apt's sources; using $mirror" >&2
  fi
  keyring=$(entry_keyring "${entry:-}")
  [ -n "$keyring" ] || [ ! -r /usr/share/keyrings/debian-archive-keyring.gpg ] ||
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    printf '%s\n' "Types: deb-src" "URIs: $mirror" "Suites: $release" "Components: main"
    [ -z "$keyring" ] || printf 'Signed-By: %s\n' "$keyring"
  } | $SUDO tee "$source_list" >/dev/null
  echo "install-deps: wrote $source_list (deb-src $mirror $release main)"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ -n "$(release_targets Sources)" ] && exit 0

if [ ${#missing[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
# apt lists only the targets whose index it has fetched: a source added by hand shows after
# an update.
$SUDO apt-get update -qq
if [ -z "$(release_targets Sources)" ]; then
  write_source_list
  $SUDO apt-get update -qq
fi
[ ${#missing[@]} -eq 0 ] ||
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
