#!/usr/bin/env bash
# Installs a built .deb on a clean Debian 12 made with debootstrap (minbase)
# and starts sattakt from its desktop entry under Xvfb, as root. Not part of
# ./test.sh: it downloads about 300 MB from Debian and takes 5 to 10 minutes.
# scripts/check-deb-clean-install.sh PACKAGE.deb [ROOT_DIR]
set -euo pipefail
deb=$(realpath "$1")
root=${2:-$(mktemp -d /tmp/sattakt-bookworm.XXXXXX)}
step() { echo "check-deb-clean-install: $*"; }
command -v debootstrap >/dev/null || { echo "needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }

if [ ! -x "$root/usr/bin/apt-get" ]; then
  step "debootstrap bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$root.debootstrap.log" 2>&1
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/root/"
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT

step "apt-get install ./$(basename "$deb")"
chroot "$root" sh -ec "
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y ./root/$(basename "$deb") >/root/install.log
  tail -n 1 /root/install.log
  sattakt --version
  apt-get install -y -qq --no-install-recommends xvfb xauth xdotool >/dev/null
"
step "starting the desktop entry's Exec line under Xvfb"
chroot "$root" sh -ec '
  exec_line=$(sed -n "s/^Exec=//p" /usr/share/applications/de.sattakt.sattakt.desktop)
  xvfb-run -a sh -c "$exec_line & pid=\$!; timeout 30 xdotool search --sync --name \"^Sattakt  V.3.6\" >/dev/null; found=\$?; kill \$pid; exit \$found"
'
step "the window came up; the clean system is kept in $root"
