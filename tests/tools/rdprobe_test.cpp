// The rdprobe program as scripts use it: detection on simulated readers, the item
// configuration file, the registry export, and its messages and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program_run.h"

namespace {

ProgramRun Rdprobe(const std::string& arguments) {
    // RDPROBE_WINDIR= empties that variable for this one command, in shell syntax, so only
    // --windir or the program's own fallback picks the Windows directory.
    return RunProgram("RDPROBE_WINDIR= " + std::string(RDPROBE_PROGRAM) + " " + arguments);
}

std::string Slurp(const std::filesystem::path& path) {
    // Read in binary so \r\n line ends reach the comparison unchanged; a file that cannot be
    // opened yields an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A private copy of the example Windows directory, removed with its state folder.
class RdprobeProgramTest : public ::testing::Test {
  protected:
    // Each test gets its own mkdtemp directory holding windows/ with a copy of the example
    // rdprobe.ini. The program keeps its state in windows.state next to windows/, so removing
    // base_ in TearDown removes both.
    void SetUp() override {
        char pattern[] = "/tmp/rdprobe-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        windir_ = base_ / "windows";
        std::filesystem::create_directory(windir_);
        std::filesystem::copy_file(
            std::filesystem::path(SOURCE_DIR) / "examples/windows/rdprobe.ini",
            windir_ / "rdprobe.ini");
    }
    void TearDown() override { std::filesystem::remove_all(base_); }
    // A prefix for the command line; every call that needs the private directory starts with it.
    std::string Windir() const { return "--windir " + windir_.string(); }

    std::filesystem::path base_;
    std::filesystem::path windir_;
};

TEST_F(RdprobeProgramTest, DemoDetectionFindsTheSimulatedReadersAndTheTerminal) {
    // The first record is compared exactly up to its first item: COM1 at 9600 with an Oxlet on
    // scrkv5t.sys. The tab in the description appears escaped as \t.
    const ProgramRun run = Rdprobe(Windir() + " --sim demo detect --json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"records\": [{\"port\": 1, \"speed\": 9600, \"readerKind\": "
                            "\"OXLET\", \"driverName\": \"scrkv5t.sys\", \"terminalInfo\": \"\", "
                            "\"items\": [{\"name\": \"Orvi Oxlet 0\", \"kind\": 1, \"modeLetter\": "
                            "\"u\", \"libraryName\": \"oxletct\", \"codeConfig\": 1, \"address\": "
                            "\"0\", \"portText\": \"com1\", \"ownerName\": \"\", \"description\": "
                            "\"Card\\t\\tSlot 1\"}",
                            0),
              0u)
        << run.out;
    // Later records are only searched for: ZQM on port 2, OXLET_PPL at 19200 on port 3, a record
    // whose items are null, and the card terminal with its info string.
    EXPECT_NE(run.out.find("\"port\": 2, \"speed\": 9600, \"readerKind\": \"ZQM\""),
              std::string::npos);
    EXPECT_NE(run.out.find("\"port\": 3, \"speed\": 19200, \"readerKind\": \"OXLET_PPL\""),
              std::string::npos);
    EXPECT_NE(run.out.find("\"items\": null"), std::string::npos);
    EXPECT_NE(run.out.find("\"readerKind\": \"VANTOR_II\", \"driverName\": \"vantor.sys\", "
                           "\"terminalInfo\": \"VT2-01 F2.10\""),
              std::string::npos);
    EXPECT_EQ(run.out.back(), '\n');
}

TEST_F(RdprobeProgramTest, ASimulatedDetectionWithoutAWindowsDirectoryReadsTheExampleOne) {
    // Without --windir and with the variable emptied, the demo detection still succeeds by reading
    // the example rdprobe.ini.
    const ProgramRun run = Rdprobe("--sim demo detect");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("COM1: OXLET at 9600 baud", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("card terminal: VANTOR_II"), std::string::npos);
}

TEST_F(RdprobeProgramTest, AListedScenarioAttachesExactlyWhatItNames) {
    // A listed scenario attaches only the ports it names. framed:22@19200 shows as an OXLET at
    // 19200 on COM2; COM1, COM4 and the terminal are unnamed and show as nothing detected, just
    // like com3=none.
    const ProgramRun run = Rdprobe(Windir() + " --sim 'com2=framed:22@19200,com3=none' detect");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "COM1: nothing detected\nCOM2: OXLET at 19200 baud, driver scrkv5t.sys\n"
              "  Orvi Oxlet 0 (card, com2 address 0)\n  ICCP1 (card presence, of Orvi Oxlet 0)\n"
              "COM3: nothing detected\nCOM4: nothing detected\ncard terminal: nothing detected\n");
}

