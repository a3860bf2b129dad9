#!/usr/bin/env bash
# Checks the built modules the way a host's loader sees them.
#   binary_checks.sh native BIN_DIR     the shared library exports exactly the four entry points
#   binary_checks.sh windows BIN_DIR    PE32 i686, undecorated exports, imports of system DLLs
#                                       (and the host's registration library) only, and a
#                                       regsvr32 round trip under wine through the stand-in
# In both, nothing that only the tests use is linked into a shipped binary.
set -u
mode=$1
bin=$2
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
  found=$(i686-w64-mingw32-objdump -p "$bin/tessary.dll" \
          | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' \
          | sort | tr '\n' ' ')
  [ "$found" = "$exports " ] || { echo "  exported: $found"; return 1; }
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
    check "tessary-tag.exe imports system DLLs only" imports_system_only tessary-tag.exe
    check "regsvr32 registers and unregisters through the stand-in" regsvr32_round_trip
    check "no test code in the shipped binaries" no_test_code i686-w64-mingw32-nm \
      tessary.dll ZQIntrfu.dll tessary-tag.exe ;;
esac
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
