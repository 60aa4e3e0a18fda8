#!/usr/bin/env bash
# Compile-checks, syntax only, every source that is built on Windows (the core
# and src/platform without *_linux.cpp) with the mingw-w64 cross compiler,
# against this machine's Qt headers. Nothing is linked or run. Skips with a
# message when the cross compiler is not installed (g++-mingw-w64-x86-64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=x86_64-w64-mingw32-g++

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "check-windows: $cxx not installed (Debian package g++-mingw-w64-x86-64); skipped"
  exit 0
fi
qt=$(pkg-config --variable=includedir Qt6Core 2>/dev/null || true)
if [ -z "$qt" ] || [ ! -d "$qt/QtCore" ]; then
  echo "check-windows: Qt 6 headers not found; skipped"
  exit 0
fi

# Qt's own Windows builds define UNICODE, so the checks do too.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE
       -I "$root/src" -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtDBus" -isystem "$qt/QtSerialPort")

# One compiler per core; each reports its own errors.
pids=()
names=()
for source in "$root"/src/core/*.cpp "$root"/src/platform/*.cpp; do
  case "$source" in *_linux.cpp) continue ;; esac
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do sleep 0.1; done
  "$cxx" "${flags[@]}" "$source" &
  pids+=("$!")
  names+=("${source#"$root"/}")
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "check-windows: ${names[$i]} does not compile for Windows"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "check-windows: all ${#names[@]} Windows sources compile"
exit "$failed"
