#!/usr/bin/env bash
# How many of gpsd's receiver captures show a time in sattakt, against how
# many gpsd reports a time for.
#
#   scripts/gpsd-captures.sh DIR [DECODER]
#
# DIR holds captures as gpsd's test/daemon does: X.log, and beside it X.log.chk,
# gpsd's own reports for it (tests/data/nmea, or test/daemon of a gpsd checkout).
# DECODER is nmea-decode (default build/bin/nmea-decode).
#
# A capture counts as a receiver's when gpsd made a time-position report
# ("class":"TPV") of it; AIS, RTCM and other logs without one are left out.
# It shows the time in sattakt when nmea-decode prints a "time" line for it,
# and in gpsd when one of gpsd's reports names a "time". One line per capture:
#   both | gpsd | sattakt | none   <tab> capture <tab> NMEA sentence types in it
# then the totals. Binary captures (SiRF, UBX, TSIP, ...) count too: gpsd reads
# them, sattakt reads NMEA only.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: gpsd-captures.sh DIR [DECODER]}
decoder=${2:-$root/build/bin/nmea-decode}
[ -x "$decoder" ] || { echo "gpsd-captures: no decoder at $decoder (scripts/build.sh build)" >&2; exit 1; }

shopt -s nullglob
receivers=0 gpsdTime=0 ourTime=0
for log in "$dir"/*.log; do
    chk=$log.chk
    [ -f "$chk" ] && grep -q '"class":"TPV"' "$chk" || continue
    receivers=$((receivers + 1))
    gpsd=0 ours=0
    grep -q '"class":"TPV".*"time":"' "$chk" && gpsd=1
    # grep -c reads to the end: -q would stop early and, with pipefail, the
    # decoder's broken pipe would count as no time.
    [ "$("$decoder" "$log" 2>/dev/null | grep -c '^time')" -gt 0 ] && ours=1
    gpsdTime=$((gpsdTime + gpsd))
    ourTime=$((ourTime + ours))
    case $gpsd$ours in
    11) verdict=both ;;
    10) verdict=gpsd ;;
    01) verdict=sattakt ;;
    *) verdict=none ;;
    esac
    # What the receiver sends, to see why: the sentence types of its NMEA.
    types=$(grep -aoE '^\$[A-Z]{2}[A-Z]{3},' "$log" | cut -c4-6 | sort -u | tr '\n' ' ')
    printf '%s\t%s\t%s\n' "$verdict" "${log##*/}" "${types:-(no NMEA)}"
done
echo "receiver captures: $receivers; with a time in gpsd: $gpsdTime; in sattakt: $ourTime"
