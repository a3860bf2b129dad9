#!/usr/bin/env bash
# Checks the built modules the way a host's loader sees them.
#   binary_checks.sh native BIN_DIR     the shared library exports exactly the four entry points
#   binary_checks.sh windows BIN_DIR BARE_REGISTRAR
#       PE32 i686, undecorated exports, imports of system DLLs (and the host's registration
#       library, by its bare names) only, the stand-in's bare exports, a regsvr32 round trip
#       under wine through the stand-in, and one beside BARE_REGISTRAR: a ZQIntrfu.dll with
#       nothing but the two bare names, as the host's own library has them (which a DLL that
#       imports decorated names cannot load beside: error 127)
# In both, nothing that only the tests use is linked into a shipped binary.
set -u
mode=$1
bin=$2
bare_registrar=${3:-}
here=$(cd "$(dirname "$0")/.." && pwd)
failures=0
passes=0
check() {
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok: $name"
  else failures=$((failures + 1)); echo "FAILED: $name"; fi
}
exports="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer"

native_exports_exact() {
  local found
  found=$(nm -D --defined-only "$bin/libtessary.so" | awk '$2 ~ /^[TW]$/ {print $3}' \
          | grep -v -E '^_(init|fini)$' | sort | tr '\n' ' ')
  [ "$found" = "$exports " ] || { echo "  exported: $found"; return 1; }
}

pe32_i686() {
  i686-w64-mingw32-objdump -f "$bin/$1" | grep -q 'file format pei-i386'
}

dll_exports_undecorated() {
  local found
  found=$(exported_names "$bin/tessary.dll" | sort | tr '\n' ' ')
  [ "$found" = "$exports " ] || { echo "  exported: $found"; return 1; }
}

# The names a PE file imports from one DLL, one per line.
imported_names() {
  i686-w64-mingw32-objdump -p "$1" | awk -v dll="$2" '
    /DLL Name:/ { on = (tolower($3) == tolower(dll)); next }
    on && NF == 0 { on = 0 }
    on && $1 != "vma:" { print $NF }'
}

# The names a PE file exports, one per line.
exported_names() {
  i686-w64-mingw32-objdump -p "$1" \
    | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}'
}

registration_names="ZQRegisterServerEx ZQUnregisterServer"

dll_imports_registration_bare() {
  local found
  found=$(imported_names "$bin/tessary.dll" ZQIntrfu.dll | sort | tr '\n' ' ')
  [ "$found" = "$registration_names " ] || { echo "  imported from ZQIntrfu.dll: $found"; return 1; }
}

no_decorated_imports() {
  local file=$1 decorated
  decorated=$(i686-w64-mingw32-objdump -p "$bin/$file" \
              | awk '/DLL Name:/ {on=1; next} on && NF==0 {on=0} on && $NF ~ /@[0-9]+$/ {print $NF}')
  [ -z "$decorated" ] || { echo "  $file imports decorated names: $(echo $decorated)"; return 1; }
}

standin_exports_bare() {
  local found
  found=$(exported_names "$bin/ZQIntrfu.dll" | sort | tr '\n' ' ')
  [ "$found" = "$registration_names " ] || { echo "  ZQIntrfu.dll exports: $found"; return 1; }
}

imports_system_only() {
  local allowed='^(KERNEL32|msvcrt|USER32|ADVAPI32|ole32|OLEAUT32|SHELL32|ucrtbase|api-ms-win-.*|ZQIntrfu)\.dll$'
  local imports
  imports=$(i686-w64-mingw32-objdump -p "$bin/$1" | awk '/DLL Name:/ {print $3}')
  echo "  $1 imports: $(echo $imports)"
  ! echo "$imports" | grep -v -i -E "$allowed" | grep -q .
}

regsvr32_round_trip() {
  local registry
  registry=$(mktemp -d)/registry.txt
  # The registration library is found the way a host's own DLLs are: beside the program,
  # in the current folder or on the PATH; wine's regsvr32 looks only there.
  cd "$bin" || return 1
  local dll=tessary.dll
  ZQINTRFU_REGISTRY=$registry "$here/scripts/wine-run" regsvr32 /s "$dll" || return 1
  grep -q $'\t'"CATEGORY_Tag_Unicode"$'\t' "$registry" || { echo "  no row after register"; return 1; }
  grep -q '61E46736-3026-4E8D-9904-DA3832A5783A' "$registry" || return 1
  echo "  row: $(cat "$registry")"
  ZQINTRFU_REGISTRY=$registry "$here/scripts/wine-run" regsvr32 /s /u "$dll" || return 1
  ! grep -q '61E46736' "$registry" || { echo "  row left after unregister"; return 1; }
  cd - >/dev/null
}

# A Unix path as a program under wine sees it.
windows_path() {
  local path=$1
  echo "Z:${path//\//\\}"
}

