#!/usr/bin/env bash
# Kills 'orvane fix --in-place' at random moments and checks that nothing is lost.
#   scripts/kill-fix-in-place.sh [ORVANE] [RUNS]
# ORVANE: the built tool (default: build/release/cli/orvane); RUNS: kills per input file
# (default 200). The inputs are made here: a 4-page G4 TIFF whose pages are upside down but
# for one, and an upside-down JPEG (the demo page of the tool, converted by ImageMagick). For
# every run the input is copied into a fresh folder, 'fix --in-place' is started on it and
# killed with SIGKILL after a random delay (0 to a little over the time a whole run takes).
# Afterwards the file must hold either its original bytes or exactly the bytes a complete run
# writes, and the folder must hold nothing else (no temporary file left behind). Prints the
# counts per input and exits 1 when any run lost data or left a file behind.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
orvane=${1:-$here/build/release/cli/orvane}
runs=${2:-200}
demo=$(dirname "$orvane")/orvane-demo-page
for tool in "$orvane" "$demo"; do
  [ -x "$tool" ] || { echo "kill-fix-in-place: $tool is not built" >&2; exit 2; }
done
for t in tiffcp convert python3; do
  command -v "$t" >/dev/null || { echo "kill-fix-in-place: needs $t" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs: the demo page (an A4 page of text stored upside down, G4 TIFF) four times over, one
# of them turned upright, as one multi-page TIFF; and the same page as a JPEG.
"$demo" "$work/down.tif" >/dev/null
convert "$work/down.tif" -rotate 180 -compress Group4 "$work/up.tif"
tiffcp -c g4 "$work/down.tif" "$work/up.tif" "$work/down.tif" "$work/down.tif" "$work/pages.tif"
convert "$work/down.tif" -quality 90 "$work/page.jpg"
# A JPEG whose size is a whole number of blocks is turned losslessly; crop to make sure.
convert "$work/page.jpg" -crop 2480x3504+0+0 +repage -quality 90 "$work/page.jpg"

failures=0
for input in pages.tif page.jpg; do
  mkdir -p "$work/expected"
  cp "$work/$input" "$work/expected/$input"
  start=$(date +%s%N)
  "$orvane" fix -q --in-place "$work/expected/$input" >/dev/null 2>&1 || { echo "$input: fix failed" >&2; exit 2; }
  whole_ms=$(( ($(date +%s%N) - start) / 1000000 + 1 ))
  cmp -s "$work/$input" "$work/expected/$input" && { echo "$input: fix changed nothing" >&2; exit 2; }
  original=0 complete=0 lost=0 leftover=0
  for ((run = 0; run < runs; ++run)); do
    dir="$work/run"
    rm -rf "$dir"; mkdir "$dir"
    cp "$work/$input" "$dir/$input"
    "$orvane" fix -q --in-place "$dir/$input" >/dev/null 2>&1 &
    pid=$!
    delay_ms=$(( RANDOM % (whole_ms + whole_ms / 4 + 1) ))
    sleep "$((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000)))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if cmp -s "$dir/$input" "$work/$input"; then
      original=$((original + 1))
    elif cmp -s "$dir/$input" "$work/expected/$input"; then
      complete=$((complete + 1))
    else
      lost=$((lost + 1))
      echo "  $input, killed after $delay_ms ms: the file is neither its original nor the result" >&2
    fi
    others=$(find "$dir" -mindepth 1 ! -name "$input" | wc -l)
    if [ "$others" -ne 0 ]; then
      leftover=$((leftover + 1))
      echo "  $input, killed after $delay_ms ms: left behind: $(find "$dir" -mindepth 1 ! -name "$input" -printf '%f ')" >&2
    fi
  done
  echo "$input: $runs kills (a whole run takes about $whole_ms ms): original $original, complete $complete, lost $lost, files left behind $leftover"
  [ $((lost + leftover)) -eq 0 ] || failures=$((failures + 1))
  rm -rf "$work/expected"
done
[ "$failures" -eq 0 ]
