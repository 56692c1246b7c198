# The exports another program calls: DeviceDetection on the served readers, WriteConfig of the
# item configuration file and its backup in the Windows directory, CleanUp.
. "$SOURCE_DIR/tests/e2e/wine/applet/applet_case.sh"

applet_install || exit 1
harness_serve "$APPLET_READERS" || exit 1
applet_scenario writeconfig 120
harness_wine_stop
harness_check "icchscr.ini is in the Windows directory" \
  grep -q '^\[ICCItemName\]' "$WINEPREFIX/drive_c/windows/icchscr.ini"
harness_check "icchscr.old is in the Windows directory" \
  test -s "$WINEPREFIX/drive_c/windows/icchscr.old"
harness_case_end
