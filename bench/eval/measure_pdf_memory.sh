#!/usr/bin/env bash
# Measures how time and peak memory of `orvane detect` and `orvane fix -o` grow with the
# page count of a scanned PDF: a 1-page and an N-page file (default 1,000) of the same
# upside-down A4 page at 300 dpi, each page its own image stream (G4 by default), so that
# fix turns every page. Prints seconds, pages a second and the peak resident set size
# (GNU time's "Maximum resident set size") of each run, with the file's size beside it:
# memory that grows with the page count by more than the file's own bytes is a page kept
# alive that should have been freed.
#   bench/eval/measure_pdf_memory.sh [--pages N] [--coding g4|jbig2|jpeg|flate] [--build DIR]
# Builds orvane, orvane-demo-page and make_scanned_pdf in DIR (default build/eval, a
# Release tree as run_evaluation.sh makes it) and works in DIR/pdf-memory.
set -euo pipefail
cd "$(dirname "$0")/../.."
pages=1000
coding=g4
build=build/eval
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages=$2; shift 2 ;;
    --coding) coding=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--pages N] [--coding g4|jbig2|jpeg|flate] [--build DIR]" >&2; exit 2 ;;
  esac
done
[ -x /usr/bin/time ] || { echo "GNU time is needed: apt-get install time" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_VIEWER=OFF -DORVANE_BUILD_TESTS=OFF > "$build.configure.log"
fi
cmake --build "$build" -j 1 --target orvane_tool orvane-demo-page make_scanned_pdf > /dev/null
orvane=$build/cli/orvane
work=$build/pdf-memory
rm -rf "$work"
mkdir -p "$work"

"$build/cli/orvane-demo-page" --upright "$work/page.pbm"
for n in 1 "$pages"; do
  "$build/bench/eval/make_scanned_pdf" --pages "$n" --coding "$coding" --upside-down "$work/page.pbm" "$work/pages-$n.pdf"
done

# One run under GNU time: prints "seconds cpu-seconds peak-KB" (user and system time beside
# the wall clock: on a busy machine the wall clock says more about the neighbours).
measure() {
  /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" || {
    echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  local wall rss user system
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  user=$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")
  system=$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")
  # m:ss.cc or h:mm:ss
  echo "$wall" | awk -F: -v rss="$rss" -v cpu="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
    '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; printf "%.2f %.2f %d\n", s, cpu, rss }'
}

echo "orvane $("$orvane" --version | cut -d' ' -f2), $coding pages, $(nproc) cores, one file at a time (-j 1), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| pages | file MB | command | seconds | CPU seconds | pages/s | peak RSS MB |"
echo "|---|---|---|---|---|---|---|"
for n in 1 "$pages"; do
  pdf=$work/pages-$n.pdf
  mb=$(awk -v b="$(stat -c %s "$pdf")" 'BEGIN { printf "%.1f", b / 1048576 }')
  for command in detect fix; do
    if [ "$command" = fix ]; then
      rm -f "$work/out.pdf"
      read -r seconds cpu kb < <(measure "$orvane" fix -j 1 -o "$work/out.pdf" "$pdf")
      turned=$(grep -o '[0-9]* turned' "$work/stderr.txt" || true)
      label="fix -o ($turned)"
    else
      read -r seconds cpu kb < <(measure "$orvane" detect -j 1 "$pdf")
      label=detect
    fi
    awk -v n="$n" -v mb="$mb" -v l="$label" -v s="$seconds" -v c="$cpu" -v kb="$kb" \
      'BEGIN { printf "| %d | %s | %s | %.2f | %.2f | %.1f | %.1f |\n", n, mb, l, s, c, (s > 0 ? n / s : 0), kb / 1024 }'
  done
done
