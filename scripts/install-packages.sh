#!/usr/bin/env bash
# Installs Debian packages from list files: debian-packages.txt by default, or the files
# given as arguments. A list may be split into groups ('[name]' lines); --group NAME
# (repeatable) installs only those groups of debian-packages.txt, every group otherwise.
# Skips apt entirely when every package is already installed, so that repeated runs of
# ./test and ./run are quick.
#   scripts/install-packages.sh                    every package of debian-packages.txt
#   scripts/install-packages.sh --group tool       what building the tool needs (./run)
#   scripts/install-packages.sh debian-packages.txt bench/eval/eval-packages.txt
#   scripts/install-packages.sh --print --group tool   only print the packages, one a line
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
groups=()
lists=()
print=false
while [ $# -gt 0 ]; do
  case "$1" in
    --group) groups+=("$2"); shift 2 ;;
    --print) print=true; shift ;;
    *) lists+=("$1"); shift ;;
  esac
done
[ ${#lists[@]} -gt 0 ] || lists=("$here/debian-packages.txt")

wanted() {  # group: whether packages of that group are asked for
  [ ${#groups[@]} -eq 0 ] && return 0
  local g
  for g in "${groups[@]}"; do [ "$g" = "$1" ] && return 0; done
  return 1
}

packages=()
for list in "${lists[@]}"; do
  group=""
  while read -r line; do
    line="${line%%#*}"
    if [[ "$line" =~ ^\[([a-z]+)\] ]]; then
      group="${BASH_REMATCH[1]}"
      continue
    fi
    wanted "$group" || continue
    for word in $line; do packages+=("$word"); done
  done < "$list"
done
[ ${#packages[@]} -gt 0 ] || { echo "install-packages: no package in the groups asked for" >&2; exit 2; }
if $print; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
