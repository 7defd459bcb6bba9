#!/usr/bin/env bash
# Evaluates the orientation decision against the peers on the real scanned pages of
# ../shared/corpus and ../shared/corpus-real (when present) and on a freshly rendered
# multi-script set.
#   bench/eval/run_evaluation.sh [--pages N] [--seed S] [--scan-like] [--no-tesseract] [--no-rendered]
# Real scans are reported first, per script and per kind of page. The verdict of every page
# side is written to build/eval/verdicts.tsv, and the real pages whose verdict differs from
# bench/eval/verdicts.tsv (the manifest of the current decision) are listed: a change to the
# decision shows there which pages it flips. Copy the real rows over that file when a change
# is meant (grep -E '^(page|real/)' build/eval/verdicts.tsv > bench/eval/verdicts.tsv).
# Installs its packages (bench/eval/eval-packages.txt), builds a Release tree in
# build/eval, renders N pages per language (default 12) into build/eval/rendered, and
# prints the table and totals: per script, correct / wrong / no decision for the library's
# own rule and for the combined decision (page_library/decision), and for the peers. The
# combined decision was tuned on the set of seed 0; render another seed to check it.
# Every contender runs in one process, back to back, under the allocator setting printed
# at the top.
set -euo pipefail
cd "$(dirname "$0")/../.."
pages=12
seed=0
extra=()
rendered=1
scan_like=
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --scan-like) scan_like=--scan-like; shift ;;
    --no-tesseract) extra+=(--no-tesseract); shift ;;
    --no-rendered) rendered=0; shift ;;
    *) echo "usage: $0 [--pages N] [--seed S] [--scan-like] [--no-tesseract] [--no-rendered]" >&2; exit 2 ;;
  esac
done

scripts/install-packages.sh debian-packages.txt bench/eval/eval-packages.txt
cmake -S . -B build/eval -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_VIEWER=OFF -DORVANE_BUILD_TESTS=OFF > build/eval.configure.log
cmake --build build/eval -j "$(nproc)" --target evaluate_orientation render_script_pages

args=(--verdicts build/eval/verdicts.tsv --compare bench/eval/verdicts.tsv)
found_real=0
for corpus in ../shared/corpus ../shared/corpus-real; do
  if [ -f "$corpus/MANIFEST.tsv" ]; then
    args+=(--corpus "$corpus")
    found_real=1
  fi
done
[ "$found_real" = 1 ] || echo "(no ../shared/corpus here: the real scanned pages are left out)"
if [ "$rendered" = 1 ]; then
  rm -rf build/eval/rendered
  build/eval/bench/eval/render_script_pages bench/eval/texts build/eval/rendered "$pages" "$seed" $scan_like 2> /dev/null
  args+=(--rendered build/eval/rendered)
fi

# Leptonica's speed depends on glibc's allocator trimming; every contender runs under this.
export GLIBC_TUNABLES=glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=1073741824
echo "GLIBC_TUNABLES=$GLIBC_TUNABLES"
build/eval/bench/eval/evaluate_orientation "${args[@]}" "${extra[@]}"
