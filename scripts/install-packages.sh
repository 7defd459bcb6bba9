#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt (or in the list files given
# as arguments). Skips apt entirely when every package is already installed, so that
# repeated runs of ./test and ./run are quick.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=("$here/debian-packages.txt")

packages=()
for list in "${lists[@]}"; do
  while read -r line; do
    line="${line%%#*}"
    for word in $line; do packages+=("$word"); done
  done < "$list"
done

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
