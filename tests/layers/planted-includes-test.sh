#!/usr/bin/env bash
# The layer check finds an include that runs up a layer however it is
# written: planted one at a time in a copy of the sources, each must fail the
# check and be named; the copy as it is passes.
#   planted-includes-test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source/src" "$source/scripts" "$source/tests" "$work/"
check="$work/scripts/check-kit-layers.sh"
target="$work/src/platform/support/Waiting.cpp"
original=$(cat "$target")
fail=0

if ! "$check" "$work" >/dev/null; then
  echo "FAILED: the sources as they are do not pass"
  fail=1
fi
for planted in '#include "../interface/Window.h"' '#  include <Window.h>' \
  ' # include "Window.h"' '#include <../interface/Window.h>'; do
  printf '%s\n%s\n' "$planted" "$original" >"$target"
  if told=$("$check" "$work"); then
    echo "FAILED: passed with $planted"
    fail=1
  elif ! grep -q 'support/Waiting.cpp includes Window.h, of interface, above support' <<<"$told"; then
    echo "FAILED: $planted: not named: $told"
    fail=1
  else
    echo "ok: $planted"
  fi
done
printf '%s\n' "$original" >"$target"
exit $fail
