#!/usr/bin/env bash
# Builds orvane.dll for 64-bit and 32-bit Windows with Debian's MinGW-w64 cross compilers and
# tests it on this Linux machine:
#   - the export table of both DLLs: the five names at their ordinals and nothing else, and in
#     the 32-bit DLL the Windows API calling convention of each export;
#   - under Wine (wine64): the library's unit tests, cross-built with GoogleTest from Debian's
#     sources, and the end-to-end program that loads orvane.dll, binds its exports by ordinal
#     and runs pages of real text through blocks of the system's global memory.
# The pages are rendered on Linux (FreeType has no Windows build here) and read from files.
#
# 32-bit Windows programs run only under a 32-bit Wine, which needs a machine that executes
# 32-bit x86 code; where /usr/lib/wine/wine runs, the 32-bit tests run too, otherwise only the
# 32-bit DLL and its export check are built.
#
#   scripts/test-windows.sh          everything, in build/windows/
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-packages.sh

jobs=$(nproc)
out=$root/build/windows
mkdir -p "$out"
started=$SECONDS

configure() {
  local dir=$1; shift
  cmake "$@" -B "$dir" -G "Unix Makefiles" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}

# Pages of real text, rendered on Linux.
configure "$out/pages" -S tests/windows/pages -DCMAKE_BUILD_TYPE=Release
cmake --build "$out/pages" -j "$jobs"
mkdir -p "$out/page-files"
"$out/pages/orvane_windows_pages" "$out/page-files"

# Can this machine run 32-bit Windows programs?
wine32_works=OFF
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version > /dev/null 2>&1; then
  wine32_works=ON
fi

for arch in x86_64 i686; do
  tests=ON
  [ "$arch" = x86_64 ] || tests=$wine32_works
  configure "$out/$arch" -S tests/windows \
    --toolchain "$root/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_BUILD_TESTS=$tests \
    -DORVANE_WINDOWS_PAGES="$out/page-files"
  cmake --build "$out/$arch" -j "$jobs"
done
echo "windows: built in $((SECONDS - started)) s" >&2

# One Wine prefix for every run, and one Wine server kept up for all of them: starting it
# for each program would cost more than most tests.
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=/usr/lib/wine/wineserver
stop_wine() { "$wineserver" -k > /dev/null 2>&1 || true; }
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
"$wineserver" -p
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1 || true
fi
# The first Windows program under a new Wine server starts Wine's own background services,
# which keep that program's output open: under CTest that would be a test's pipe, and the
# test would wait for it to close until its timeout. Start them here, writing nowhere.
/usr/lib/wine/wine64 cmd /c exit > /dev/null 2>&1 < /dev/null || true
echo "windows: Wine ready after $((SECONDS - started)) s" >&2

ctest --test-dir "$out/x86_64" --output-on-failure -j "$jobs" --timeout 600
if [ "$wine32_works" = ON ]; then
  echo "windows: 32-bit Wine found; running the 32-bit tests" >&2
else
  echo "windows: this machine cannot run 32-bit programs; the 32-bit DLL gets its export check only" >&2
fi
ctest --test-dir "$out/i686" --output-on-failure -j "$jobs" --timeout 600
echo "windows: done in $((SECONDS - started)) s" >&2
