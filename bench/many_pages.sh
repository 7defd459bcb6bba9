#!/usr/bin/env bash
# Peak memory and time of `orvane detect` and `orvane fix` on multi-page TIFFs of 1, 100,
# 1,000 and 10,000 pages (the same two pages of text, upright and upside down, repeated),
# to show that pages are read in one pass and that a file is never held decoded whole.
#   bench/many_pages.sh BUILD_DIR [OTHER_BUILD_DIR]
# With a second build folder, the same figures for its tool, side by side.
# Needs tiffcp (libtiff-tools), GNU time (package time) and the bench programs built.
set -euo pipefail
build=${1:?usage: bench/many_pages.sh BUILD_DIR [OTHER_BUILD_DIR]}
other=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/cli/orvane-demo-page" "$work/down.tif" >/dev/null
"$build/cli/orvane" fix "$work/down.tif" -o "$work/up.tif" >/dev/null 2>&1
tiffcp "$work/up.tif" "$work/down.tif" "$work/pair.tif"
for pages in 1 100 1000 10000; do
  "$build/bench/repeat_tiff_pages" "$work/pair.tif" "$pages" "$work/pages-$pages.tif"
done

measure() {  # tool, command, pages: prints seconds and peak resident memory in MiB
  local tool=$1 command=$2 pages=$3
  rm -f "$work/out.tif" "$work/time.txt"
  if [ "$command" = fix ]; then
    /usr/bin/time -o "$work/time.txt" -f '%e %M' "$tool" fix -q "$work/pages-$pages.tif" -o "$work/out.tif" >/dev/null 2>&1 || true
  else
    /usr/bin/time -o "$work/time.txt" -f '%e %M' "$tool" detect -q "$work/pages-$pages.tif" >/dev/null 2>&1 || true
  fi
  awk '{ printf "%9.2f s %8.1f MiB", $1, $2 / 1024 }' "$work/time.txt"
}

printf '%-7s %7s %10s  %-28s' command pages "file MiB" "this build"
[ -n "$other" ] && printf '  %-28s' "other build"
printf '\n'
for command in detect fix; do
  for pages in 1 100 1000 10000; do
    size=$(stat -c %s "$work/pages-$pages.tif")
    printf '%-7s %7d %10.1f  ' "$command" "$pages" "$(echo "$size / 1048576" | bc -l)"
    measure "$build/cli/orvane" "$command" "$pages"
    if [ -n "$other" ]; then
      printf '  '
      measure "$other/cli/orvane" "$command" "$pages"
    fi
    printf '\n'
  done
done
