#!/bin/sh
# Builds the Debian package from the build tree and checks it: dependencies
# found from the binaries (Qt's libraries) plus the platform plugins, the files
# a desktop needs, and nothing of the tests or the build.
# check_deb.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/sattakt_*.deb)
failed=0
fail() { echo "FAIL $*"; failed=1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' >"$work/depends"
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6dbus6 qt6-qpa-plugins; do
  grep -qxF "$package" "$work/depends" || fail "Depends lacks $package"
done
# Development packages would drag a compiler onto a user's PC.
if grep -q -- '-dev$' "$work/depends"; then fail "Depends names a development package"; fi
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
[ "$(dpkg-deb -f "$deb" Package)" = sattakt ] || fail "package is not named sattakt"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for file in /usr/bin/sattakt /usr/bin/nmea-replay /usr/bin/nmea-decode \
            /usr/share/applications/de.sattakt.sattakt.desktop /usr/share/metainfo/de.sattakt.sattakt.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/de.sattakt.sattakt.svg \
            /usr/share/icons/hicolor/48x48/apps/de.sattakt.sattakt.png \
            /usr/share/man/man1/sattakt.1.gz /usr/share/doc/sattakt/copyright \
            /usr/share/polkit-1/rules.d/de.sattakt.sattakt.rules \
            /usr/lib/udev/rules.d/70-sattakt-gps.rules \
            /usr/share/sattakt/chrony/sattakt.conf /usr/lib/systemd/system/chrony.service.d/sattakt.conf; do
  grep -qx "$file" "$work/contents" || fail "$file missing from the package"
done
# Only /usr, and nothing of the tests, the benchmark or static libraries.
if grep -v '^/usr' "$work/contents" | grep -v '^/$' | grep -q .; then fail "files outside /usr"; fi
if grep -qE '_tests$|clock_bench|selftest|\.a$|/include/' "$work/contents"; then fail "test or build files packaged"; fi

# The group the polkit rule names: made on configure, never removed.
dpkg-deb -e "$deb" "$work/control"
[ -x "$work/control/postinst" ] || fail "no executable postinst"
grep -q 'addgroup --quiet --system sattakt' "$work/control/postinst" || fail "postinst does not create the group"
sh -n "$work/control/postinst" || fail "postinst is no valid shell script"
# The drop-in for chrony.service counts without a reboot, and is forgotten on removal.
grep -q 'systemctl --system daemon-reload' "$work/control/postinst" || fail "postinst does not reload systemd"
[ -x "$work/control/postrm" ] && grep -q 'systemctl --system daemon-reload' "$work/control/postrm" \
  || fail "postrm does not reload systemd"
sh -n "$work/control/postrm" || fail "postrm is no valid shell script"
for script in prerm postrm; do
  if [ -e "$work/control/$script" ] && grep -qE 'delgroup|groupdel' "$work/control/$script"; then
    fail "$script removes the group"
  fi
done

# Stripped: no debug sections in the shipped programs.
dpkg-deb -x "$deb" "$work/root"
for program in sattakt nmea-replay nmea-decode; do
  file "$work/root/usr/bin/$program" | grep -q "stripped" || fail "$program: $(file "$work/root/usr/bin/$program")"
  file "$work/root/usr/bin/$program" | grep -q "not stripped" && fail "$program is not stripped"
done

[ "$failed" -eq 0 ] && echo "$(basename "$deb"): $(wc -l <"$work/contents") entries, dependencies from the binaries"
exit "$failed"
