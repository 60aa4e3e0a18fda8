#!/usr/bin/env bash
# The Windows program as a user gets it, built and run on this machine:
# cross-builds everything for 64-bit Windows (preset mingw: mingw-w64 and the
# Qt for Windows of third_party/qt6-mingw64, or the kit SATTAKT_QT_MINGW_KIT
# names) into build-mingw/ and runs its tests under Wine on one X server
# (Xvfb): the core tables, the window tests, the command line, the elevated
# setting's handshake, the Windows platform code on pseudo-terminals, the real
# sattakt.exe end to end against the simulator, and the NSIS installer
# installed, started and removed. No test changes this machine's clock: Wine's
# SetSystemTime never does.
#
# The simulator comes from the Linux build in build/ (./test.sh builds it
# first). Without a usable kit (none found, or the host's moc is not Qt
# 6.4.2) only the Qt-free core runs under Wine (scripts/windows-core-tests.sh),
# and this says so; with CI=true that is a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-mingw
kit=${SATTAKT_QT_MINGW_KIT:-$root/third_party/qt6-mingw64/qt6.4.2-mingw64.tar.xz}

missing=""
if [ ! -e "$kit" ]; then
  missing="the Qt for Windows kit $kit is missing"
elif ! /usr/lib/qt6/libexec/moc -v 2>/dev/null | grep -q ' 6\.4\.2$'; then
  missing="the kit needs Debian's Qt 6.4.2 tools (qt6-base-dev-tools), this machine has another"
fi
if [ -n "$missing" ]; then
  if [ "${CI:-}" = true ]; then
    echo "windows-tests: $missing" >&2
    exit 1
  fi
  echo "windows-tests: $missing: the Windows window, port, end-to-end and installer checks are SKIPPED;"
  echo "windows-tests: only the Qt-free core runs under Wine"
  exec "$root/scripts/windows-core-tests.sh"
fi

mkdir -p "$build"
cd "$root"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset mingw -DSATTAKT_NMEA_REPLAY="$root/build/bin/nmea-replay" >"$build/configure.log" 2>&1 \
    || { cat "$build/configure.log"; exit 1; }
fi
cmake --build --preset mingw -- -j"$(nproc)" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
# One X server for every Wine program of the run: the prefix's desktop starts
# on it and draws every later window there. The prefixes' servers end with it.
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
  status=0
  ctest --preset mingw -j"$(nproc)" || status=$?
  for prefix in "$1/wine" "$1/wine-installer"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
  exit "$status"' windows-tests "$build"
