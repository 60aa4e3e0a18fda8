#!/usr/bin/env bash
# tests/fuzz/seed_corpus.sh CAPTURES DEST: cuts every receiver capture into
# pieces of 16 lines (whole sentences, a few kilobytes at most) as fuzzer seeds.
# DEST is emptied first; CAPTURES is only read.
set -euo pipefail
captures=$1
dest=$2
mkdir -p "$dest"
find "$dest" -mindepth 1 -maxdepth 1 -type f -delete
for log in "$captures"/*.log; do
  name=$(basename "$log" .log)
  split -l 16 -d -a 3 "$log" "$dest/$name-"
done
