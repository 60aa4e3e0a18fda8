#!/usr/bin/env bash
# Compile-checks, syntax only, every source that is built on Windows (the core,
# src/platform without *_linux.cpp, the command line) with the mingw-w64 cross
# compiler, against this machine's Qt headers, and compiles the resource file
# (version information, icon, manifest) with windres. Nothing is linked or run.
# Skips with a message when the cross compiler is not installed
# (g++-mingw-w64-x86-64).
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

# What CMake configures: the version header and the resource file.
generated=$(mktemp -d)
trap 'rm -rf "$generated"' EXIT
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$root/CMakeLists.txt" | head -n 1)
major=${version%%.*}
minor=${version#*.}
printf '#define SATTAKT_VERSION "%s"\n' "$version" >"$generated/sattakt_version.h"
sed -e "s|@SATTAKT_ICO@|$root/packaging/windows/sattakt.ico|" \
    -e "s|@SATTAKT_RC_MANIFEST@|1 24 \"$root/packaging/windows/sattakt.manifest\"|" \
    -e "s|@PROJECT_VERSION@|$version|g" -e "s|@PROJECT_VERSION_MAJOR@|$major|g" \
    -e "s|@PROJECT_VERSION_MINOR@|${minor%%.*}|g" \
    "$root/packaging/windows/sattakt.rc.in" >"$generated/sattakt.rc"
if grep -q @ "$generated/sattakt.rc"; then
  echo "check-windows: sattakt.rc.in has a variable this check does not set"
  exit 1
fi
if ! x86_64-w64-mingw32-windres "$generated/sattakt.rc" -O coff -o "$generated/sattakt.res.o"; then
  echo "check-windows: packaging/windows/sattakt.rc.in does not compile"
  exit 1
fi

# Qt's own Windows builds define UNICODE, so the checks do too.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE
       -I "$root/src" -I "$generated" -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtDBus"
       -isystem "$qt/QtSerialPort")

# One compiler per core; each reports its own errors.
pids=()
names=()
for source in "$root"/src/core/*.cpp "$root"/src/platform/*.cpp "$root"/src/app/command_line.cpp; do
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
[ "$failed" -eq 0 ] && echo "check-windows: all ${#names[@]} Windows sources and the resource file compile"
exit "$failed"
