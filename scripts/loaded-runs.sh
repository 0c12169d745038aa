#!/usr/bin/env bash
# Runs the test suite RUNS times in a row while BUSY processes load the
# machine, and reports every failing test of every run. A flaky test shows here.
#   scripts/loaded-runs.sh [-j JOBS] [-B BUILD_DIR] RUNS BUSY [CTEST_ARGUMENTS...]
# e.g. scripts/loaded-runs.sh 20 12 -E SomeTest
#      scripts/loaded-runs.sh -j 1 4 12 -R '^desktop-input$'
# JOBS is ctest's -j (default: the number of cores); BUILD_DIR defaults to
# build/, the RelWithDebInfo build that ./test.sh (and so CI) makes: run
# ./test.sh once first. The load is stress-ng, installed with the test
# packages; without it the script says so and loads the machine with shell
# loops. Exits 1 when any run failed.
set -euo pipefail
usage="usage: loaded-runs.sh [-j JOBS] [-B BUILD_DIR] RUNS BUSY [CTEST_ARGUMENTS...]"
jobs=$(nproc)
build=build
while getopts "j:B:" option; do
  case $option in
    j) jobs=$OPTARG ;;
    B) build=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
runs=${1:?$usage}
busy=${2:?$usage}
shift 2
cd "$(dirname "$0")/.."

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "no build in $build/: run ./test.sh first" >&2
  exit 2
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "build $build/ (${type:-no build type}), ctest -j$jobs, $busy busy processes"
# A sanitizer build's programs report at exit what fontconfig keeps for the
# life of the process; ./test.sh gives them the same suppressions.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

logs=$(mktemp -d)
loaders=()
cleanup() {
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

if [ "$busy" -gt 0 ]; then
  if ! command -v stress-ng >/dev/null; then
    ./scripts/install-deps.sh test >&2 || true
  fi
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$busy" --quiet &
    loaders+=($!)
  else
    echo "stress-ng is not installed: loading the machine with $busy shell loops instead" >&2
    for _ in $(seq "$busy"); do
      (while :; do :; done) &
      loaders+=($!)
    done
  fi
fi

failed_runs=0
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  if ctest --test-dir "$build" -j"$jobs" --timeout 300 --output-on-failure "$@" >"$log" 2>&1; then
    echo "run $run: ok ($(grep -o 'Total Test time (real) = *[0-9.]* sec' "$log" | tr -s ' '))"
  else
    failed_runs=$((failed_runs + 1))
    echo "run $run: FAILED (log: $log)"
    sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || tail -n 5 "$log"
  fi
done
echo "$failed_runs of $runs runs failed with $busy busy processes; logs in $logs"
[ "$failed_runs" -eq 0 ]
