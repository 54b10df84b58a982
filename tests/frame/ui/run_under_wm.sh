#!/bin/sh
# Runs a screen test on a private X server with a real window manager (openbox), where focus
# and activation behave as on a desktop: run_under_wm.sh TEST-EXE [gtest args...]
set -u
exe="$1"; shift
for cmd in Xvfb openbox; do
  command -v "$cmd" >/dev/null 2>&1 || { echo "run_under_wm: $cmd is missing (scripts/debian-packages.txt)" >&2; exit 1; }
done
fdfile=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$fdfile" 2>/dev/null &
xpid=$!
i=0
while [ ! -s "$fdfile" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
display=":$(head -n1 "$fdfile")"
rm -f "$fdfile"
DISPLAY="$display" openbox >/dev/null 2>&1 &
wpid=$!
sleep 0.5
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$exe" "$@"
rc=$?
kill "$wpid" "$xpid" 2>/dev/null
wait "$wpid" "$xpid" 2>/dev/null
exit $rc
