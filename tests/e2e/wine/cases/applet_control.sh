# The control panel opens the applet: `wine control rdprobe.CPL` loads it, finds its one applet
# and opens it, which asks the welcome question (screenshot); Escape answers Cancel and the
# control panel ends.
. "$SOURCE_DIR/tests/e2e/wine/applet/applet_case.sh"

applet_install || exit 1
harness_wine_start
harness_run control 90 control "$APPLET_FOLDER\\rdprobe.CPL" &
applet_control=$!
applet_welcome_shown() {
  xdotool search --name '^Rdprobe$' >/dev/null 2>&1
}
harness_check "the applet's welcome question opens" harness_wait_for 60 applet_welcome_shown
sleep 1
harness_screenshot control
harness_check "the welcome question's screenshot" applet_picture control
# As a person would: a click on the box's caption gives it the keyboard, then Escape.
applet_cancel_welcome() {
  local window
  window=$(xdotool search --name '^Rdprobe$' | head -n 1)
  xdotool mousemove --window "$window" 100 8 click 1
  sleep 0.5
  xdotool key Escape
}
applet_cancel_welcome
applet_control_ended() { ! kill -0 "$applet_control" 2>/dev/null; }
harness_check "the control panel ends once the question is cancelled" \
  harness_wait_for 30 applet_control_ended
wait "$applet_control"
harness_case_end
