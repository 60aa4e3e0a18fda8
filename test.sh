#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test:
# 0. the C++ sources formatted as .clang-format says (first: it fails fast);
# 1. the full build with warnings as errors, every CTest test;
# 2. the same again under AddressSanitizer and UBSan (core and window);
# 3. the Windows program and its tests cross-built with Qt for Windows, run
#    under Wine: window, command line, ports, end to end, the installer;
# 4. 60 s of fuzzing the sentence intakes.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
step() { echo "test.sh: $*"; }

step "packages (scripts/install-deps.sh test)"
"$root/scripts/install-deps.sh" test

step "formatting (scripts/check-format.sh)"
"$root/scripts/check-format.sh"

# The test that waits 30 s for a password answer runs here, beside the others, once.
step "build/: every program and test, warnings as errors"
"$root/scripts/build.sh" "$root/build" --preset ci
(cd "$root/build" && SATTAKT_SLOW_TESTS=1 ctest --output-on-failure -j"$jobs")

# The packaging checks and the Windows compile check say nothing new here.
step "build-asan/: AddressSanitizer and UBSan"
"$root/scripts/build.sh" "$root/build-asan" --preset asan
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" -E '^(install_tree|debian_package|windows_sources_compile)$')

step "build-mingw/: the Windows program, its tests, end to end and its installer (mingw-w64, Qt for Windows, Wine)"
"$root/scripts/windows-tests.sh"

step "fuzzing the intakes for 60 s"
"$root/scripts/fuzz.sh" 60
