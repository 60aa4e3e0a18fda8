#!/bin/sh
# Run under an X server: the started program's window carries the icon and
# the window class that the desktop entry's StartupWMClass names, so the
# desktop puts the running window under the menu entry's icon.
# check_window_identity.sh PROGRAM DESKTOP_ENTRY
set -eu
program=$1
entry=$2
"$program" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --name "^Sattakt  V.3.6" | head -n 1)
class=$(sed -n 's/^StartupWMClass=//p' "$entry")
failed=0
xprop -id "$window" WM_CLASS | grep -q "\"$class\"\$" || { echo "FAIL WM_CLASS $(xprop -id "$window" WM_CLASS), desktop entry says $class"; failed=1; }
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (" || { echo "FAIL the window has no icon"; failed=1; }
[ "$failed" -eq 0 ] && echo "window: class $class as in the desktop entry, icon set"
exit "$failed"
