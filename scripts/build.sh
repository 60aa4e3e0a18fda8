#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
# (options such as --preset asan or -DSATTAKT_WERROR=ON; given, they are
# applied to an existing tree too). Quiet on success; the whole compiler
# output on failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
mkdir -p "$dir"
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  (cd "$root" && cmake -S "$root" -B "$dir" -G Ninja "$@") >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log"; exit 1; }
fi
cmake --build "$dir" -- -j"$(nproc)" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }
