#!/bin/sh
# Installs the build tree into a scratch prefix and checks what a desktop and
# Debian expect there: the programs, a valid desktop entry and metainfo, the
# icon in the theme, manual pages that render without a warning, the licence.
# check_install.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/root
cmake --install "$build" --prefix "$prefix" >/dev/null

id=de.sattakt.sattakt
failed=0
fail() { echo "FAIL $*"; failed=1; }

for file in bin/sattakt bin/nmea-replay bin/nmea-decode \
            share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$id.svg \
            share/man/man1/sattakt.1.gz share/man/man1/nmea-replay.1.gz share/man/man1/nmea-decode.1.gz \
            share/doc/sattakt/copyright share/doc/sattakt/changelog.gz share/doc/sattakt/README.md.gz \
            share/polkit-1/rules.d/$id.rules \
            lib/udev/rules.d/70-sattakt-gps.rules \
            share/sattakt/chrony/sattakt.conf lib/systemd/system/chrony.service.d/sattakt.conf; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
for size in 16 32 48 256; do
  [ -e "$prefix/share/icons/hicolor/${size}x$size/apps/$id.png" ] || fail "no ${size}x$size icon"
done
for program in sattakt nmea-replay nmea-decode; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done

# Hints (suggestions) pass; errors and warnings do not.
out=$(desktop-file-validate "$prefix/share/applications/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
if echo "$out" | grep -qE "error|warning"; then fail "desktop-file-validate: $out"; fi
# The desktop entry starts the installed program by its name and shows the installed icon.
grep -qx "Exec=sattakt" "$prefix/share/applications/$id.desktop" || fail "desktop entry does not run sattakt"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "desktop entry names another icon"

appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream" 2>&1 \
  || { cat "$work/appstream"; fail "appstreamcli validate"; }
version=$("$prefix/bin/sattakt" --version | sed 's/^sattakt //')
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" \
  || fail "the metainfo's release is not the program's version $version"

for page in sattakt nmea-replay nmea-decode; do
  file=$prefix/share/man/man1/$page.1.gz
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$work/man") || fail "man -l $page"
  if [ -s "$work/man" ]; then cat "$work/man"; fail "man -l $page warns"; fi
  echo "$text" | grep -q "^NAME" || fail "man page $page has no NAME section"
  echo "$text" | grep -q "$page" || fail "man page $page does not name $page"
done

# The program needs no raised rights: the polkit rule lets the group set the clock.
if command -v getcap >/dev/null 2>&1 && [ -n "$(getcap "$prefix/bin/sattakt")" ]; then
  fail "sattakt carries file capabilities"
fi
grep -q 'subject.isInGroup("sattakt")' "$prefix/share/polkit-1/rules.d/$id.rules" || fail "polkit rule names no group"


# The udev rule that keeps ModemManager off GPS receivers: udevadm's own check
# where it has one (systemd 254 on), else each rule line as udev reads it.
rules=$prefix/lib/udev/rules.d/70-sattakt-gps.rules
if [ -e "$rules" ]; then
  if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --no-style "$rules" >"$work/udev" 2>&1 || { cat "$work/udev"; fail "udevadm verify"; }
  else
    pair='[A-Z_]+(\{[A-Za-z0-9_]+\})?(==|!=|=|\+=|-=|:=)"[^"]*"'
    if grep -vE '^[[:space:]]*(#|$)' "$rules" | grep -vxE "$pair(, *$pair)*"; then fail "udev rule lines that do not parse"; fi
  fi
  grep -q '^ATTRS{idVendor}=="1546", ATTRS{idProduct}=="01a\[5-9\]", ENV{ID_MM_DEVICE_IGNORE}="1"$' "$rules" \
    || fail "the udev rule does not mark u-blox receivers for ModemManager"
fi

# chrony's refclock for sattakt: the snippet names the socket the program
# writes (core/time_daemon.h) and chronyd reads it where chrony is installed.
snippet=$prefix/share/sattakt/chrony/sattakt.conf
grep -qx 'refclock SOCK /run/chrony.sattakt.sock refid GPS precision 4e-3' "$snippet" \
  || fail "the chrony snippet names another refclock"
grep -q 'kChronySockPath = "/run/chrony.sattakt.sock"' "$(dirname "$0")/../../src/core/time_daemon.h" \
  || fail "the program writes another socket than the snippet names"
chronyd=$(PATH=/usr/sbin:/sbin:$PATH command -v chronyd || true)
if [ -n "$chronyd" ]; then
  "$chronyd" -p -f "$snippet" >"$work/chrony" 2>&1 || { cat "$work/chrony"; fail "chronyd does not read the snippet"; }
fi
# The drop-in's command, run on a socket of this check's own with this user's
# group for sattakt, leaves it the group's and writable by it alone.
dropin=$prefix/lib/systemd/system/chrony.service.d/sattakt.conf
grep -qx '\[Service\]' "$dropin" || fail "the drop-in has no [Service] section"
command=$(sed -n "s|^ExecStartPost=+-/bin/sh -c '\(.*\)'\$|\1|p" "$dropin")
[ -n "$command" ] || fail "the drop-in runs no shell command as root after chronyd started"
sock=$work/chrony.sattakt.sock
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).bind(sys.argv[1])' "$sock"
group=$(id -gn)
sh -c "$(printf '%s' "$command" | sed "s|/run/chrony.sattakt.sock|$sock|g; s|chgrp sattakt |chgrp $group |")" \
  || fail "the drop-in's command fails"
[ "$(stat -c '%G %a' "$sock")" = "$group 660" ] || fail "the drop-in leaves the socket $(stat -c '%G %a' "$sock")"
# systemd reads it beside chrony's own unit without a complaint, where both are here.
unit=/lib/systemd/system/chrony.service
if command -v systemd-analyze >/dev/null && [ -e "$unit" ]; then
  mkdir -p "$work/units/chrony.service.d"
  cp "$unit" "$work/units/" && cp "$dropin" "$work/units/chrony.service.d/"
  SYSTEMD_UNIT_PATH=$work/units: systemd-analyze verify "$work/units/chrony.service" >"$work/verify" 2>&1 || true
  if grep -q 'sattakt.conf' "$work/verify"; then cat "$work/verify"; fail "systemd-analyze verify: the drop-in"; fi
fi
# Without the socket (the snippet not in use) it does nothing and succeeds.
rm -f "$sock"
sh -c "$(printf '%s' "$command" | sed "s|/run/chrony.sattakt.sock|$sock|g")" || fail "the drop-in fails without the socket"
[ ! -e "$sock" ] || fail "the drop-in made something"

[ "$failed" -eq 0 ] && echo "install tree: programs, desktop entry, metainfo, icons, man pages, user guide, polkit rule, udev rule, chrony snippet and drop-in and licence in place"
exit "$failed"
