#!/usr/bin/env bash
# Installs the Debian packages of packages.txt (building and running the
# program) and of each list named (packages-LIST.txt) that are missing, as
# root or through sudo; recommended packages are left out, so every package
# needed is named in a list.
# Usage: scripts/deps.sh [test|bench|fuzz...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
for name in "$@"; do
  [ -f "$here/packages-$name.txt" ] || { echo "deps.sh: no package list $name" >&2; exit 2; }
  lists+=("$here/packages-$name.txt")
done
mapfile -t wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | grep -v '^\s*$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
