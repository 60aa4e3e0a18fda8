#!/usr/bin/env bash
# Makes a Wine prefix ready for sattakt's Windows tests and starts its server:
#   scripts/wine-prefix.sh PREFIX
# Wine's first start of a prefix takes a while (10 to 30 s), so the tests
# share one per build tree, made once; calls at the same time wait for each
# other. A new prefix says it is Windows 7, which Qt 6 does not run on: it is
# set to Windows 10. Dialog texts get DejaVu Sans, as the font Wine maps
# "MS Shell Dlg" to does not load on Debian. Wine's menu builder is off, so
# nothing installed into the prefix appears in this machine's desktop menu.
#
# The server and Wine's own background programs (the desktop, services) are
# started here, with DISPLAY as the caller has it (the desktop needs it for
# every later window), their output going to PREFIX.server.log: started by a
# test they would keep its output open, and CTest would wait for them. The
# server stays 30 s after its last program ended, so the next test finds it.
# WINE names Wine's 64-bit loader (default: Debian's).
set -euo pipefail
prefix=$1
wine=${WINE:-/usr/lib/wine/wine64}
server=$(dirname "$wine")/wineserver
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
# Wine's menu builder would put the programs installed into the prefix into
# this machine's own desktop menu: it never runs.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
log=$prefix.server.log
if [ ! -f "$prefix/.sattakt-ready" ]; then
  rm -rf "$prefix"
  {
    "$wine" wineboot -i
    "$wine" winecfg -v win10
    "$wine" reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f
    for font in 'MS Shell Dlg' 'MS Shell Dlg 2'; do
      "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$font" /t REG_SZ \
        /d 'DejaVu Sans' /f
    done
    "$server" -w
  } </dev/null >"$prefix.log" 2>&1 || { echo "wine-prefix: $prefix could not be made:" >&2; cat "$prefix.log" >&2; exit 1; }
  touch "$prefix/.sattakt-ready"
fi
# The server writes a dump of its objects each time a pseudo-terminal it
# holds hangs up (a receiver unplugged): the log is kept short.
if [ -f "$log" ] && [ "$(stat -c %s "$log")" -gt 10000000 ]; then
  : >"$log"
fi
# Status 2: a server runs already, and with it the background programs. One
# left from an earlier run on another X server (which may be gone) is ended:
# the desktop would draw there. The lock is not handed to them, or it would be
# held as long as they run.
status=0
"$server" -p30 </dev/null >/dev/null 2>>"$log" 9>&- || status=$?
if [ "$status" -eq 2 ] && [ "$(cat "$prefix.display" 2>/dev/null)" != "${DISPLAY:-}" ]; then
  "$server" -k 9>&- || true
  "$server" -w 9>&-
  status=0
  "$server" -p30 </dev/null >/dev/null 2>>"$log" 9>&- || status=$?
fi
if [ "$status" -eq 0 ]; then
  printf '%s' "${DISPLAY:-}" >"$prefix.display"
  "$wine" wineboot </dev/null >/dev/null 2>>"$log" 9>&-
elif [ "$status" -ne 2 ]; then
  echo "wine-prefix: the server for $prefix did not start (status $status; $log)" >&2
  exit 1
fi
