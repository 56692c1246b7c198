/*
 * Checks how RdprobeIni reads rdprobe.ini through the in-memory profile store and RdprobeIniPath.
 * Each test writes the file text with File or SetFile, builds a reader with Ini and compares its
 * getters with the values expected. The cases cover a missing file, a Windows directory too long
 * to form the path, section and key names in any case, values cut to fixed lengths, and integers
 * parsed as the profile functions parse them.
 */
#include "cpl/detect/rdprobe_ini.h"

#include <gtest/gtest.h>

#include "platform/host/memory/memory_host.h"

namespace rdprobe {
namespace {

class RdprobeIniTest : public testing::Test {
  protected:
    RdprobeIni Ini() { return RdprobeIni(mem_.profiles, RdprobeIniPath(mem_.windowsDirectory)); }
    // Writes under the path the default directory gives; a test that changes windowsDirectory must
    // write its own path, as the too-long test does.
    void File(const std::string& text) { mem_.profiles.SetFile("C:\\WINDOWS\\rdprobe.ini", text); }

    platform::memory::MemoryHost mem_;
};

TEST_F(RdprobeIniTest, PathIsInTheWindowsDirectory) {
    EXPECT_EQ(RdprobeIniPath(mem_.windowsDirectory), "C:\\WINDOWS\\rdprobe.ini");
}

TEST_F(RdprobeIniTest, MissingFileGivesEveryDefault) {
    const RdprobeIni ini = Ini();
    EXPECT_EQ(ini.NbCom(), 4);
    EXPECT_EQ(ini.SpeedList(), "9600");
    EXPECT_EQ(ini.DeviceList(), "");
    EXPECT_EQ(ini.CodeDevice("ZQM"), 0);
    EXPECT_EQ(ini.CodeConfig("ZQM"), -1);
    EXPECT_EQ(ini.DriverName("ZQM"), "");
    EXPECT_EQ(ini.AddressList("ZQM"), "");
    EXPECT_EQ(ini.AddressEntry("ZQM", "0"), "");
    EXPECT_EQ(ini.LibraryName("ZQM"), "");
}

TEST_F(RdprobeIniTest, DirectoryTooLongForItsBufferGivesDefaults) {
    // Adding \rdprobe.ini would make the path 266 characters, so RdprobeIniPath gives an empty
    // path and the Nb_Com=2 written below is never read.
    mem_.windowsDirectory.path = "C:\\" + std::string(251, 'w');  // 254 characters
    mem_.profiles.SetFile(mem_.windowsDirectory.path + "\\rdprobe.ini", "[Parameters]\nNb_Com=2\n");
    EXPECT_EQ(RdprobeIniPath(mem_.windowsDirectory), "");
    EXPECT_EQ(Ini().NbCom(), 4);
    EXPECT_EQ(Ini().SpeedList(), "9600");
}

TEST_F(RdprobeIniTest, NamesMatchWithoutRegardToCase) {
    File(
        "[parameters]\nNB_COM = 2\nspeed= 9600, 19200 \nDEVICE=Oxl,Kv5\n"
        "[oxl]\ncodedevice=-112\nDriverNAME=scrkv5t.sys\naddress=0,W\nADDRESS0=card,Slot 1\n"
        "libraryname=\"oxllib\"\ncodeconfig=7\nname=Oxlet\nSPEED=9600,19200\n");
    const RdprobeIni ini = Ini();
    EXPECT_EQ(ini.NbCom(), 2);
    // Spaces around a value are dropped, but those inside it stay.
    EXPECT_EQ(ini.SpeedList(), "9600, 19200");
    EXPECT_EQ(ini.DeviceList(), "Oxl,Kv5");
    EXPECT_EQ(ini.CodeDevice("OXL"), -112);
    EXPECT_EQ(ini.DriverName("Oxl"), "scrkv5t.sys");
    EXPECT_EQ(ini.AddressList("Oxl"), "0,W");
    EXPECT_EQ(ini.AddressEntry("Oxl", "0"), "card,Slot 1");
    // The double quotes around oxllib are removed.
    EXPECT_EQ(ini.LibraryName("Oxl"), "oxllib");
    EXPECT_EQ(ini.CodeConfig("Oxl"), 7);
    EXPECT_EQ(ini.KindName("Oxl"), "Oxlet");
    EXPECT_EQ(ini.KindSpeedList("Oxl"), "9600,19200");
    EXPECT_EQ(ini.CodeDevice("Kv5"), 0);  // named but without a section
}

TEST_F(RdprobeIniTest, ValuesAreCutToTheirBuffers) {
    File("[Parameters]\nSpeed=" + std::string(300, '9') + "\nDevice=" + std::string(300, 'd') +
         "\n[K]\nAddress=" + std::string(1200, 'a') + "\nDriverName=" + std::string(30, 'n') +
         "\nLibraryName=" + std::string(20, 'l') + "\n");
    const RdprobeIni ini = Ini();
    // The 300-character Speed and Device values keep 255 characters, the 1200-character Address
    // keeps 998, DriverName keeps 19 of 30 and LibraryName keeps 14 of 20.
    EXPECT_EQ(ini.SpeedList(), std::string(255, '9'));
    EXPECT_EQ(ini.DeviceList(), std::string(255, 'd'));
    EXPECT_EQ(ini.AddressList("K"), std::string(998, 'a'));
    EXPECT_EQ(ini.DriverName("K"), std::string(19, 'n'));
    EXPECT_EQ(ini.LibraryName("K"), std::string(14, 'l'));
}

TEST_F(RdprobeIniTest, NumbersReadAsTheProfileFunctionsReadThem) {
    File("[Parameters]\nNb_Com=\n[A]\nCodeDevice=22abc\nCodeConfig=abc\n[B]\nCodeDevice= +23\n");
    const RdprobeIni ini = Ini();
    EXPECT_EQ(ini.NbCom(), 4);           // empty: the default
    EXPECT_EQ(ini.CodeDevice("A"), 22);  // digits up to the first other character
    EXPECT_EQ(ini.CodeConfig("A"), 0);   // no digits
    EXPECT_EQ(ini.CodeDevice("B"), 23);
}

}  // namespace
}  // namespace rdprobe
