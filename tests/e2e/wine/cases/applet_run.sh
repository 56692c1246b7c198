# The applet's run on Windows NT, as Wine reports itself, on two Oxlets served on COM1 and COM3:
# the welcome question, the result dialog (screenshot), its help page (screenshot), another
# port and speed, OK; then the driver service with its Parameters and event-log source, in the
# live registry and in the registry file the prefix keeps.
. "$SOURCE_DIR/tests/e2e/wine/applet/applet_case.sh"

applet_install || exit 1
harness_serve "$APPLET_READERS" || exit 1
applet_scenario run 180
harness_check "the result dialog's screenshot" applet_picture result
harness_check "the help page's screenshot" applet_picture help
harness_wine_stop
harness_check "system.reg keeps the service scrkv5t" \
  grep -qiF '[System\\CurrentControlSet\\Services\\scrkv5t\\Parameters]' "$WINEPREFIX/system.reg"
harness_check "system.reg keeps its event-log source" \
  grep -qiF '[System\\CurrentControlSet\\Services\\EventLog\\System\\scrkv5t]' "$WINEPREFIX/system.reg"
# The registry keeps strings in UTF-16: four characters are eight bytes, without a zero.
applet_parameters='System\\CurrentControlSet\\Services\\scrkv5t\\Parameters'
harness_check "system.reg: Device0 is COM1 in four characters" \
  test "$(harness_reg_value system "$applet_parameters" Device0)" = 'hex(1):43,00,4f,00,4d,00,31,00'
harness_check "system.reg: Device1 is COM3 in four characters" \
  test "$(harness_reg_value system "$applet_parameters" Device1)" = 'hex(1):43,00,4f,00,4d,00,33,00'
harness_case_end
