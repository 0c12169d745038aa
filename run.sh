#!/usr/bin/env bash
# Installs what is missing, builds into build/ and opens the editor on the
# given MP3 files, the way the file manager would. With no files it opens a
# scratch copy of the sample files (the originals in samples/ stay as they are).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKORIN_TESTS=OFF \
  -DPELKORIN_BENCH=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target tracker-run pelkorin_addon Pelkorin

if [ $# -eq 0 ]; then
  scratch="$here/scratch/samples"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  cp "$here"/samples/*.mp3 "$scratch"/
  set -- "$scratch"/*.mp3
  echo "Opening scratch copies of the samples in $scratch"
fi
exec "$here/build/tracker-run" "$@"
