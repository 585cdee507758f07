# Shared by x11-session.sh and wayland-session.sh, which source it after setting `session` (the
# name their messages start with).

# Waits for a condition while the process that should bring it about (its pid, or "" for none)
# still runs; the step being waited for names the failure. The bound is generous because a
# loaded machine (a parallel build, other sessions) can take many seconds to start a program:
# a dead process fails at once instead.
wait_for() {
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 600); do
    "$@" >/dev/null 2>&1 && return 0
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      echo "$session: $what exited before it came up" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "$session: $what did not come up within 60 s" >&2
  return 1
}

# Inside the session's D-Bus session: the accessibility bus and its registry, whose launcher's
# pid joins `pids`. Its settings in memory: accessibility that one run turned on (IsEnabled) is
# not carried into the next session, so each starts as a fresh desktop does. A login brings the
# registry up before any application; an application that starts first may never join it (GTK 4
# then names objects in its events that it does not serve).
start_accessibility_bus() {
  local log=$1
  [ -x /usr/libexec/at-spi-bus-launcher ] || return 0
  GSETTINGS_BACKEND=memory /usr/libexec/at-spi-bus-launcher --launch-immediately >>"$log" 2>&1 &
  pids+=($!)
  registry_answers() {
    local address
    address=$(gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress |
      sed -n "s/^('\(.*\)',)$/\1/p")
    [ -n "$address" ] && gdbus call --address "$address" -d org.a11y.atspi.Registry \
      -o /org/a11y/atspi/accessible/root -m org.a11y.atspi.Accessible.GetChildren
  }
  wait_for "the accessibility registry" "${pids[-1]}" registry_answers
}

# Stops what the session started (`pids`) when the command ends, fails or is interrupted.
stop_on_exit() {
  stop_started() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
  }
  trap stop_started EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
