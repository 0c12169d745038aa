#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKORIN_TESTS=ON -DPELKORIN_BENCH=ON \
  >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
if [ "${PELKORIN_SKIP_FUZZ:-}" != 1 ]; then
  ./fuzz/run-briefly.sh
fi
