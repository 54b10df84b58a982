#!/usr/bin/env bash
# Builds the Debian packages (vnd08500-common, -server, -host) from the build in build/ into
# DIR (default build/packages). Usage: scripts/package.sh [DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VND_BUILD_DIR:-$here/build}
out=$(realpath -m "${1:-$build/packages}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash "$here/scripts/setup.sh"
fi
cmake --build "$build" -j"${VND_JOBS:-$(nproc)}"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out/.cpack" >/dev/null)
mv "$out"/.cpack/*.deb "$out"/
rm -rf "$out/.cpack"
ls "$out"/*.deb
