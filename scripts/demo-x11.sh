#!/usr/bin/env bash
# Builds the helper for X11 and runs it on a real desktop (Xvfb, openbox, tint2) with a GTK
# editor open and focused; type command lines, Ctrl-D ends and everything started stops.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset x11 >/dev/null
cmake --build build/x11 --target kestrio-mac-helper >/dev/null
document=$(mktemp --suffix=.txt)
trap 'rm -f "$document"' EXIT
echo 'Type commands, one JSON object per line, e.g. {"cmd":"insert-text","id":"1","text":"Hello"} (Ctrl-D ends):' >&2
bash scripts/x11-session.sh sh -c '
  GSETTINGS_BACKEND=memory mousepad --disable-server "$1" >/dev/null 2>&1 &
  editor=$!
  xdotool search --sync --onlyvisible --class mousepad windowactivate --sync >/dev/null 2>&1
  build/x11/main/kestrio-mac-helper
  status=$?
  kill "$editor" 2>/dev/null
  exit $status' demo "$document"
