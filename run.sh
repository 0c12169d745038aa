#!/usr/bin/env bash
# Installs what is missing, builds into build/ and opens the editor on the
# given MP3 files, the way the file manager would. With no files it opens a
# scratch copy of the sample files (the originals in samples/ stay as they are).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target tracker-run pelkorin_addon Pelkorin

if [ $# -eq 0 ]; then
  scratch="$here/scratch/samples"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  cp "$here"/samples/*.mp3 "$scratch"/
  # One sample also gets Song attributes, so both sides have something to show.
  song="$scratch/01-morning-light.mp3"
  setfattr -n user.Title -v '"CSTRMorning Light\000"' "$song"
  setfattr -n user.Artist -v '"CSTRThe Brevik Quartet\000"' "$song"
  setfattr -n user.Album -v '"CSTRHarbour Songs (live)\000"' "$song"
  setfattr -n user.Year -v '"CSTR1998\000"' "$song"
  setfattr -n user.Comment -v '"CSTRrecorded at the pier\000"' "$song"
  set -- "$scratch"/*.mp3
  echo "Opening scratch copies of the samples in $scratch"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no desktop to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  exit 1
fi
exec "$here/build/tracker-run" "$@"
