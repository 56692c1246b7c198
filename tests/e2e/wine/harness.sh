# Wine end-to-end harness, sourced by tests/e2e/wine/run and by each case it runs.
#
# The suite (run) owns a virtual X display and one pristine Wine prefix for the whole run; each
# case gets a fresh copy of that prefix and runs in its own bash process with this file
# sourced. What a case is given, in its environment:
#   WINEPREFIX, WINEARCH=win64, WINEDEBUG=-all, WINEDLLOVERRIDES="mscoree,mshtml="
#                     its own prefix (a copy of the pristine one, made with `wineboot -i`,
#                     Tahoma and Marlett from fonts-wine in windows/Fonts, Wine's single
#                     virtual desktop "Default" at 800x600)
#   DISPLAY           the suite's Xvfb display
#   CASE_ARTEFACTS    the case's artefact folder, build/e2e/wine/<case>/ (kept after the run)
#   BUILD_DIR         the default build folder (bin/simserve, lib/...)
#   SOURCE_DIR        the repository root
#   WINE_TOOLS        folder of the suite's cross-built programs (comtalk.exe)
#   HARNESS_LINKS     COM1 to COM<HARNESS_PORTS> (255) are mapped in HKLM\Software\Wine\Ports
#                     to $HARNESS_LINKS/com<n>, and each of those always leads somewhere that
#                     exists: to the slave end of a served port, or to $HARNESS_WORK/no-port,
#                     a folder, which no program can open as a port. Wine takes a COM port
#                     whose entry leads nowhere for the machine's /dev/ttyS<n-1>; this way none
#                     does. COM256, the last number Wine knows, is one its mount manager gives
#                     the machine's first serial device whatever Ports says; its dosdevices
#                     entry is a folder, which the mount manager cannot replace and which does
#                     not open. So no COM port of the prefix reaches a device of the machine.
# and these functions:
#   harness_serve SCENARIO      serves SCENARIO (the list of rdprobe --sim, e.g.
#                               "com1=framed:22@19200,com3=framed:23@9600") with simserve on
#                               pseudo-terminals linked at $HARNESS_LINKS/com<n>; a port the
#                               scenario leaves out does not open. Replaces the scenario served
#                               before, with the wineserver stopped first (no Windows program
#                               runs while the ports change).
#   harness_wine_start          starts the prefix's wineserver (-p3) with its log in the case's
#                               folder; harness_run starts it when it is not running
#   harness_run NAME SECONDS PROGRAM [ARGS...]
#                               runs `wine PROGRAM ARGS` with standard output and error in
#                               NAME.out / NAME.err (never a pipe), ended after SECONDS; NAME.txt
#                               is the output with CR LF turned into LF. Returns wine's status.
#   harness_start NAME PROGRAM [ARGS...]
#                               starts `wine PROGRAM ARGS` in the background, outputs as with
#                               harness_run, its process id in HARNESS_STARTED_PID (end it with
#                               harness_end_pid, or let harness_wine_stop wait for it)
#   harness_wait_window TITLE SECONDS
#                               waits until a window whose title contains TITLE is on the
#                               display and prints its X window id; fails after SECONDS
#   harness_screenshot NAME     saves the whole display as NAME.png
#   harness_wine_stop           waits for the wineserver to exit (killing it after 30 s); only
#                               then is the registry in system.reg and user.reg
#   harness_reg_query NAME KEY [VALUE]
#                               while Wine runs: `wine reg query KEY [/v VALUE]` through
#                               harness_run, its answer in NAME.txt; returns reg's status
#   harness_reg_value HIVE KEY VALUE
#                               prints a value's data from system.reg (HIVE system) or user.reg
#                               (HIVE user) after harness_wine_stop: a string without its quotes,
#                               other types as the file writes them (dword:00000001); KEY as in
#                               the file, e.g. 'Software\\Wine\\Ports'; fails when it is not there
#   harness_check DESCRIPTION COMMAND [ARGS...]
#                               runs the check, prints "  ok: ..." or "  FAILED: ...", and
#                               counts failures; a case ends with `harness_case_end`, which exits
#                               0 only when every check passed
# A case's processes (its wineserver and pty server) are stopped when it exits, whatever the
# way; only processes the harness started are ended, by their process ids.

