# The Windows target builds from this tree: `cmake --preset win32` cross-builds rdprobe.CPL, the
# simulated card-terminal library and the test program with mingw-w64, warnings as errors. The
# other applet cases use what it built (their own call of applet_build finds it up to date).
. "$SOURCE_DIR/tests/e2e/wine/applet/applet_case.sh"

harness_check "the win32 preset builds" applet_build
for applet_file in rdprobe.CPL ctscrw95.dll rdprobe_applet_test.exe; do
  harness_check "it made bin/$applet_file" test -s "$APPLET_BUILD/bin/$applet_file"
done
harness_case_end
