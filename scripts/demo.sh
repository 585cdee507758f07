#!/usr/bin/env bash
# Builds the helper and runs it on the built-in demo desktop; type command lines, Ctrl-D ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build build/default --target kestrio-mac-helper >/dev/null
echo 'Type commands, one JSON object per line, e.g. {"cmd":"context","id":"1"} (Ctrl-D ends):' >&2
exec env -u KESTRIO_SIM_CONTROL_FD build/default/main/kestrio-mac-helper
