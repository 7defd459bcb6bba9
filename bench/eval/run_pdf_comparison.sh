#!/usr/bin/env bash
# Runs `orvane fix` and `ocrmypdf --rotate-pages` side by side on the same scanned PDFs:
# freshly rendered pages (N per language, default 2) made into PDFs of G4, JBIG2, JPEG and
# Flate pages with mixed orientations and /Rotate, and the real scanned PDFs of
# ../shared/corpus-real/pdf when present; every file as it is and turned.
#   bench/eval/run_pdf_comparison.sh [--pages N] [--seed S] [--build DIR] [--force]
# Installs its packages (bench/eval/eval-packages.txt), builds a Release tree in DIR
# (default build/eval), writes every page's row to DIR/pdf-comparison.tsv and prints the
# totals (see compare_pdf_fixers.cpp for what right, wrong and none mean and how OCRmyPDF
# is run). --force lets orvane read files qpdf had to repair.
set -euo pipefail
cd "$(dirname "$0")/../.."
pages=2
seed=0
build=build/eval
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --force) extra+=(--force); shift ;;
    *) echo "usage: $0 [--pages N] [--seed S] [--build DIR] [--force]" >&2; exit 2 ;;
  esac
done

scripts/install-packages.sh debian-packages.txt bench/eval/eval-packages.txt
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_VIEWER=OFF -DORVANE_BUILD_TESTS=OFF > "$build.configure.log"
fi
cmake --build "$build" -j 1 --target orvane_tool render_script_pages compare_pdf_fixers > /dev/null

rendered=$build/pdf-rendered
rm -rf "$rendered"
"$build/bench/eval/render_script_pages" bench/eval/texts "$rendered" "$pages" "$seed" 2> /dev/null
echo "orvane $("$build/cli/orvane" --version | cut -d' ' -f2), $(ocrmypdf --version) with $(tesseract --version 2>&1 | head -1); $(nproc) cores"
"$build/bench/eval/compare_pdf_fixers" --rendered "$rendered" --real ../shared/corpus-real/pdf \
  --orvane "$PWD/$build/cli/orvane" "${extra[@]}" > "$build/pdf-comparison.tsv"
sed -n '/^$/,$p' "$build/pdf-comparison.tsv"
echo "every page: $build/pdf-comparison.tsv"
