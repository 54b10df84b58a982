#!/usr/bin/env bash
# The main job: opens the host window (vnd-host) on the embedded default, a SQLite data file
# created with demo data on first run. On a machine without a display it runs under Xvfb, where
# nobody sees the window: it keeps running until killed unless given --quit-after MS.
# Any arguments go to vnd-host (see build/bin/vnd-host --help).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VND_BUILD_DIR:-$here/build}
host="$build/bin/vnd-host"
if [ ! -x "$host" ]; then
  echo "run.sh: $host is not built; run scripts/setup.sh first" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "run.sh: no display and xvfb-run is not installed" >&2
    exit 1
  fi
  echo "run.sh: no display; running vnd-host under Xvfb" >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$host" "$@"
fi
exec "$host" "$@"
