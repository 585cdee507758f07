#!/usr/bin/env bash
# The Wayland test desktop itself: inside scripts/wayland-session.sh a GTK 3, a GTK 4 and a Qt 5
# application run as Wayland clients (xdg_shell in sway's tree, by their process), the
# accessibility registry knows each by the same process, and once the session ends nothing it
# started is left running and its folder is gone.
#   bash tests/wayland/session_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
report=$(mktemp)
trap 'rm -f "$report"' EXIT

inside() {
  set -u
  local failed=0 doc
  doc=$(mktemp -d)
  # What the helper does at its start, without which Qt keeps its tree to itself.
  gdbus call --session -d org.a11y.Bus -o /org/a11y/bus \
    -m org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
  mousepad --disable-server "$doc/a.txt" >/dev/null 2>&1 &
  local gtk3=$!
  gnome-text-editor --standalone "$doc/b.txt" >/dev/null 2>&1 &
  local gtk4=$!
  featherpad --standalone "$doc/c.txt" >/dev/null 2>&1 &
  local qt5=$!
  for entry in "gtk3 $gtk3" "gtk4 $gtk4" "qt5 $qt5"; do
    set -- $entry
    local shell=""
    for _ in $(seq 200); do
      shell=$(swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
print(next((n.get("shell", "") for n in walk(json.load(sys.stdin)) if n.get("pid") == int(sys.argv[1])), ""))
' "$2")
      [ -n "$shell" ] && break
      sleep 0.1
    done
    if [ "$shell" = "xdg_shell" ]; then echo "ok: $1 is a Wayland client"; else
      echo "FAILED: $1 (pid $2) in sway's tree as '${shell:-nothing}'"; failed=1; fi
  done
  local listed=""
  for _ in $(seq 100); do
    listed=$(/usr/bin/python3 -c '
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
print(" ".join(str(desktop.get_child_at_index(i).get_process_id()) for i in range(desktop.get_child_count())))
' 2>/dev/null)
    if [[ " $listed " == *" $gtk3 "* && " $listed " == *" $gtk4 "* && " $listed " == *" $qt5 "* ]]; then
      break
    fi
    sleep 0.1
  done
  for entry in "gtk3 $gtk3" "gtk4 $gtk4" "qt5 $qt5"; do
    set -- $entry
    if [[ " $listed " == *" $2 "* ]]; then echo "ok: the registry knows $1 by its process"; else
      echo "FAILED: the registry lists '$listed', not $1 ($2)"; failed=1; fi
  done
  pgrep -x sway | head -1 >"$KESTRIO_SESSION_REPORT.sway"
  echo "$XDG_RUNTIME_DIR" >"$KESTRIO_SESSION_REPORT.runtime"
  kill "$gtk3" "$gtk4" "$qt5" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$doc"
  return $failed
}
export -f inside
KESTRIO_SESSION_REPORT=$report bash "$root/scripts/wayland-session.sh" bash -c inside
status=$?
sway_pid=$(cat "$report.sway" 2>/dev/null)
runtime=$(cat "$report.runtime" 2>/dev/null)
rm -f "$report.sway" "$report.runtime"
if [ -n "$sway_pid" ] && kill -0 "$sway_pid" 2>/dev/null; then
  echo "FAILED: sway ($sway_pid) still runs after the session"; status=1
fi
if [ -z "$runtime" ] || [ -e "$runtime" ]; then
  echo "FAILED: the session's runtime folder '${runtime}' is left"; status=1
fi
[ $status -eq 0 ] && echo "wayland session: passed"
exit $status
