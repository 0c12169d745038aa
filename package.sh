#!/usr/bin/env bash
# Installs what is missing, builds Pelkorin for release into build-package/
# and writes its Debian package into dist/: pelkorin_VERSION_ARCH.deb, the
# version being the project's in CMakeLists.txt. To install it:
#   sudo apt install ./dist/pelkorin_*.deb
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh" package
# Built with the flags Debian's own packages are built with (hardening
# among them); CMake reads no CPPFLAGS, so they go with the compiler's.
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# The changelog's date is the last commit's, so that one commit always
# makes the same package.
SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
build="$here/build-package"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELKORIN_TESTS=OFF -DPELKORIN_BENCH=OFF \
  >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" >/dev/null
mkdir -p "$here/dist"
for deb in "$build"/cpack/pelkorin_*.deb; do
  mv -f "$deb" "$here/dist/"
  echo "dist/$(basename "$deb")"
done
