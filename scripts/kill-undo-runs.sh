#!/usr/bin/env bash
# Kills an ALL batch of FILES files with SIGKILL part way, RUNS times, and
# each time at once asks pelkorin-history: `list` must tell the action
# interrupted and `undo` must give every file back as it was (bytes and
# attributes), as a user who undoes right after a crash expects.
#   scripts/kill-undo-runs.sh [-B BUILD_DIR] [-S DELAY_US] [RUNS] [FILES]
# Defaults: build/, 10 runs, 3000 files. With -S the songs are reached
# through bench/delayfs (a build with -DPELKORIN_BENCH=ON; root), a share
# that answers each call after DELAY_US, where the batch's saves run on
# threads of their own. Exits 1 when any run failed.
set -euo pipefail
usage="usage: kill-undo-runs.sh [-B BUILD_DIR] [-S DELAY_US] [RUNS] [FILES]"
build=build
delay=
while getopts "B:S:" option; do
  case $option in
    B) build=$OPTARG ;;
    S) delay=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
runs=${1:-10}
files=${2:-3000}
cd "$(dirname "$0")/.."
for program in tracker-run pelkorin-history; do
  if [ ! -x "$build/$program" ]; then
    echo "no $build/$program: build first" >&2
    exit 2
  fi
done
if [ -n "$delay" ] && [ ! -x "$build/bench/delayfs" ]; then
  echo "no $build/bench/delayfs: build with -DPELKORIN_BENCH=ON" >&2
  exit 2
fi
root=$(mktemp -d)
share_pid=
finish() {
  if [ -n "$share_pid" ]; then
    kill "$share_pid" 2>/dev/null || true
    wait "$share_pid" 2>/dev/null || true
    umount -l "$root/share" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap finish EXIT
# Where the batch and the undo find the songs.
seen=$root/songs

# The files, made afresh for each run: tagged and untagged samples, typed
# as the file manager types them (typing them in the batch would change
# them outside the journal).
make_songs() {
  rm -rf "$root/songs"
  mkdir "$root/songs"
  for i in $(seq 0 $((files - 1))); do
    if [ $((i % 2)) -eq 1 ]; then sample=01-morning-light.mp3; else sample=02-untagged.mp3; fi
    cp "samples/$sample" "$root/songs/s$i.mp3"
    echo "$seen/s$i.mp3"
  done >"$root/list"
  setfattr -n user.BEOS:TYPE -v 0x4d494d53617564696f2f782d6d70656700 "$root"/songs/*.mp3
}
make_songs
if [ -n "$delay" ]; then
  # The share serves the folder by its path: it is made afresh for each
  # run beneath it.
  mkdir "$root/share"
  "$build/bench/delayfs" --delay-us "$delay" "$root/songs" "$root/share" &
  share_pid=$!
  for _ in $(seq 500); do
    mountpoint -q "$root/share" && break
    kill -0 "$share_pid" 2>/dev/null || { echo "delayfs did not mount" >&2; exit 2; }
    sleep 0.01
  done
  mountpoint -q "$root/share" || { echo "delayfs did not mount" >&2; exit 2; }
  seen=$root/share
  make_songs
fi
printf 'type RightForm Title Batch Title\ntab right 1\nmodifier\nclick <Title\nclose\n' \
  >"$root/script.txt"
snapshot() {
  (cd "$root/songs" && sha256sum -- *.mp3 && getfattr -d -m - -e hex -- *.mp3)
}
snapshot >"$root/before"
# The journal reserves room a quarter megabyte at a time: past the first,
# several hundred files have been saved.
past_first_window=$((256 * 1024))

failed=0
run=0
tries=0
while [ "$run" -lt "$runs" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt $((runs * 3)) ]; then
    echo "gave up: too many batches ended before the kill" >&2
    exit 1
  fi
  state="$root/state"
  rm -rf "$state"
  [ "$tries" -eq 1 ] || make_songs
  XDG_STATE_HOME=$state XDG_CONFIG_HOME=$root/config "$build/tracker-run" --no-sniff \
    --files-from "$root/list" --script "$root/script.txt" >/dev/null 2>&1 &
  pid=$!
  action=$state/pelkorin/action-1
  while kill -0 "$pid" 2>/dev/null &&
    [ "$(stat -c %s "$action" 2>/dev/null || echo 0)" -le "$past_first_window" ]; do
    :
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  listed=$(XDG_STATE_HOME=$state "$build/pelkorin-history" list 2>&1 || true)
  if [[ "$listed" =~ :\ $files\ files,\ 0\ failed$ ]]; then
    echo "try $tries: the batch had ended before the kill; not counted"
    continue
  fi
  run=$((run + 1))
  status=0
  undone=$(XDG_STATE_HOME=$state "$build/pelkorin-history" undo 2>&1) || status=$?
  snapshot >"$root/after"
  verdict=ok
  [[ "$listed" == *"; interrupted" ]] || verdict="FAILED (list: $listed)"
  [ "$status" -eq 0 ] || verdict="FAILED (undo exited $status: $undone)"
  cmp -s "$root/before" "$root/after" || verdict="FAILED (files differ after the undo)"
  [ "$verdict" = ok ] || failed=$((failed + 1))
  echo "run $run: $verdict: ${listed#*  *  }; $(head -n 1 <<<"$undone")"
done
echo "$failed of $runs runs failed"
[ "$failed" -eq 0 ]
