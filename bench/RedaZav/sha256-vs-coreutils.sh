#!/bin/sh
# Times ZidiChecksum's SHA-256 (through zidi_sha256sum) and coreutils'
# sha256sum on the same 256 MiB file and prints the ratio.
# Usage: bench/RedaZav/sha256-vs-coreutils.sh [build-dir]   (default: build)
set -eu

build=${1:-build}
tool="$build/bench/RedaZav/Formatting/zidi_sha256sum"
[ -x "$tool" ] || { echo "build the zidi_sha256sum target first ($tool)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/large.bin"
head -c 268435456 /dev/urandom > "$file"

# Warm the page cache so both read from memory, then take the best of three.
cat "$file" > /dev/null
best() {
    best_time=
    for _ in 1 2 3; do
        /usr/bin/time -f %e -o "$work/time" "$@" > "$work/out"
        t=$(cat "$work/time")
        if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc)" = 1 ]; then best_time=$t; fi
    done
    echo "$best_time"
}

ours=$(best "$tool" "$file")
cut -d' ' -f1 "$work/out" > "$work/ours.sum"
theirs=$(best sha256sum "$file")
cut -d' ' -f1 "$work/out" > "$work/theirs.sum"

cmp -s "$work/ours.sum" "$work/theirs.sum" || { echo "digests differ" >&2; exit 1; }
echo "zidi_sha256sum: ${ours} s"
echo "sha256sum:      ${theirs} s"
echo "ratio:          $(echo "scale=2; $ours / $theirs" | bc)"
