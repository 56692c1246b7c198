# The applet's run on the Windows 95 family (Wine made to report that version to the test
# program): the reader stack is looked for among the processes and as a device, the help page
# of that family, OK registers the readers' ports and the VxDs, and the restart question is
# answered No (Yes would end the test program with every other process that has a window).
. "$SOURCE_DIR/tests/e2e/wine/applet/applet_case.sh"

applet_install || exit 1
harness_serve "$APPLET_READERS" || exit 1
harness_wine_start
harness_run version 60 reg add 'HKCU\Software\Wine\AppDefaults\rdprobe_applet_test.exe' \
  /v Version /d win95 /f
applet_scenario windows95 180
harness_case_end
