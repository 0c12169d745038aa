#!/usr/bin/env bash
# Runs the whole test suite N times while M busy processes load the machine,
# and reports every failing test of every run. A flaky test shows here.
#   scripts/loaded-runs.sh N M [BUILD_DIR] [CTEST_ARGUMENTS...]
# e.g. scripts/loaded-runs.sh 20 14 build -E SomeTest
# Needs a built BUILD_DIR (default build/) and stress-ng (or it loads the
# machine with shell loops). Exits 1 when any run failed.
set -euo pipefail
runs=${1:?usage: loaded-runs.sh N M [BUILD_DIR] [CTEST_ARGUMENTS...]}
busy=${2:?usage: loaded-runs.sh N M [BUILD_DIR] [CTEST_ARGUMENTS...]}
build=${3:-build}
shift $(($# < 3 ? $# : 3))
cd "$(dirname "$0")/.."

logs=$(mktemp -d)
loaders=()
cleanup() {
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

if [ "$busy" -gt 0 ]; then
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$busy" --quiet &
    loaders+=($!)
  else
    for _ in $(seq "$busy"); do
      (while :; do :; done) &
      loaders+=($!)
    done
  fi
fi

failed_runs=0
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  if ctest --test-dir "$build" -j"$(nproc)" --timeout 300 --output-on-failure "$@" >"$log" 2>&1; then
    echo "run $run: ok ($(grep -o 'Total Test time (real) = *[0-9.]* sec' "$log" | tr -s ' '))"
  else
    failed_runs=$((failed_runs + 1))
    echo "run $run: FAILED (log: $log)"
    sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || tail -n 5 "$log"
  fi
done
echo "$failed_runs of $runs runs failed with $busy busy processes; logs in $logs"
[ "$failed_runs" -eq 0 ]
