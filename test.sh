#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test; then the
# tests again with the sanitizers (build-asan/) and the fuzzers briefly.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh test
# The scripts this runs, and the others beside them (.shellcheckrc says
# what is left out and why).
shellcheck test.sh run.sh package.sh .ci/run scripts/*.sh fuzz/run-briefly.sh tests/desktop/*.sh \
  tests/package/*.sh
# Every build here treats a compiler warning as an error.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKORIN_TESTS=ON -DPELKORIN_BENCH=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
if [ "${PELKORIN_SKIP_SANITIZERS:-}" != 1 ]; then
  # The unit and end-to-end tests again, built with AddressSanitizer and
  # UndefinedBehaviorSanitizer in a folder of their own; only the test
  # programs and what they run, at -O1. The desktop tests (real X servers,
  # window managers and other programs) and the package's run only above.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DPELKORIN_TESTS=ON -DPELKORIN_BENCH=OFF -DPELKORIN_SANITIZE=address,undefined \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build build-asan -j"$(nproc)" --target platform_tests layout_tests song_storage_tests journal_tests \
    pelkorin_tests args_tests tracker_tests replay_tests e2e_tests
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 300 -LE 'desktop|package'
fi
if [ "${PELKORIN_SKIP_FUZZ:-}" != 1 ]; then
  ./fuzz/run-briefly.sh
fi
