# The control panel opens the applet: `wine control rdprobe.CPL` loads it, finds its one applet
# and opens it, which asks the welcome question (screenshot); Escape answers Cancel and the
# control panel ends.
. "$SOURCE_DIR/tests/e2e/wine/applet/applet_case.sh"

applet_install || exit 1
harness_start control control "$APPLET_FOLDER\\rdprobe.CPL"
applet_control=$HARNESS_STARTED_PID
applet_window=$(harness_wait_window '^Rdprobe$' 60)
harness_check "the applet's welcome question opens" test -n "$applet_window"
sleep 1
harness_screenshot control
harness_check "the welcome question's screenshot" applet_picture control
# As a person would: a click on the box's caption gives it the keyboard, then Escape.
xdotool mousemove --window "$applet_window" 100 8 click 1
sleep 0.5
xdotool key Escape
applet_control_ended() { ! kill -0 "$applet_control" 2>/dev/null; }
harness_check "the control panel ends once the question is cancelled" \
  harness_wait_for 30 applet_control_ended
harness_end_pid "$applet_control"
harness_case_end
