#!/usr/bin/env bash
# Compile-checks, syntax only, every source that is built on Windows (the core,
# src/platform, src/ui and src/app without *_linux.cpp, the tools' sources, the
# window's and the command line's tests) with the mingw-w64 cross compiler,
# and compiles the resource file (version information, icon, manifest) with
# windres. Nothing is linked or run.
#
# This is as far as a Linux machine gets with the Qt parts: the headers are
# this machine's Qt for Linux, read with the Windows compiler and _WIN32
# defined, so Windows-only Qt classes (QWinEventNotifier) and the Win32 API are
# checked, but Qt for Windows' own configuration and moc's output are not, and
# nothing is linked against Qt for Windows. The Qt-free parts are built and run
# under Wine by scripts/windows-core-tests.sh instead.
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
# The four parts src/app/CMakeLists.txt makes of it, the missing ones 0.
IFS=. read -r major minor patch tweak <<<"$version"
printf '#define SATTAKT_VERSION "%s"\n' "$version" >"$generated/sattakt_version.h"
sed -e "s|@SATTAKT_ICO@|$root/packaging/windows/sattakt.ico|" \
    -e "s|@SATTAKT_RC_MANIFEST@|1 24 \"$root/packaging/windows/sattakt.manifest\"|" \
    -e "s|@PROJECT_VERSION@|$version|g" -e "s|@SATTAKT_VERSION_MAJOR@|${major:-0}|g" \
    -e "s|@SATTAKT_VERSION_MINOR@|${minor:-0}|g" -e "s|@SATTAKT_VERSION_PATCH@|${patch:-0}|g" \
    -e "s|@SATTAKT_VERSION_TWEAK@|${tweak:-0}|g" \
    -e "s|@SATTAKT_FILE_VERSION@|${major:-0}.${minor:-0}.${patch:-0}.${tweak:-0}|g" \
    "$root/packaging/windows/sattakt.rc.in" >"$generated/sattakt.rc"
if grep -q @ "$generated/sattakt.rc"; then
  echo "check-windows: sattakt.rc.in has a variable this check does not set"
  exit 1
fi
# Windows reads the binary version from FILEVERSION's four numbers.
if ! grep -Eq '^FILEVERSION [0-9]+,[0-9]+,[0-9]+,[0-9]+$' "$generated/sattakt.rc"; then
  echo "check-windows: FILEVERSION in sattakt.rc.in does not have four numbers"
  exit 1
fi
if ! x86_64-w64-mingw32-windres "$generated/sattakt.rc" -O coff -o "$generated/sattakt.res.o"; then
  echo "check-windows: packaging/windows/sattakt.rc.in does not compile"
  exit 1
fi

# Qt's own Windows builds define UNICODE, so the checks do too.
# SATTAKT_DECODE_ZONE: nmea-decode as the full build makes it, with --zone.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE -DSATTAKT_DECODE_ZONE
       -I "$root/src" -I "$root/tools" -I "$root/tests/ui" -I "$generated" -isystem "$qt")
# The command line's test compares with the version CMake hands it; the build
# day as src/ui/CMakeLists.txt hands it.
flags+=("-DSATTAKT_TEST_VERSION=\"$version\"" "-DSATTAKT_ICON_DIR=\"$root/packaging/icons/hicolor\""
        "-DSATTAKT_BUILT_UTC_SECONDS=$(date +%s)")
for module in QtCore QtGui QtWidgets QtSerialPort QtTest; do
  flags+=(-isystem "$qt/$module")
done

# What moc would write, which syntax alone does not need.
grep -ho '#include "[a-z_]*\.moc"' "$root"/src/*/*.cpp "$root"/tests/ui/*.cpp "$root"/tests/app/*.cpp |
  sed 's/.*"\(.*\)"/\1/' | while read -r moc; do : >"$generated/$moc"; done

# One compiler per core; each reports its own errors.
pids=()
names=()
for source in "$root"/src/{core,platform,ui,app}/*.cpp "$root"/tools/{support,nmea-decode}/*.cpp \
              "$root"/tests/ui/*.cpp "$root"/tests/app/*.cpp; do
  # Built on Linux only (tests/ui/CMakeLists.txt): render_test.cpp runs on an X
  # server, the satellites and port finder tests use the simulator and pseudo-terminals.
  case "$source" in *_linux.cpp | */render_test.cpp | */satellites_window_test.cpp | */port_finder_test.cpp) continue ;; esac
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
