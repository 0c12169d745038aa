# Sourced by the desktop tests: a display of their own (Xvfb, never a fixed
# display number) with the openbox window manager, a scratch folder $work,
# and clean-up of every process registered with `started PID` on exit.
# A test that reads the window over AT-SPI sets a11y=1 before sourcing this:
# it then runs again inside a session bus of its own.
#   need TOOL...        exits 77 (skipped) when a tool is missing
#   start_desktop       Xvfb + openbox; exports DISPLAY and the XDG folders
#   started PID         kills PID on exit
#   check WHAT EXPECTED ACTUAL
#   wait_window NAME    the id of the first visible window titled exactly NAME,
#                       once the window manager manages it; fails (and says
#                       so on standard error) when none comes within a minute
#   poll SECONDS COMMAND...            until COMMAND succeeds; false at the deadline
#   wait_for WHAT SECONDS COMMAND...   the same, and says so at the deadline
#   start_a11y          (a11y=1) the accessibility bus, and Qt on it
# shellcheck shell=bash
# What this sets ($fail, $work) is read by the tests that source it.
# shellcheck disable=SC2034
need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

if [ "${a11y:-}" = 1 ] && [ -z "${PELKORIN_TEST_BUS:-}" ]; then
  need dbus-run-session
  PELKORIN_TEST_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
started() { pids+=("$1"); }
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# On a loaded machine each step may take many seconds, so the deadlines are
# generous.
poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}
wait_for() {
  local what=$1 seconds=$2
  shift 2
  poll "$seconds" "$@" || { echo "FAILED: $what did not happen within the deadline"; return 1; }
}

start_desktop() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  started $!
  wait_for "Xvfb telling its display" 60 test -s "$work/display" || { cat "$work/xvfb.log"; exit 1; }
  exec 3>&-
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
  # Ready once it runs its start-up command: it may have announced itself
  # on the root window well before it manages windows. No session manager:
  # looking for one can hold it up for half a minute.
  openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
  started $!
  wait_for "openbox starting" 60 test -e "$work/wm-ready" || { cat "$work/openbox.log"; exit 1; }
  unset QT_QPA_PLATFORM
  export XDG_CONFIG_HOME="$work/config"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  mkdir -p "$XDG_CONFIG_HOME"
}

fail=0
check() {
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; fail=1; fi
}

# Toolkits may make more than one window of that name: the one the window
# manager manages is the one that has allowed actions.
managed_window() {
  local win
  for win in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do
    if xprop -id "$win" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q ACTION; then
      echo "$win"
      return 0
    fi
  done
  return 1
}
wait_window() {
  poll 60 managed_window "$1" && return 0
  echo "FAILED: no window '$1' within the deadline" >&2
  return 1
}

# The accessibility bus of this test's session bus (inside dbus-run-session),
# started by that bus with this test's display and runtime folder, so that
# its socket is the test's own (one started by hand would race the bus's own
# start of it, and put its socket where other tests take it over).
a11y_bus_up() {
  dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR 2>/dev/null &&
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress >/dev/null 2>&1
}
start_a11y() {
  need dbus-send dbus-update-activation-environment
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
  wait_for "the accessibility bus starting" 60 a11y_bus_up || exit 1
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}
