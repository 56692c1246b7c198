# rdprobe.CPL as the control panel sees it: it loads by its file name, exports exactly the six
# undecorated names and imports only system libraries, answers the control-panel messages, and
# has its strings, icon and dialog templates in English.
. "$SOURCE_DIR/tests/e2e/wine/applet/applet_case.sh"

applet_install || exit 1
applet_dump=$CASE_ARTEFACTS/rdprobe.CPL.objdump
x86_64-w64-mingw32-objdump -p "$APPLET_BUILD/bin/rdprobe.CPL" >"$applet_dump"
applet_exports() {
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$applet_dump" | awk '/\[/ && NR > 1 {print $NF}' |
    sort | paste -sd' '
}
harness_check "exports exactly CPlApplet CleanUp DeviceDetection SetupDeviceDetection StartApp WriteConfig" \
  test "$(applet_exports)" = "CPlApplet CleanUp DeviceDetection SetupDeviceDetection StartApp WriteConfig"
applet_imports() { awk '/DLL Name:/ {print tolower($3)}' "$applet_dump" | sort | paste -sd' '; }
harness_check "imports only system libraries ($(applet_imports))" \
  test "$(applet_imports)" = "advapi32.dll kernel32.dll msvcrt.dll user32.dll"

applet_scenario protocol 60

# The module's entry writes one debug line per notification.
for applet_line in PROCESS_ATTACH THREAD_ATTACH THREAD_DETACH PROCESS_DETACH; do
  harness_check "the debug line DLL_${applet_line} on Rdprobe.cpl" \
    grep -q "DLL_${applet_line} on Rdprobe.cpl" "$CASE_ARTEFACTS/protocol.err"
done
harness_case_end
