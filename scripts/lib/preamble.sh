# What the scripts that install, build or measure start with, after `set -euo pipefail`: apt
# that asks nothing, SUDO for the commands that need root (empty when the script runs as
# root), die, and jobs (one a core the script may run on). Sourced, not run; die names the
# script that sourced this file.
# shellcheck shell=bash disable=SC2034
export DEBIAN_FRONTEND=noninteractive

script_name=$(basename -- "${BASH_SOURCE[1]}" .sh)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
jobs=$(nproc)

die() {
  echo "$script_name: $*" >&2
  exit 1
}
