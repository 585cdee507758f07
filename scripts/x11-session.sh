#!/usr/bin/env bash
# Runs a command inside a real X11 desktop made for it: Xvfb on a free display, the openbox
# window manager, a tint2 panel that reserves its strut, a D-Bus session and the accessibility
# bus. Everything started here stops when the command ends, fails or is interrupted.
#   bash scripts/x11-session.sh COMMAND [ARGS...]
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb openbox tint2 dbus-run-session xprop gdbus; do
  command -v "$tool" >/dev/null ||
    { echo "x11-session: $tool is missing; run: bash scripts/setup.sh" >&2; exit 1; }
done

session=x11-session
# shellcheck source=session-common.sh
source "$(dirname "$0")/session-common.sh"

if [ -z "${KESTRIO_X11_SESSION_INNER:-}" ]; then
  state=$(mktemp -d)
  xvfb=""
  stop_display() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    # An application the command left running may still write its settings as it exits.
    for _ in $(seq 20); do
      rm -rf "$state" 2>/dev/null && break
      sleep 0.1
    done
  }
  trap stop_display EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # -displayfd picks a free display number itself, so parallel sessions never collide.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$state/display" \
    2>"$state/xvfb.log" &
  xvfb=$!
  wait_for "Xvfb" "$xvfb" test -s "$state/display" || { cat "$state/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$state/display")"
  # The session's applications start as a new user's would: their settings, data and caches live
  # here and go with the session, so no run sees what an earlier one left and the home stays as
  # it was.
  export XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data" \
    XDG_STATE_HOME="$state/state" XDG_CACHE_HOME="$state/cache"
  KESTRIO_X11_SESSION_INNER=1 dbus-run-session -- bash "$0" "$@"
  exit $?
fi

# Inside the D-Bus session.
pids=()
stop_on_exit
log=${KESTRIO_X11_SESSION_LOG:-/dev/null}
start_accessibility_bus "$log" || exit 1
openbox --sm-disable >>"$log" 2>&1 &
pids+=($!)
wait_for "openbox" "${pids[-1]}" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || exit 1
tint2 -c "$here/x11/tint2rc" >>"$log" 2>&1 &
pids+=($!)
wait_for "tint2" "${pids[-1]}" sh -c 'xprop -root _NET_WORKAREA | grep -qv " 800$"' || exit 1
# Nothing forces Qt's accessibility on: the helper's IsEnabled does, as on a user's desktop.
export GTK_A11Y=atspi NO_AT_BRIDGE=0
"$@"
