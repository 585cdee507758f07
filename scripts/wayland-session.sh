#!/usr/bin/env bash
# Runs a command inside a real Wayland desktop made for it: a headless sway (wlroots) with one
# 1280x720 output, a D-Bus session and the accessibility bus. sway refuses to run as root, so as
# root it runs as an unprivileged user (nobody) in a runtime folder of its own that the command's
# clients (as root) reach too. Everything started here stops when the command ends, fails or is
# interrupted.
#   bash scripts/wayland-session.sh COMMAND [ARGS...]
# The command sees WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK; no X server runs (xwayland is
# off), so nothing it starts can fall back to X11.
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
for tool in sway swaymsg dbus-run-session gdbus setpriv; do
  command -v "$tool" >/dev/null ||
    { echo "wayland-session: $tool is missing; run: bash scripts/setup.sh" >&2; exit 1; }
done

session=wayland-session
# shellcheck source=session-common.sh
source "$(dirname "$0")/session-common.sh"

if [ -z "${KESTRIO_WAYLAND_SESSION_INNER:-}" ]; then
  # Each session has its own runtime and XDG folders: a second session's teardown must not
  # remove the first one's sockets (the accessibility bus keeps one under the cache folder).
  state=$(mktemp -d)
  chmod 0755 "$state"
  runtime="$state/runtime"
  mkdir -m 0700 "$runtime"
  compositor=""
  stop_compositor() {
    [ -n "$compositor" ] && kill "$compositor" 2>/dev/null && wait "$compositor" 2>/dev/null
    for _ in $(seq 20); do
      rm -rf "$state" 2>/dev/null && break
      sleep 0.1
    done
  }
  trap stop_compositor EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  cat >"$state/sway.config" <<'EOF'
output HEADLESS-1 resolution 1280x720
xwayland disable
EOF
  run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$runtime"
    run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  # WAYLAND_DISPLAY names the socket; the compositor takes the first free name from wayland-1.
  "${run_as[@]}" env -i PATH="$PATH" HOME="$state" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$state/sway.config" >"$state/sway.log" 2>&1 &
  compositor=$!
  socket_ready() {
    local socket
    socket=$(find "$runtime" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
    [ -n "$socket" ] && [ -S "$runtime/wayland-1" ] && SWAYSOCK=$socket swaymsg -t get_version
  }
  wait_for "sway" "$compositor" socket_ready || { cat "$state/sway.log" >&2; exit 1; }
  export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1
  SWAYSOCK=$(find "$runtime" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
  export SWAYSOCK
  # Clients as root reach the compositor's folder; the compositor runs as another user.
  [ "$(id -u)" -eq 0 ] && chmod 0777 "$runtime/wayland-1"
  unset DISPLAY
  export XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data" \
    XDG_STATE_HOME="$state/state" XDG_CACHE_HOME="$state/cache" XDG_SESSION_TYPE=wayland
  # Toolkits on Wayland itself, never through a fallback.
  export GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland
  KESTRIO_WAYLAND_SESSION_INNER=1 dbus-run-session -- bash "$0" "$@"
  exit $?
fi

# Inside the D-Bus session.
pids=()
stop_on_exit
log=${KESTRIO_WAYLAND_SESSION_LOG:-/dev/null}
start_accessibility_bus "$log" || exit 1
export GTK_A11Y=atspi NO_AT_BRIDGE=0
"$@"
