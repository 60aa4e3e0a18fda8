#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it
# with the tree's .clang-format; names each file and line. Fix with
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (scripts/install-deps.sh test)" >&2; exit 1; }
# The tracked files where this is a checkout; the source folders otherwise.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find bench src tests tools -name '*.cpp' -o -name '*.h' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no C++ sources found" >&2; exit 1; }
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "check-format: not formatted as .clang-format says; run: git ls-files '*.cpp' '*.h' | xargs clang-format -i" >&2
  exit 1
fi
