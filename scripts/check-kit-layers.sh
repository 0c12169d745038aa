#!/usr/bin/env bash
# The kits stand in layers: support at the ground, then storage, app and
# interface. A kit's files include headers of its own kit and of those below
# it, never of one above; a public header includes no private one, which
# those who do not link be_private could not find.
# Beside the kits, knowing nothing of them, stand the command-line reader and
# the editor's table of fields. Above the kits stand the layout toolkit and
# the replay, side by side, and above those the program and the file
# manager's side: none includes a header of a folder beside or above it, the
# program and the file manager's side no private header of the kits (only the layout toolkit, the replay and
# the tests reach in). The replay's tests run it on views of their own, not
# the editor's; the file manager's tests know the add-on only by its entry.
# Lists every include that breaks a rule, and fails if there is one.
#   check-kit-layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
kits=$root/src/platform
layers=(support storage app interface)

# Each header a file includes, by its name alone: also one written with
# blanks around the "#" ("#  include <Window.h>") and one reached by a
# relative path ("../interface/Window.h"), which the compiler finds the same.
includes() {
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' "$1" |
    sed 's|.*/||'
}

declare -A level owner private
for i in "${!layers[@]}"; do
  kit=${layers[$i]}
  level[$kit]=$i
  for header in "$kits/$kit"/*.h "$kits/$kit"/private/*.h; do
    [ -e "$header" ] && owner[$(basename "$header")]=$kit
  done
  for header in "$kits/$kit"/private/*.h; do
    [ -e "$header" ] && private[$(basename "$header")]=$kit
  done
done

status=0
for kit in "${layers[@]}"; do
  for file in "$kits/$kit"/*.h "$kits/$kit"/*.cpp "$kits/$kit"/private/*.h; do
    [ -e "$file" ] || continue
    while IFS= read -r header; do
      of=${owner[$header]:-}
      if [ -n "$of" ] && [ "${level[$of]}" -gt "${level[$kit]}" ]; then
        echo "${file#"$kits"/} includes $header, of $of, above $kit"
        status=1
      fi
      if [[ ${file%/*} == "$kits/$kit" && $file == *.h && -n ${private[$header]:-} ]]; then
        echo "${file#"$kits"/} is public and includes the private $header"
        status=1
      fi
    done < <(includes "$file")
  done
done

# The folders above the kits, by their headers; for each folder that is
# checked, the folders it must not include from, and whether it may include
# a private header of the kits.
declare -A folder
for above in args fields layout replay pelkorin tracker; do
  for header in "$root/src/$above"/*.h; do
    [ -e "$header" ] && folder[$(basename "$header")]=src/$above
  done
done
rules=(
  "src/platform src/args src/fields src/layout src/replay src/pelkorin src/tracker"
  "src/args src/fields src/layout src/replay src/pelkorin src/tracker private"
  "src/fields src/args src/layout src/replay src/pelkorin src/tracker private"
  "src/layout src/fields src/replay src/pelkorin src/tracker"
  "src/replay src/layout src/pelkorin src/tracker"
  "src/pelkorin src/replay src/tracker private"
  "src/tracker src/pelkorin private"
  "tests/replay src/pelkorin src/tracker"
  "tests/tracker src/pelkorin src/replay"
)
for rule in "${rules[@]}"; do
  read -r checked forbidden <<<"$rule"
  if [ ! -d "$root/$checked" ]; then
    echo "$checked is not there: the rules need to follow it"
    status=1
    continue
  fi
  while IFS= read -r -d '' file; do
    while IFS= read -r header; do
      of=${folder[$header]:-}
      if [ -n "$of" ] && [[ " $forbidden " == *" $of "* ]]; then
        echo "${file#"$root"/} includes $header, of $of"
        status=1
      fi
      if [[ " $forbidden " == *" private "* && -n ${private[$header]:-} ]]; then
        echo "${file#"$root"/} includes the private $header, of ${private[$header]}"
        status=1
      fi
    done < <(includes "$file")
  done < <(find "$root/$checked" \( -name '*.h' -o -name '*.cpp' \) -print0)
done
exit "$status"