TEST_F(RdprobeProgramTest, WriteConfigWritesTheFileAndKeepsTheOldOne) {
    // An existing icchscr.ini must survive as icchscr.old byte for byte. The new file keeps the
    // Timer=0 line and adds the elapse lines and one item line per detected item.
    std::ofstream(windir_ / "icchscr.ini") << "[ICCMisc]\nTimer=0\n";
    const ProgramRun run = Rdprobe(Windir() + " --sim demo write-config icchscr.ini");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Slurp(windir_ / "icchscr.old"), "[ICCMisc]\nTimer=0\n");
    const std::string written = Slurp(windir_ / "icchscr.ini");
    EXPECT_NE(written.find("Timer=0\nTElapse=1000\nPCElapse=1000\n"), std::string::npos);
    EXPECT_NE(written.find("Orvi Oxlet 4=1,u,vantorct,4,,com0,9600\n"), std::string::npos);
    EXPECT_NE(written.find("PPL3=3,u,oxletppl,2,W,com3,19200\n"), std::string::npos);
}

TEST_F(RdprobeProgramTest, TheRegistryKeptForTheWindowsDirectoryExportsAsRegedit4) {
    std::filesystem::create_directory(base_ / "windows.state");
    // A state file by hand: a header line, a K line with the key name in hex and a V line with a
    // value name and its bytes in hex. The stored bytes 434f4d31 come out again as
    // hex(1):43,4f,4d,31 under that key.
    std::ofstream(base_ / "windows.state" / "registry")
        << "rdprobe-registry 1\nK 53595354454d\nV 1 44657669636530 434f4d31\n";
    const ProgramRun run = Rdprobe(Windir() + " registry export");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n"
              "\"Device0\"=hex(1):43,4f,4d,31\r\n");
    // Export to a named file must write the same bytes, CRLF line ends included, that it prints to
    // stdout.
    const ProgramRun toFile =
        Rdprobe(Windir() + " registry export " + (base_ / "out.reg").string());
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(Slurp(base_ / "out.reg"), run.out);

    // A state file that cannot be parsed makes the export fail with exit 1 and one stderr line
    // naming the file.
    std::ofstream(base_ / "windows.state" / "registry") << "garbage\n";
    const ProgramRun broken = Rdprobe(Windir() + " registry export");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "rdprobe: cannot read the registry file " +
                              (base_ / "windows.state" / "registry").string() + "\n");
}

// Every case is a usage error, exit 2, with one stderr line ending in the help pointer and nothing
// on stdout. The quote inside the single-quoted --sim value reaches the program, which reports the
// quote as unbalanced.
TEST_F(RdprobeProgramTest, UsageErrorsExitNonZeroWithOneLine) {
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"--yes --answer ok", 2,
         "rdprobe: --yes and --answer exclude each other (see rdprobe --help)\n"},
        {"--platform nt3", 2, "rdprobe: unknown platform nt3 (see rdprobe --help)\n"},
        {"--yes detect", 2,
         "rdprobe: --platform, --yes and --answer belong to the run without a command (see "
         "rdprobe --help)\n"},
        {"probe", 2, "rdprobe: unknown command probe (see rdprobe --help)\n"},
        {"--sim", 2, "rdprobe: --sim needs a value (see rdprobe --help)\n"},
        {"--sim com1=framed:0@9600 detect", 2,
         "rdprobe: malformed scenario entry 'com1=framed:0@9600' (see rdprobe --help)\n"},
        {"--sim nowhere detect", 2,
         "rdprobe: unknown scenario or malformed entry 'nowhere' (see rdprobe --help)\n"},
        {"--sim 'terminal=\"a' detect", 2,
         "rdprobe: unbalanced quote in the scenario (see rdprobe --help)\n"},
        {"write-config", 2, "rdprobe: write-config needs one FILE (see rdprobe --help)\n"},
        {"write-config ../x.ini", 2,
         "rdprobe: FILE must be a bare file name in the Windows directory (see rdprobe --help)\n"},
        {"registry import", 2,
         "rdprobe: registry needs the subcommand export (see rdprobe --help)\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Rdprobe(Windir() + " " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_EQ(run.err, c.message) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
}

