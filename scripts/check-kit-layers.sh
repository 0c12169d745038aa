#!/usr/bin/env bash
# The kits stand in layers: support at the ground, then storage, app and
# interface (the layout toolkit and the replay above them all). A kit's
# files include headers of its own kit and of those below it, never of one
# above; a public header includes no private one, which those who do not
# link be_private could not find. Lists every include that breaks either
# rule, and fails if there is one.
set -euo pipefail
kits=${1:-$(dirname "$0")/../src/platform}
layers=(support storage app interface)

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
    done < <(sed -n 's/^#include ["<]\([^">]*\)[">].*/\1/p' "$file")
  done
done
exit "$status"
