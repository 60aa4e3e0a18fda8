#!/usr/bin/env bash
# Cross-builds the Qt-free core and its GoogleTest tests for 64-bit Windows
# with mingw-w64 (GoogleTest from Debian's googletest sources) into
# build-mingw-core/ and runs them under Wine: the conversions and calendar
# arithmetic checked on Windows's C runtime, and the elevated clock setting's
# handshake between two real processes (elevation_tests; its copy's setter is
# a stand-in, no clock is set). Needs g++-mingw-w64-x86-64,
# googletest and wine64 (scripts/install-deps.sh test). ./test.sh runs the
# whole program's Windows tests instead (scripts/windows-tests.sh), and this
# only where Qt for Windows is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-mingw-core
cd "$root"
mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset mingw-core >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
grep -q '^SATTAKT_WINE:FILEPATH=/' "$build/CMakeCache.txt" || { echo "windows-core-tests: Wine not found (wine64)" >&2; exit 1; }
cmake --build --preset mingw-core >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
ctest --preset mingw-core
