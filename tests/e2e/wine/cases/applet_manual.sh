# The applet's run on Windows NT 4 (Wine made to report that version to the test program): the
# result dialog's OK installs the Oxlets of COM1 and COM3, then the manual configuration
# (screenshot) opens showing them and adds an Oxlet3 on COM2; its services are checked.
. "$SOURCE_DIR/tests/e2e/wine/applet/applet_case.sh"

applet_install || exit 1
harness_serve "$APPLET_READERS" || exit 1
harness_wine_start
harness_run version 60 reg add 'HKCU\Software\Wine\AppDefaults\rdprobe_applet_test.exe' \
  /v Version /d nt40 /f
applet_scenario manual 180
harness_check "the manual configuration's screenshot" applet_picture manual
harness_case_end