HARNESS_PORTS=255
HARNESS_WINE_ENV=(WINEARCH=win64 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")

# ---- common

harness_log() { printf '%s\n' "$*"; }

# Waits up to $1 seconds for the command that follows to succeed.
harness_wait_for() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

harness_pid_alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

# Ends a process the harness started, by its id: TERM, then KILL after 5 s.
harness_end_pid() {
  local pid=$1
  harness_pid_alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  harness_wait_for 5 eval "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

# ---- the suite: display and pristine prefix

# Starts Xvfb on the first free display from :90 and exports DISPLAY.
harness_start_display() {
  local n
  for ((n = 90; n < 190; n++)); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$SUITE_ARTEFACTS/xvfb.log" 2>&1 &
    HARNESS_XVFB_PID=$!
    export DISPLAY=":$n"
    if harness_wait_for 10 xdotool getdisplaygeometry >/dev/null 2>&1; then
      return 0
    fi
    harness_end_pid "$HARNESS_XVFB_PID"
    HARNESS_XVFB_PID=
  done
  harness_log "no free X display could be started (log: $SUITE_ARTEFACTS/xvfb.log)"
  return 1
}

# The registry of a prefix before its first use: the virtual desktop and the port mappings.
harness_prefix_settings_reg() {
  local n
  printf 'REGEDIT4\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="800x600"\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
  # Wine's mount manager gives a COM number without a value here the next of the machine's
  # /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* it finds (an empty value does not keep it off;
  # COM256 it fills whatever its value, see harness_clear_port_links).
  for ((n = 1; n <= HARNESS_PORTS; n++)); do
    printf '"COM%d"="%s"\r\n' "$n" "$HARNESS_LINKS/com$n"
  done
}

# Drops the prefix's dosdevices entries of COM ports: the mount manager makes them again from
# the mappings when the prefix next starts, and an entry made earlier (by `wineboot -i`, before
# the mappings) could still lead to a device of the machine. COM256 becomes a folder: Wine 8's
# mount manager reads Ports values up to COM255 only and links COM256 to the first of the
# machine's serial devices; it cannot put its link where a folder is, and a folder does not
# open as a port.
harness_clear_port_links() {
  find "$WINEPREFIX/dosdevices" -maxdepth 1 -iname 'com*' -type l -delete
  mkdir -p "$WINEPREFIX/dosdevices/com256"
}

# Points every COM link without a served port at the folder that no program opens as a port.
harness_block_free_ports() {
  local n
  mkdir -p "$HARNESS_WORK/no-port"
  for ((n = 1; n <= HARNESS_PORTS; n++)); do
    [ -e "$HARNESS_LINKS/com$n" ] || ln -sfn "$HARNESS_WORK/no-port" "$HARNESS_LINKS/com$n"
  done
}

# Makes the pristine prefix at $HARNESS_PRISTINE.
harness_create_prefix() {
  harness_block_free_ports
  export WINEPREFIX=$HARNESS_PRISTINE
  local log=$SUITE_ARTEFACTS/prefix
  mkdir -p "$WINEPREFIX" "$log"
  CASE_ARTEFACTS=$log harness_wine_start || return 1
  if ! env "${HARNESS_WINE_ENV[@]}" timeout -k 10 300 wineboot -i \
      >"$log/wineboot.out" 2>"$log/wineboot.err"; then
    harness_log "wineboot -i failed (logs in $log)"
    return 1
  fi
  local fonts=/usr/share/wine/fonts
  cp "$fonts"/tahoma*.ttf "$fonts"/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
  harness_prefix_settings_reg >"$log/settings.reg"
  if ! env "${HARNESS_WINE_ENV[@]}" timeout -k 10 120 wine regedit /S "$log/settings.reg" \
      >"$log/regedit.out" 2>"$log/regedit.err"; then
    harness_log "the prefix settings could not be imported (logs in $log)"
    return 1
  fi
  harness_wine_stop || return 1
  harness_clear_port_links
}

# ---- a case

# Makes the case's own prefix from the pristine one and its artefact folder.
harness_case_setup() {
  local name=$1
  export CASE_ARTEFACTS=$SUITE_ARTEFACTS/$name
  rm -rf "$CASE_ARTEFACTS"
  mkdir -p "$CASE_ARTEFACTS"
  export WINEPREFIX=$HARNESS_WORK/prefix-$name
  rm -rf "$WINEPREFIX"
  cp -a "$HARNESS_PRISTINE" "$WINEPREFIX"
}

harness_serve() {
  local scenario=$1
  harness_wine_stop
  harness_serve_stop
  rm -f "$HARNESS_LINKS"/com*
  local out=$CASE_ARTEFACTS/simserve.out
  "$BUILD_DIR/bin/simserve" --link-dir "$HARNESS_LINKS" "$scenario" \
    >"$out" 2>>"$CASE_ARTEFACTS/simserve.err" &
  HARNESS_SIMSERVE_PID=$!
  echo "$HARNESS_SIMSERVE_PID" >"$HARNESS_CASE_WORK/simserve.pid"
  # Its listing comes once every port is served and linked.
  local ports
  ports=$(tr ',' '\n' <<<"$scenario" | grep -c '^com[0-9]*=')
  if ! harness_wait_for 10 eval "[ \$(wc -l <'$out') -ge $ports ]"; then
    harness_log "simserve did not serve $scenario (see $CASE_ARTEFACTS/simserve.err)"
    harness_serve_stop
    return 1
  fi
  harness_block_free_ports
  harness_log "  serving $scenario:"
  sed 's/^/    /' "$out"
}

# The server removes its links when it ends; the ports it served are blocked again.
harness_serve_stop() {
  harness_end_pid "${HARNESS_SIMSERVE_PID:-}"
  HARNESS_SIMSERVE_PID=
  rm -f "${HARNESS_CASE_WORK:-/nonexistent}/simserve.pid"
  harness_block_free_ports
}

harness_wine_start() {
  harness_pid_alive "${HARNESS_WINESERVER_PID:-}" && return 0
  env "${HARNESS_WINE_ENV[@]}" wineserver -f -p3 >>"$CASE_ARTEFACTS/wineserver.log" 2>&1 &
  HARNESS_WINESERVER_PID=$!
  [ -n "${HARNESS_CASE_WORK:-}" ] && echo "$HARNESS_WINESERVER_PID" >"$HARNESS_CASE_WORK/wineserver.pid"
  return 0
}

harness_wine_stop() {
  harness_pid_alive "${HARNESS_WINESERVER_PID:-}" || return 0
  if ! env "${HARNESS_WINE_ENV[@]}" timeout 30 wineserver -w; then
    harness_log "  the wineserver did not exit within 30 s: killed"
    env "${HARNESS_WINE_ENV[@]}" wineserver -k
  fi
  harness_wait_for 10 eval "! kill -0 $HARNESS_WINESERVER_PID 2>/dev/null" ||
    kill -KILL "$HARNESS_WINESERVER_PID" 2>/dev/null
  wait "$HARNESS_WINESERVER_PID" 2>/dev/null
  HARNESS_WINESERVER_PID=
  rm -f "${HARNESS_CASE_WORK:-/nonexistent}/wineserver.pid"
  return 0
}

harness_run() {
  local name=$1 seconds=$2 status
  shift 2
  harness_wine_start
  env "${HARNESS_WINE_ENV[@]}" timeout -k 5 "$seconds" wine "$@" \
    >"$CASE_ARTEFACTS/$name.out" 2>"$CASE_ARTEFACTS/$name.err" </dev/null
  status=$?
  sed 's/\r$//' "$CASE_ARTEFACTS/$name.out" >"$CASE_ARTEFACTS/$name.txt"
  [ $status -eq 124 ] && harness_log "  $name: ended after ${seconds}s"
  return $status
}

harness_start() {
  local name=$1
  shift
  harness_wine_start
  env "${HARNESS_WINE_ENV[@]}" wine "$@" \
    >"$CASE_ARTEFACTS/$name.out" 2>"$CASE_ARTEFACTS/$name.err" </dev/null &
  HARNESS_STARTED_PID=$!
}

harness_wait_window() {
  local title=$1 seconds=$2
  harness_wait_for "$seconds" xdotool search --name "$title" 2>/dev/null | head -n 1
  [ "${PIPESTATUS[0]}" -eq 0 ]
}

harness_screenshot() {
  import -window root -display "$DISPLAY" "$CASE_ARTEFACTS/$1.png"
}

harness_reg_query() {
  local name=$1 key=$2
  if [ $# -ge 3 ]; then
    harness_run "$name" 60 reg query "$key" /v "$3"
  else
    harness_run "$name" 60 reg query "$key"
  fi
}

harness_reg_value() {
  local hive=$1
  # Through the environment: awk -v would take the backslashes of KEY as escapes.
  SECTION="[$2]" NAME="\"$3\"" awk '
    BEGIN { section = ENVIRON["SECTION"]; name = ENVIRON["NAME"] }
    index($0, "[") == 1 { inside = (substr($0, 1, length(section)) == section) &&
                                   (length($0) == length(section) ||
                                    substr($0, length(section) + 1, 1) == " ") ; next }
    inside && index($0, name "=") == 1 {
      data = substr($0, length(name) + 2)
      if (data ~ /^".*"$/) data = substr(data, 2, length(data) - 2)
      gsub(/\\\\/, "\\", data)
      print data; found = 1; exit }
    END { exit !found }' "$WINEPREFIX/$hive.reg"
}

HARNESS_CHECKS_FAILED=0
harness_check() {
  local description=$1
  shift
  if "$@"; then
    harness_log "  ok: $description"
  else
    harness_log "  FAILED: $description"
    HARNESS_CHECKS_FAILED=$((HARNESS_CHECKS_FAILED + 1))
  fi
}

harness_case_end() {
  harness_wine_stop
  harness_serve_stop
  [ "$HARNESS_CHECKS_FAILED" -eq 0 ]
  exit
}

# Stops what the case started, whichever way it ends.
harness_case_trap() {
  trap 'exit 143' TERM INT
  trap 'harness_wine_stop; harness_serve_stop' EXIT
}
