#!/usr/bin/env bash
# Installs what the build, the tests and the host need (Debian, as root), then configures and
# builds into build/. Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t pkgs < <(grep -v '^\s*#' "$here/scripts/debian-packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
build=${VND_BUILD_DIR:-$here/build}
# A compiler cache, where the machine has one, makes rebuilds in several checkouts cheap.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# The packages install under /usr (settings in /etc/vnd08500); a build directory configured
# before that was the default keeps its prefix unless it is given.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${VND_BUILD_TYPE:-RelWithDebInfo} -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" >/dev/null
cmake --build "$build" -j"${VND_JOBS:-$(nproc)}"
