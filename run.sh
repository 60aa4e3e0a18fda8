#!/usr/bin/env bash
# Builds the program alone in Release (build-release/) and starts it; installs
# the packages building needs first. Arguments go to the program.
#
#   ./run.sh --simulator[=SCENARIO]   builds the receiver simulator too, starts
#       it (nmea-replay --scenario fix, or SCENARIO: no-fix, full-line, silent)
#       and the program connected to it on port 3; closing the program stops it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=$root/build-release
step() { echo "run.sh: $*"; }

scenario=""
arguments=()
for argument in "$@"; do
  case "$argument" in
    --simulator) scenario=fix ;;
    --simulator=*) scenario=${argument#--simulator=} ;;
    *) arguments+=("$argument") ;;
  esac
done
targets=(sattakt)
[ -n "$scenario" ] && targets+=(nmea-replay)

step "checking the packages needed to build (scripts/install-deps.sh run)"
"$root/scripts/install-deps.sh" run
if [ ! -f "$build/build.ninja" ]; then
  step "configuring build-release/ (Release, without tests)"
  mkdir -p "$build"
  (cd "$root" && cmake --preset release) >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
step "building ${targets[*]}"
cmake --build "$build" --target "${targets[@]}"

if [ -z "$scenario" ]; then
  for argument in "${arguments[@]}"; do
    case "$argument" in
      -h | --help) step "./run.sh --simulator[=fix|no-fix|full-line|silent] starts it connected to a simulated receiver" ;;
    esac
  done
  step "starting build-release/bin/sattakt"
  exec "$build/bin/sattakt" "${arguments[@]}"
fi

# The simulator prints its pseudo-terminal first; the program opens it as port 3.
step "starting the simulator: build-release/bin/nmea-replay --scenario $scenario"
said=$(mktemp)
"$build/bin/nmea-replay" --scenario "$scenario" >"$said" &
simulator=$!
trap 'kill "$simulator" 2>/dev/null; wait "$simulator" 2>/dev/null; rm -f "$said"' EXIT
device=""
for _ in $(seq 100); do
  device=$(head -n 1 "$said")
  [ -n "$device" ] && break
  kill -0 "$simulator" 2>/dev/null || { echo "run.sh: the simulator ended without a device" >&2; exit 1; }
  sleep 0.05
done
[ -n "$device" ] || { echo "run.sh: the simulator gave no device within 5 s" >&2; exit 1; }
step "starting build-release/bin/sattakt on port 3 = $device (SATTAKT_COM3), connected"
status=0
SATTAKT_COM3=$device "$build/bin/sattakt" --port 3 --connect "${arguments[@]}" || status=$?
exit "$status"
