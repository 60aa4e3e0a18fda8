#!/usr/bin/env bash
# Builds the program alone in Release (build-release/) and starts it; installs
# the packages building needs first. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=$root/build-release
step() { echo "run.sh: $*"; }

step "checking the packages needed to build (scripts/install-deps.sh run)"
"$root/scripts/install-deps.sh" run
if [ ! -f "$build/build.ninja" ]; then
  step "configuring build-release/ (Release, without tests)"
  mkdir -p "$build"
  (cd "$root" && cmake --preset release) >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
step "building sattakt"
cmake --build "$build" --target sattakt
step "starting build-release/bin/sattakt"
exec "$build/bin/sattakt" "$@"