# The plug-in, the host and the bare registration library alone in a folder of the build tree
# (whose wine prefix wine-run then uses): regsvr32 hands the library the row's arguments, and
# the host reads and writes tags through the plug-in beside it.
bare_registrar_round_trip() {
  [ -f "$bare_registrar" ] || { echo "  no bare registration library: $bare_registrar"; return 1; }
  local work log status=0
  work=$(mktemp -d "$(cd "$bin/.." && pwd)/bare-registrar.XXXXXX") || return 1
  log=$work/calls.log
  cp "$bin/tessary.dll" "$bin/tessary-tag.exe" "$bare_registrar" "$work/" || return 1
  (
    cd "$work" || exit 1
    export BARE_REGISTRAR_LOG
    BARE_REGISTRAR_LOG=$(windows_path "$log")
    "$here/scripts/wine-run" regsvr32 /s tessary.dll || { echo "  regsvr32 failed"; exit 1; }
    "$here/scripts/wine-run" regsvr32 /s /u tessary.dll || { echo "  regsvr32 /u failed"; exit 1; }
    module=$(windows_path "$work/tessary.dll")
    # The calls in order, with the row's arguments; the module handle names the copy here.
    expected=$(printf '%s\n' \
      "ZQRegisterServerEx	{61E46736-3026-4E8D-9904-DA3832A5783A}	Tessary Plugin	CATEGORY_Tag_Unicode	(null)	(null)	1	$module" \
      "ZQUnregisterServer	{61E46736-3026-4E8D-9904-DA3832A5783A}	CATEGORY_Tag_Unicode	(null)	(null)")
    calls=$(grep -v '^attach' "$log")
    [ "${calls,,}" = "${expected,,}" ] || { echo "  calls:"; cat "$log"; echo "  expected:"; echo "$expected"; exit 1; }
    : > "$log"
    "$here/scripts/wine-run" "$bin/make_fixture.exe" in-place "$(windows_path "$work/song.flac")" \
      || { echo "  no fixture"; exit 1; }
    "$here/scripts/wine-run" tessary-tag.exe --plugin "$module" set song.flac "TITLE=bare names" \
      || { echo "  set through the plug-in failed"; exit 1; }
    title=$("$here/scripts/wine-run" tessary-tag.exe --plugin "$module" get song.flac title)
    [ "$title" = "bare names" ] || { echo "  title read back: $title"; exit 1; }
    # The library that the host's process loaded is this folder's.
    grep -q -i "^attach	$(windows_path "$work/tessary-tag.exe" | sed 's/\\/\\\\/g')\$" "$log" \
      || { echo "  the bare library was not the one loaded:"; cat "$log"; exit 1; }
    echo "  calls: $(echo $calls)"
  ) || status=1
  rm -rf "$work"
  return $status
}

# Names that only the tests' own code defines (tests/support, the failure injectors).
test_only='\b(FileIndexAt|IgnoresFilePermissions|MakeNamedPipe|SetEnvironmentValue|RunInChild|RunPermissionBound|MountSmallFileSystem|FillFileSystem|IsSkipVerdict|TempDir|FailingFileSystem|AllocationProbe)\b|testing::'

# A release build's symbol table is in the debug file split off beside the stripped binary.
no_test_code() {
  local nm_tool=$1 file found
  shift
  for file in "$@"; do
    [ -f "$bin/$file.debug" ] && file=$file.debug
    [ -f "$bin/$file" ] || { echo "  no $file"; return 1; }
    found=$("$nm_tool" -C "$bin/$file" | grep -E "$test_only" | head -3)
    [ -z "$found" ] || { echo "  $file holds: $found"; return 1; }
  done
}

case $mode in
  native)
    check "shared library exports exactly the four entry points" native_exports_exact
    check "no test code in the shipped binaries" no_test_code nm libtessary.so libZQIntrfu.so \
      tessary-tag ;;
  windows)
    check "tessary.dll is PE32 i686" pe32_i686 tessary.dll
    check "ZQIntrfu.dll is PE32 i686" pe32_i686 ZQIntrfu.dll
    check "tessary.dll exports the four names undecorated" dll_exports_undecorated
    check "tessary.dll imports system DLLs and the registration library only" imports_system_only tessary.dll
    check "tessary.dll imports the registration functions by their bare names" \
      dll_imports_registration_bare
    check "tessary.dll imports no decorated name" no_decorated_imports tessary.dll
    check "ZQIntrfu.dll exports exactly the two bare names" standin_exports_bare
    check "tessary-tag.exe imports system DLLs only" imports_system_only tessary-tag.exe
    check "regsvr32 registers and unregisters through the stand-in" regsvr32_round_trip
    check "regsvr32 and the host work beside a library of only the bare names" \
      bare_registrar_round_trip
    check "no test code in the shipped binaries" no_test_code i686-w64-mingw32-nm \
      tessary.dll ZQIntrfu.dll tessary-tag.exe ;;
esac
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
