#!/usr/bin/env bash
# The golden files of the receiver captures. Beside every tests/data/nmea/X.log
# lie X.log.decoded, what `nmea-decode X.log` prints, and one file per zone
# below, what `nmea-decode --zone ZONE X.log` prints (X.log.Europe-Berlin.decoded).
#
#   scripts/regenerate-golden.sh [BUILD_DIR]
#       Builds nmea-decode in BUILD_DIR (default build/), writes every golden
#       file anew and removes those of captures that are gone. A golden file
#       says only what the decoder printed when it was written: read the change
#       (git diff -- tests/data/nmea) line by line before you commit it, since
#       each changed line is a change of what the window shows.
#   scripts/regenerate-golden.sh --check DECODER [--without-zones]
#       What CTest runs: every capture through DECODER, compared with its golden
#       files, a diff for each one that differs. --without-zones for a decoder
#       built without Qt, which has no --zone.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
captures=$root/tests/data/nmea
# The zone of most of the program's users; the captures fall in its summer
# time and in its winter time.
zones=(Europe/Berlin)
diffLines=60 # shown of one file's diff; the rest is counted

# The golden file of a capture for a zone (none: the UTC view), into $golden.
goldenFile() { # capture zone
    if [ -z "$2" ]; then golden=$1.decoded; else golden=$1.${2//\//-}.decoded; fi
}

decode() { # decoder capture zone
    if [ -z "$3" ]; then "$1" "$2"; else "$1" --zone "$3" "$2"; fi
}

shopt -s nullglob
logs=("$captures"/*.log)
if [ ${#logs[@]} -eq 0 ]; then
    echo "regenerate-golden: no captures in $captures" >&2
    exit 1
fi

# Golden files whose capture or zone is gone, into $leftovers.
findLeftovers() {
    local -A known=()
    local log zone file
    for log in "${logs[@]}"; do
        for zone in "" "${zones[@]}"; do
            goldenFile "$log" "$zone"
            known[$golden]=1
        done
    done
    leftovers=()
    for file in "$captures"/*.decoded; do
        [ -n "${known[$file]:-}" ] || leftovers+=("$file")
    done
}

if [ "${1:-}" = "--check" ]; then
    decoder=${2:?usage: regenerate-golden.sh --check DECODER [--without-zones]}
    checked=("")
    [ "${3:-}" = "--without-zones" ] || checked+=("${zones[@]}")
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    failed=0
    for log in "${logs[@]}"; do
        for zone in "${checked[@]}"; do
            goldenFile "$log" "$zone"
            expected=$golden
            what="${log##*/}${zone:+ --zone $zone}"
            if [ ! -f "$expected" ]; then
                echo "FAIL $what: no golden file ${expected##*/} (scripts/regenerate-golden.sh writes it)"
                failed=1
                continue
            fi
            decode "$decoder" "$log" "$zone" >"$work/out" 2>"$work/err"
            status=$?
            if [ $status -ne 0 ] || [ -s "$work/err" ]; then
                echo "FAIL $what: nmea-decode ended with status $status"
                cat "$work/err"
                failed=1
            elif cmp -s "$expected" "$work/out"; then
                echo "ok   $what"
            else
                echo "FAIL $what: the output differs from ${expected##*/} (-golden +now)"
                diff -u --label golden --label now "$expected" "$work/out" >"$work/diff"
                head -n $diffLines "$work/diff"
                total=$(wc -l <"$work/diff")
                [ "$total" -le $diffLines ] || echo "... $((total - diffLines)) more lines of the diff"
                failed=1
            fi
        done
    done
    findLeftovers
    for file in "${leftovers[@]}"; do
        echo "FAIL ${file##*/}: a golden file without its capture or zone"
        failed=1
    done
    exit $failed
fi

build=${1:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null || exit 1
fi
cmake --build "$build" --target nmea-decode >/dev/null || exit 1
decoder=$build/bin/nmea-decode
for log in "${logs[@]}"; do
    for zone in "" "${zones[@]}"; do
        goldenFile "$log" "$zone"
        decode "$decoder" "$log" "$zone" >"$golden" || {
            echo "regenerate-golden: nmea-decode failed on $log${zone:+ --zone $zone}" >&2
            exit 1
        }
    done
done
findLeftovers
for file in "${leftovers[@]}"; do
    rm -- "$file"
done
git -C "$root" status --short -- tests/data/nmea
echo "Written. Read the change line by line (git diff -- tests/data/nmea) before you commit it."