// The applet's run with scripted answers: what it writes on each platform and how a list that
// does not fit the run, a declined welcome or a missing rdprobe.ini end it.
TEST_F(RdprobeProgramTest, TheRunWritesWhatThePlatformWouldAndRefusesAnswersThatDoNotFit) {
    // A case with an empty exported field checks only the status and stderr; the other cases also
    // check the later registry export for that text.
    const std::string services = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\";
    const struct {
        std::string arguments;
        int status;
        std::string err;
        std::string exported;  // in the registry export afterwards; empty: nothing checked
    } cases[] = {
        {"--answer ok,ok", 0, "",
         services + "scrkv5t\\Parameters]\r\n\"Device0\"=hex(1):43,4f,4d,31"},
        {"--platform 9x --answer ok,port=com3,ok,n", 0, "", services + "VxD\\scrkv5t]"},
        {"--platform nt4 --yes", 0, "", services + "scrkv5t]"},
        {"--answer cancel", 1,
         "rdprobe: the run ended before the detection (welcome declined, or the restart it "
         "needed first refused)\n",
         ""},
        {"--answer ok", 1, "rdprobe: --answer: the answers ran out in dialog Rdprobe\n", ""},
        {"--answer ok,ok,n", 1, "rdprobe: --answer: answers left over from n\n", ""},
        {"--answer ok,port=com9", 1, "rdprobe: --answer: the list port has no entry com9\n", ""},
        {"--answer ok,cancel,y", 1, "rdprobe: --answer: answers left over from y\n", ""},
    };
    for (const auto& c : cases) {
        // Each case starts without a state folder, so no registry written by an earlier case can
        // satisfy a later one.
        std::filesystem::remove_all(base_ / "windows.state");
        // An answer list must match the dialogs exactly. Too few ends in the dialog that ran out,
        // surplus names the first unused answer, and a list value with no entry names both; each
        // of these exits 1.
        const ProgramRun run = Rdprobe(Windir() + " --sim demo " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
        EXPECT_EQ(run.err, c.err) << c.arguments;
        if (c.exported.empty()) continue;
        // A run that writes the registry must have reached the detection of COM1.
        EXPECT_NE(run.out.find("Rdprobe: Testing COM1..."), std::string::npos) << c.arguments;
        const ProgramRun exported = Rdprobe(Windir() + " registry export");
        EXPECT_NE(exported.out.find(c.exported), std::string::npos) << c.arguments << "\n"
                                                                    << exported.out;
    }
    // Without rdprobe.ini the run exits 1 with one stderr line, and the applet's own message still
    // appears on stdout.
    std::filesystem::remove(windir_ / "rdprobe.ini");
    const ProgramRun missing = Rdprobe(Windir() + " --sim demo --yes");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "rdprobe: cannot find rdprobe.ini in " + windir_.string() + "\n");
    EXPECT_NE(missing.out.find("Cannot find \"Rdprobe.ini\" file  in Windows directory."),
              std::string::npos);
}

TEST_F(RdprobeProgramTest, HelpListsTheScenariosAndVersionIsOneLine) {
    const ProgramRun help = Rdprobe("--help");
    EXPECT_EQ(help.status, 0);
    // Help must list the demo scenario; the version line is compared in full.
    EXPECT_NE(help.out.find("  demo   an Oxlet on COM1"), std::string::npos);
    const ProgramRun version = Rdprobe("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "rdprobe 0.1.0\n");
}

}  // namespace
