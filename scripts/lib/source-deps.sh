# Shared by the scripts that build libraries from Debian's source packages into a cache
# prefix (build-windows-deps.sh, build-fuzz-deps.sh): the stamp that says the prefix is up to
# date, the prefix's lock, the scratch folder, logged steps and the sources. Sourced, not run.
# The caller has sourced lib/preamble.sh (script_name, SUDO, jobs, die) and sets prefix, stamp,
# wanted (what the stamp must say), marker (a file name that marks the prefix as made by this
# script) and prefix_variable (the environment variable that moves the prefix).

# True when the prefix holds exactly what `wanted` describes.
deps_up_to_date() {
  [ -f "$stamp" ] && [ "$(cat -- "$stamp")" = "$wanted" ]
}

# Exits when there is nothing to do; otherwise takes the prefix's lock (held until the
# script ends), empties the prefix for the rebuild and makes the scratch folder.
deps_prepare() {
  deps_up_to_date && exit 0
  mkdir -p -- "$(dirname -- "$prefix")"
  # Two builds into one prefix would wipe each other's files.
  exec 9>"$prefix.lock"
  flock 9
  deps_up_to_date && exit 0
  # The prefix is emptied before a rebuild, so refuse a directory that this script did not make.
  if [ -d "$prefix" ] && [ -n "$(ls -A -- "$prefix")" ] && [ ! -e "$prefix/$marker" ]; then
    die "$prefix is not empty and was not made by this script; set $prefix_variable elsewhere"
  fi
  rm -rf -- "$prefix"
  mkdir -p -- "$prefix"
  touch -- "$prefix/$marker"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessary-$script_name.XXXXXX")
  # apt-get source downloads as the _apt user, which must be able to enter the directory.
  chmod 755 "$scratch"
  mkdir "$scratch/logs"
  started=$(date +%s)
}

# Runs one step with its output in logs/NAME.log; on failure shows the log's tail and stops.
step() {
  local name=$1
  shift
  local log="$scratch/logs/$name.log"
  if ! "$@" >"$log" 2>&1; then
    echo "$script_name: step '$name' failed; last lines of $log:" >&2
    tail -n 40 -- "$log" >&2
    echo "$script_name: sources and logs kept in $scratch" >&2
    exit 1
  fi
}

fetch_sources() {
  command -v dpkg-source >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends dpkg-dev
  cd "$scratch"
  # The source index may be missing or stale on a fresh machine; refresh it once.
  apt-get source libogg flac || { $SUDO apt-get update -qq && apt-get source libogg flac; }
}

# Finds the unpacked source tree of PACKAGE and checks its upstream version.
source_dir() {
  local package=$1 version=$2 dir
  for dir in "$scratch/$package"-*/; do
    [ -f "$dir/CMakeLists.txt" ] || continue
    case "$(basename -- "$dir")" in
      "$package-$version" | "$package-$version"+*) printf '%s\n' "${dir%/}"; return 0 ;;
    esac
    die "Debian's $package source is $(basename -- "$dir"), not $version; update this script"
  done
  die "no unpacked $package source in $scratch"
}

# Records the build in the stamp and drops the scratch folder.
deps_finish() {
  printf '%s\n' "$wanted" >"$stamp"
  rm -rf -- "$scratch"
  echo "$script_name: done in $(($(date +%s) - started)) s"
}

# Fetches the sources and builds static libogg, libFLAC and libFLAC++ into the prefix with the
# caller's cmake_common flags. libFLAC's CMake package asks for Ogg, as Debian builds it. The
# stack protector and _FORTIFY_SOURCE stay off: with mingw they need libssp in every consumer,
# and under AddressSanitizer the checked calls would hide libFLAC's memory accesses.
build_ogg_and_flac() {
  step fetch-sources fetch_sources
  local ogg_src flac_src
  ogg_src=$(source_dir libogg "$OGG_VERSION")
  flac_src=$(source_dir flac "$FLAC_VERSION")

  step ogg-configure cmake -S "$ogg_src" -B "$scratch/build-ogg" "${cmake_common[@]}" \
    -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF
  step ogg-build cmake --build "$scratch/build-ogg" --parallel "$jobs"
  step ogg-install cmake --install "$scratch/build-ogg"

  step flac-configure cmake -S "$flac_src" -B "$scratch/build-flac" "${cmake_common[@]}" \
    -DWITH_OGG=ON -DBUILD_CXXLIBS=ON -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
    -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF \
    -DINSTALL_CMAKE_CONFIG_MODULE=ON -DINSTALL_PKGCONFIG_MODULES=ON
  # Only the libraries: the helper archives and the benchmark are not installed.
  step flac-build cmake --build "$scratch/build-flac" --parallel "$jobs" --target FLAC FLAC++
  step flac-install cmake --install "$scratch/build-flac"
}
