# A window of a Windows program shows in Wine's virtual desktop on the suite's display, and the
# harness takes a picture of it.
harness_start notepad notepad
window_appears() { harness_wait_window "$1" 60 >/dev/null; }
harness_check "Notepad's window appears" window_appears "Notepad"
desktop_is() {
  xdotool search --name "Wine desktop" getwindowgeometry 2>/dev/null | grep -q "Geometry: $1"
}
harness_check "Wine's virtual desktop is 800x600" desktop_is 800x600
harness_check "the screenshot is taken" harness_screenshot desktop
harness_check "the screenshot shows the whole 1024x768 display" \
  test "$(identify -format %wx%h "$CASE_ARTEFACTS/desktop.png" 2>/dev/null)" = 1024x768
harness_end_pid "$HARNESS_STARTED_PID"
harness_case_end
