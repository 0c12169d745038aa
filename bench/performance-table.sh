#!/bin/sh
# Prints the table of docs/PERFORMANCE.md: the start-up line, then 1,000,
# 10,000, 30,000 and 100,000 files on all cores, then the same pinned to
# one core.
#   bench/performance-table.sh [BUILD-FOLDER] [all_batch_bench options...]
# tracker-run runs as the file manager starts it; pass --no-sniff for the
# path without typing. A Release build gives the figures that document shows.
set -eu
build=${1:-build-release}
[ $# -gt 0 ] && shift
bench="$build/bench/all_batch_bench"
sizes="--files 1000 --files 10000 --files 30000 --files 100000"
# shellcheck disable=SC2086
"$bench" $sizes "$@"
# shellcheck disable=SC2086
taskset -c 0 "$bench" $sizes --label "one core" --no-header "$@"
