# Sourced by the applet's Wine cases (cases/applet_*.sh) after the harness: builds the Windows
# target, installs rdprobe.CPL with its test program in the case's prefix, and runs a scenario
# of the test program (applet/applet_test.cpp) while taking the screenshots it asks for.

APPLET_BUILD=$SOURCE_DIR/build/win32
APPLET_FOLDER='C:\rdprobe'
# Oxlets on COM1 (code 22 at 9600 baud) and COM3 (code 23 at 19200, a peripheral at node 1),
# a silent device on COM4, nothing on COM2: the kinds of examples/windows/rdprobe.ini.
APPLET_READERS='com1=framed:22@9600,com3=framed:23@19200+node1:22,com4=silent'

# The cross build, with the resource generator the native build under test made; after the
# first case of a run (applet_build) it is up to date and returns at once.
applet_build() {
  if ! (cd "$SOURCE_DIR" &&
        cmake --preset win32 -DOXL_RDPROBE_RC="$BUILD_DIR/bin/rdprobe_rc" \
          >"$CASE_ARTEFACTS/win32-configure.log" 2>&1 &&
        cmake --build --preset win32 -j "$(nproc)" >"$CASE_ARTEFACTS/win32-build.log" 2>&1); then
    harness_log "  the win32 build failed (see $CASE_ARTEFACTS/win32-*.log)"
    return 1
  fi
}

# rdprobe.CPL, the test program and the simulated card-terminal library (its default terminal)
# in C:\rdprobe, rdprobe.ini in the Windows directory.
applet_install() {
  applet_build || return 1
  local folder=$WINEPREFIX/drive_c/rdprobe
  mkdir -p "$folder"
  cp "$APPLET_BUILD/bin/rdprobe.CPL" "$APPLET_BUILD/bin/rdprobe_applet_test.exe" \
    "$APPLET_BUILD/bin/ctscrw95.dll" "$folder/"
  cp "$SOURCE_DIR/examples/windows/rdprobe.ini" "$WINEPREFIX/drive_c/windows/rdprobe.ini"
}

# The case's artefact folder as the Windows program names it.
applet_windows_artefacts() {
  printf 'Z:%s' "${CASE_ARTEFACTS//\//\\}"
}

# Takes each screenshot the program asks for (NAME.request) and answers with NAME.done, until
# the process PID ends.
applet_screenshot_watch() {
  local pid=$1 request name
  while kill -0 "$pid" 2>/dev/null; do
    for request in "$CASE_ARTEFACTS"/*.request; do
      [ -e "$request" ] || continue
      name=$(basename "$request" .request)
      harness_screenshot "$name"
      mv "$request" "$CASE_ARTEFACTS/$name.done"
    done
    sleep 0.2
  done
}

# applet_scenario SCENARIO SECONDS: runs the test program's scenario; its checks are shown, and
# the case's check passes only when its summary line came and counts no failure.
# The library's debug lines (its entry's notifications, the configuration writer's TraceError
# lines) are kept in SCENARIO.err; the TraceError lines are shown as what the platform answered.
applet_scenario() {
  local scenario=$1 seconds=$2
  local HARNESS_WINE_ENV=("${HARNESS_WINE_ENV[@]}" "WINEDEBUG=-all,+debugstr")
  harness_wine_start
  applet_screenshot_watch $$ &
  local watcher=$!
  harness_run "$scenario" "$seconds" "$APPLET_FOLDER\\rdprobe_applet_test.exe" "$scenario" \
    "$(applet_windows_artefacts)"
  harness_end_pid "$watcher"
  sed 's/^/    /' "$CASE_ARTEFACTS/$scenario.txt"
  sed -n 's/.*OutputDebugStringA "\(TraceError[^"]*\)\\n".*/    platform answered: \1/p' \
    "$CASE_ARTEFACTS/$scenario.err"
  harness_check "$scenario: the test program ran to its summary with no failure" \
    applet_summary_clean "$CASE_ARTEFACTS/$scenario.txt"
}

# The program's last line is its summary, and it counts no failure: a program ended from
# outside (by ExitWindowsEx, by the time-out, by a crash) has no summary.
applet_summary_clean() {
  tail -n 1 "$1" | grep -Eq '^[0-9]+ passed, 0 failed$'
}

# A screenshot exists and is a picture of the display.
applet_picture() {
  identify "$CASE_ARTEFACTS/$1.png" >/dev/null 2>&1
}
