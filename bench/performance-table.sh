#!/bin/sh
# Prints the tables of docs/PERFORMANCE.md: the start-up line, then 1,000,
# 10,000, 30,000 and 100,000 files on all cores, then the same pinned to
# one core, appended to the first table; then the batch against its floor
# on several threads (all cores only: on one core more threads only take
# turns).
#   bench/performance-table.sh [BUILD-FOLDER] [all_batch_bench options...]
# tracker-run runs as the file manager starts it; pass --no-sniff for the
# path without typing. A Release build gives the figures that document shows.
set -eu
build=${1:-build-release}
[ $# -gt 0 ] && shift
bench="$build/bench/all_batch_bench"
sizes="--files 1000 --files 10000 --files 30000 --files 100000"
all=$(mktemp)
one=$(mktemp)
trap 'rm -f "$all" "$one"' EXIT
echo "performance-table: on all cores..." >&2
# shellcheck disable=SC2086
"$bench" $sizes "$@" >"$all"
echo "performance-table: on one core..." >&2
# shellcheck disable=SC2086
taskset -c 0 "$bench" $sizes --label "one core" --no-header "$@" >"$one"
# The one-core rows go at the end of the first table.
awk -v rows="$one" '
    !done && inTable && !/^\|/ { while ((getline line < rows) > 0) print line; done = 1 }
    /^\|/ { inTable = 1 }
    { print }
    END { if (!done) while ((getline line < rows) > 0) print line }
' "$all"
