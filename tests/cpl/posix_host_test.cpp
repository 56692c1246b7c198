/*
 * Tests the POSIX host services that replace platform calls. Covered are INI profiles in a
 * temporary directory, the choice of the Windows directory, backslash path translation, mapping of
 * library names to shared objects with library and symbol lookup, terminal prompts read from a
 * stream, and progress lines printed only on a terminal. PosixProfilesTest gives each test a fresh
 * mkdtemp directory and removes it afterwards. Paths are built with a backslash separator, the
 * form callers pass in.
 */
#include "platform/host/posix/posix_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "printable.h"

namespace platform::posix {
namespace {

namespace host = rdprobe::host;
namespace fs = std::filesystem;

class PosixProfilesTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/rdprobe-ini-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's
        // path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PlatformPath(const std::string& name) const { return dir_.string() + "\\" + name; }
    std::string Contents(const std::string& name) const {
        std::ifstream file(dir_ / name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path dir_;
    PosixProfiles profiles_;
};

TEST_F(PosixProfilesTest, ReadsFilesInTheDirectory) {
    // The file uses CRLF endings, mixed case and spaces around '='. Section and key match whatever
    // their case, and the value comes back trimmed. A missing key or missing file gives nullopt.
    std::ofstream(dir_ / "rdprobe.ini") << "[Parameters]\r\nNb_Com = 2\r\n";
    EXPECT_EQ(profiles_.Read(PlatformPath("rdprobe.ini"), "PARAMETERS", "nb_com"), "2");
    EXPECT_EQ(profiles_.Read(PlatformPath("rdprobe.ini"), "Parameters", "Speed"), std::nullopt);
    EXPECT_EQ(profiles_.Read(PlatformPath("missing.ini"), "Parameters", "Nb_Com"), std::nullopt);
}

TEST_F(PosixProfilesTest, WritesCreateChangeAndDelete) {
    const std::string path = PlatformPath("icchscr.ini");
    // A value adds or replaces a key, creating the file and section as needed. A nullopt value
    // deletes the key, matched ignoring case, and a nullopt key deletes the whole section. Output
    // uses LF with no spaces around '='.
    EXPECT_TRUE(profiles_.Write(path, "ICCMisc", "Timer", "1"));
    EXPECT_TRUE(profiles_.Write(path, "ICCItemName", "PPL1", "3,u,,-1,1,com1,9600"));
    EXPECT_TRUE(profiles_.Write(path, "ICCMisc", "Gone", "x"));
    EXPECT_TRUE(profiles_.Write(path, "iccmisc", "gone", std::nullopt));
    EXPECT_EQ(Contents("icchscr.ini"),
              "[ICCMisc]\nTimer=1\n[ICCItemName]\nPPL1=3,u,,-1,1,com1,9600\n");
    EXPECT_TRUE(profiles_.Write(path, "iccitemname", std::nullopt, std::nullopt));
    EXPECT_EQ(Contents("icchscr.ini"), "[ICCMisc]\nTimer=1\n");
    // A successful write leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(dir_ / "icchscr.ini.tmp"));
}

TEST_F(PosixProfilesTest, WriteIntoAMissingDirectoryFails) {
    // A missing subdirectory makes Write fail; it is not created.
    EXPECT_FALSE(profiles_.Write(dir_.string() + "\\no\\f.ini", "S", "k", "v"));
}

TEST(WindowsDirectoryTest, ChosenByOptionThenEnvironmentThenPerUserDefault) {
    setenv("RDPROBE_WINDIR", "/srv/win", 1);
    setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(ResolveWindowsDirectory("/opt/win"), "/opt/win");
    EXPECT_EQ(ResolveWindowsDirectory(nullptr), "/srv/win");
    unsetenv("RDPROBE_WINDIR");
    EXPECT_EQ(ResolveWindowsDirectory(""), "/home/u/.cfg/rdprobe");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ResolveWindowsDirectory(nullptr), "/home/u/.config/rdprobe");
    EXPECT_EQ(NativePath("/home/u\\rdprobe.ini"), "/home/u/rdprobe.ini");
}

TEST(LibraryFileNameTest, MapsPlatformNames) {
    // A bare name gets a lib prefix and .so suffix. A .DLL suffix is dropped and the name
    // lower-cased, while a path with a slash is kept as given.
    EXPECT_EQ(LibraryFileName("ctscrw95"), "libctscrw95.so");
    EXPECT_EQ(LibraryFileName("KERNEL32.DLL"), "libkernel32.so");
    EXPECT_EQ(LibraryFileName("/opt/lib/libx.so"), "/opt/lib/libx.so");
}

TEST(PosixLibrariesTest, UnknownLibraryAndSymbolReportTheirErrors) {
    PosixLibraries libraries;
    std::uint32_t error = 0;
    // FindLoaded only reports libraries already loaded, and a failed Load sets
    // kErrorModuleNotFound. The rest expects ctscrw95 to load and to export CT_init; once loaded,
    // FindLoaded returns the same handle.
    EXPECT_EQ(libraries.FindLoaded("no_such_library_here"), nullptr);
    EXPECT_EQ(libraries.Load("no_such_library_here", error), nullptr);
    EXPECT_EQ(error, host::kErrorModuleNotFound);
    host::LibraryHandle library = libraries.Load("ctscrw95", error);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(libraries.FindLoaded("ctscrw95"), library);
    EXPECT_NE(libraries.Symbol(library, "CT_init", error), nullptr);
    EXPECT_EQ(libraries.Symbol(library, "CT_missing", error), nullptr);
    EXPECT_EQ(error, host::kErrorProcedureNotFound);
    libraries.Release(library);
}

// One prompt: the buttons offered, the text typed on input, and the answer expected.
struct PromptCase {
    host::Buttons buttons;
    const char* input;
    host::Answer answer;
};

// Lets gtest print the case with control characters escaped, so the newlines in the input stay
// legible.
void PrintTo(const PromptCase& c, std::ostream* os) {
    *os << static_cast<int>(c.buttons) << " \"" << test_names::Printable(c.input) << '"';
}

class TerminalPromptsTest : public testing::TestWithParam<PromptCase> {};

TEST_P(TerminalPromptsTest, ReadsTheAnswer) {
    std::istringstream in(GetParam().input);
    std::ostringstream out;
    TerminalPrompts prompts(in, out);
    // An unrecognised line such as "maybe" is skipped and the next one read, ignoring case. On
    // empty input YesNo yields No, OkCancel yields Cancel, and Ok yields Ok.
    EXPECT_EQ(prompts.MessageBox(nullptr, "Really?", "Shut Down Windows", GetParam().buttons,
                                 host::Icon::Question),
              GetParam().answer);
    // rfind from position 0 checks only that the output starts with the header: icon in brackets,
    // caption, then text.
    EXPECT_EQ(out.str().rfind("[question] Shut Down Windows: Really?\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TerminalPromptsTest,
    testing::Values(PromptCase{host::Buttons::YesNo, "y\n", host::Answer::Yes},
                    PromptCase{host::Buttons::YesNo, "maybe\nNO\n", host::Answer::No},
                    PromptCase{host::Buttons::YesNo, "", host::Answer::No},
                    PromptCase{host::Buttons::OkCancel, "ok\n", host::Answer::Ok},
                    PromptCase{host::Buttons::OkCancel, "c\n", host::Answer::Cancel},
                    PromptCase{host::Buttons::OkCancel, "", host::Answer::Cancel},
                    PromptCase{host::Buttons::Ok, "", host::Answer::Ok}));

TEST(TerminalProgressWindowsTest, ShowsALineOnlyOnATerminal) {
    std::ostringstream out;
    // true marks the stream as a terminal. Creating the window writes a cleared line with caption
    // and text, and destroying it at the end of the scope clears the line again.
    TerminalProgressWindows interactive(out, true);
    {
        auto window = interactive.Create(
            host::ProgressWindowSpec{nullptr, "Rdprobe", "Testing COM1...", 0, 0, 0, 0, true});
        ASSERT_NE(window, nullptr);
    }
    EXPECT_EQ(out.str(), "\r\033[KRdprobe: Testing COM1...\r\033[K");

    std::ostringstream quiet;
    TerminalProgressWindows batch(quiet, false);
    // On a non-terminal nothing is written, not even by SetTitle.
    batch.Create(host::ProgressWindowSpec{})->SetTitle("t");
    EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace platform::posix
