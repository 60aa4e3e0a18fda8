#!/usr/bin/env bash
# Makes a Wine prefix ready for sattakt's Windows tests, once:
#   scripts/wine-prefix.sh PREFIX
# Wine's first start of a prefix takes a while (10 to 30 s), so the tests
# share one per build tree; a second call returns at once, also while another
# call is still making it (it waits). A new prefix says it is Windows 7, which
# Qt 6 does not run on: it is set to Windows 10. Dialog texts get DejaVu Sans,
# as the font Wine maps "MS Shell Dlg" to does not load on Debian. Started
# with DISPLAY set, as Wine's desktop process for the prefix needs a display
# for later windows. WINE names Wine's 64-bit loader (default: Debian's).
set -euo pipefail
prefix=$1
wine=${WINE:-/usr/lib/wine/wine64}
server=$(dirname "$wine")/wineserver
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.sattakt-ready" ] && exit 0
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
log=$prefix.log
{
  "$wine" wineboot -i
  "$wine" winecfg -v win10
  for font in 'MS Shell Dlg' 'MS Shell Dlg 2'; do
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$font" /t REG_SZ \
      /d 'DejaVu Sans' /f
  done
  "$server" -w
} >"$log" 2>&1 || { echo "wine-prefix: $prefix could not be made:" >&2; cat "$log" >&2; exit 1; }
touch "$prefix/.sattakt-ready"
