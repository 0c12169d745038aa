# Sourced by the desktop tests: a display of our own (Xvfb, with the display
# number it picks) with the openbox window manager, and a check helper.
# Needs $work (a scratch folder); sets $xvfb and $wm (the caller's EXIT trap
# ends them) and exports DISPLAY.
start_desktop() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
  openbox >"$work/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
  unset QT_QPA_PLATFORM
  export XDG_CONFIG_HOME="$work/config"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  mkdir -p "$XDG_CONFIG_HOME"
}

fail=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; fail=1; fi
}

# wait_for SECONDS COMMAND...: until the command succeeds; false at the deadline.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

# The visible top-level window whose title is exactly $1.
window_named() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}
