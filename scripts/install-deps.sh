#!/usr/bin/env bash
# Brings what a fresh Debian machine lacks: scripts/install-deps.sh run|test
#   run:  what building and running the program needs (./run.sh)
#   test: that plus every test tool (./test.sh): GoogleTest, clang for the
#         fuzzer, mingw-w64 and Wine for the Windows checks, NSIS and 32-bit
#         Wine for the Windows installer, Xvfb, packaging checks
# Idempotent: installs nothing and prints nothing when everything is there.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-qpa-plugins libgl-dev
  fonts-dejavu-core
)
test_packages=(
  libgtest-dev googletest
  clang libclang-rt-14-dev clang-format
  g++-mingw-w64-x86-64 wine64
  nsis wine32:i386
  xvfb xauth xdotool fonts-liberation
  python3 python3-dbusmock dbus util-linux tzdata
  desktop-file-utils appstream man-db dpkg-dev file x11-utils
)

# The tests that feed a real chronyd need the chrony package, which also
# installs and enables a time service that takes over the PC's clock. Only CI
# (CI=true), whose machine is thrown away, gets it installed; elsewhere those
# tests skip unless chrony is already there.
if [ "${CI:-}" = true ]; then
  test_packages+=(chrony)
fi

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# The installer NSIS makes is a 32-bit program: Wine runs it with wine32, an
# i386 package.
for p in "${missing[@]}"; do
  if [[ $p == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    break
  fi
done
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
