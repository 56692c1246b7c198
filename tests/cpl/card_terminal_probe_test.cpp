/*
 * Tests ProbeCardTerminal two ways: against the simulated terminal library loaded through
 * PosixLibraries and driven by its CtSimConfigure setter, and against MemoryLibraries holding
 * minimal CT_init, CT_close and CT_data functions to check binding and release. The configuration
 * text gives the bytes of two objects as hex TLV fields, plus failure settings such as the init
 * result, failing reads or select, an overstated response length and the close result. Each probe
 * writes found_ and identification_, and its diagnostics go to MemoryDebugOutput.
 */
#include "cpl/detect/card_terminal_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpl/detect/ct_api.h"
#include "platform/host/memory/memory_host.h"
#include "platform/host/posix/posix_libraries.h"

namespace rdprobe {
namespace {

using platform::memory::MemoryDebugOutput;
using platform::memory::MemoryLibraries;

// Turns raw bytes into upper-case hex pairs each followed by a space, so "\x01\xAB" gives "01 AB
// "; the 4-byte buffer fits two digits, the space and the terminator.
std::string Hex(const std::string& bytes) {
    std::string hex;
    char pair[4];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", c);
        hex += pair;
    }
    return hex;
}

// One TLV field in configuration hex, with the long length form above 127 bytes.
std::string Field(unsigned tag, const std::string& value) {
    std::string raw(1, static_cast<char>(tag));
    // Lengths of 128 and more take the 0x81 marker before the one length byte, so 130 bytes give
    // 81 82.
    if (value.size() > 127) raw += '\x81';
    raw += static_cast<char>(value.size());
    return Hex(raw + value);
}

// The simulated terminal library, bound as the probe binds it, configured through its setter.
class CardTerminalProbeTest : public testing::Test {
  protected:
    // Binds the library the way the probe does; a failed ASSERT ends SetUp early and leaves
    // configure_ null, which TearDown checks.
    void SetUp() override {
        std::uint32_t error = 0;
        library_ = libraries_.Load(kCardTerminalLibrary, error);
        ASSERT_NE(library_, nullptr) << "libctscrw95.so not found";
        configure_ = reinterpret_cast<int (*)(const char*)>(
            libraries_.Symbol(library_, "CtSimConfigure", error));
        ASSERT_NE(configure_, nullptr);
    }
    // Hands the setter null before releasing the handle SetUp took; each step is skipped if SetUp
    // stopped before it.
    void TearDown() override {
        if (configure_ != nullptr) configure_(nullptr);
        if (library_ != nullptr) libraries_.Release(library_);
    }

    // The setter returns 1 when it accepts the text; the text is printed on failure.
    void Configure(const std::string& text) { ASSERT_EQ(configure_(text.c_str()), 1) << text; }

    void Probe() { ProbeCardTerminal(libraries_, debug_, found_, identification_); }

    platform::posix::PosixLibraries libraries_;
    host::LibraryHandle library_ = nullptr;
    int (*configure_)(const char*) = nullptr;
    MemoryDebugOutput debug_;
    // Non-zero and non-empty starting values, so a probe that left its outputs untouched would
    // fail the checks.
    std::uint16_t found_ = 9;
    std::string identification_ = "stale";
};

// Object FF10's 40-character tag-1 text is cut to its first 32 characters, then a space, F and
// object 0020's tag-15 text follow: 32 + 1 + 1 + 3 = 37.
TEST_F(CardTerminalProbeTest, BuildsTextFromBothObjects) {
    Configure("object.FF10 = " + Field(1, "0123456789012345678901234567890123456789") +
              "\nobject.0020 = " + Field(15, "2.1"));
    Probe();
    EXPECT_EQ(found_, 1);
    EXPECT_EQ(identification_, "01234567890123456789012345678901 F2.1");
    EXPECT_EQ(identification_.size(), 37u);
    EXPECT_EQ(debug_.written, "");
}

// A negative init result means no terminal, and both outputs are cleared rather than left at 9 and
// "stale".
TEST_F(CardTerminalProbeTest, InitFailureMeansNoTerminal) {
    Configure("init = -8");
    Probe();
    EXPECT_EQ(found_, 0);
    EXPECT_EQ(identification_, "");
}

// With both reads failing the terminal still counts as found and the text stays empty.
TEST_F(CardTerminalProbeTest, FailedReadsStillCountAsATerminal) {
    Configure("fail = read1, read2");
    Probe();
    EXPECT_EQ(found_, 1);
    EXPECT_EQ(identification_, "");
    // The diagnostic carries the select's result, which succeeded.
    EXPECT_EQ(debug_.written, "Error CT_data1 0 \nError CT_data1 0 \n");
}

// Only the first select fails, so the first part is empty and the text starts with the separator:
// " F9".
TEST_F(CardTerminalProbeTest, FailedSelectReportsItsResult) {
    Configure("fail = select1\nobject.0020 = " + Field(15, "9"));
    Probe();
    EXPECT_EQ(identification_, " F9");
    EXPECT_EQ(debug_.written, "Error CT_data1 -1 \n");
}

// Two fields come before tag 1: one starting 1F 22 01 with one value byte, and a 130-byte one in
// the 81 length form; the probe must step over both to reach ID.
TEST_F(CardTerminalProbeTest, SearchesPastOtherFields) {
    Configure("object.FF10 = " + Hex(std::string("\x1F\x22\x01", 3) + "x") +
              Field(0x05, std::string(130, 'y')) + Field(1, "ID") +
              "\nobject.0020 = " + Field(15, "V"));
    Probe();
    EXPECT_EQ(identification_, "ID FV");
}

// Field 05 claims 9 bytes but only 5 follow it, so the FF10 walk fails before ID; a 101-byte
// tag-15 value is refused too, while the next test shows 100 bytes kept.
TEST_F(CardTerminalProbeTest, MalformedOrLongFieldsAreMissingTags) {
    Configure("object.FF10 = 05 09 41 " + Field(1, "ID") +
              "\nobject.0020 = " + Field(15, std::string(101, 'v')));
    Probe();
    EXPECT_EQ(found_, 1);
    EXPECT_EQ(identification_, "");
    EXPECT_EQ(debug_.written, "Tag Missing 0 \nTag Missing 0 \n");
}

TEST_F(CardTerminalProbeTest, TextStopsAtAZeroByte) {
    // The zero byte ends the copied text, so "AB\0CD" gives AB, and the 100-byte version text is
    // kept whole.
    Configure("object.FF10 = " + Field(1, std::string("AB\0CD", 5)) +
              "\nobject.0020 = " + Field(15, std::string(100, 'v')));
    Probe();
    EXPECT_EQ(identification_, "AB F" + std::string(100, 'v'));
}

TEST_F(CardTerminalProbeTest, OverstatedResponseLengthIsNotTrusted) {
    // The library claims far more response bytes than the 256 it was given room for.
    Configure("overstate = 4000\nobject.FF10 = " + Field(1, "ID"));
    // The probe bounds its read by its own buffer, so the tag-1 field is still found.
    Probe();
    EXPECT_EQ(found_, 1);
    EXPECT_EQ(identification_, "ID");
}

// Object 0020 is not configured, so its missing tag is logged first, then the close result 5.
TEST_F(CardTerminalProbeTest, CloseFailureIsReported) {
    Configure("close = 5\nobject.FF10 = " + Field(1, "ID"));
    Probe();
    EXPECT_EQ(identification_, "ID");
    EXPECT_EQ(debug_.written, "Tag Missing 0 \nError CT_close 5\n");
}

// Minimal C-linkage terminal functions: init and close return 0 and data returns -1, enough for
// the probe to bind them and count a terminal.
extern "C" std::int8_t OpensTerminal(std::uint16_t, std::uint16_t) {
    return 0;
}
extern "C" std::int8_t ClosesTerminal(std::uint16_t) {
    return 0;
}
extern "C" std::int8_t RefusesData(std::uint16_t, std::uint8_t*, std::uint8_t*, std::uint16_t,
                                   std::uint8_t*, std::uint16_t*, std::uint8_t*) {
    return -1;
}

// Maps the three names the probe looks up to those functions, ready to add to MemoryLibraries.
MemoryLibraries::Symbols TerminalSymbols() {
    return {{"CT_init", reinterpret_cast<void*>(&OpensTerminal)},
            {"CT_close", reinterpret_cast<void*>(&ClosesTerminal)},
            {"CT_data", reinterpret_cast<void*>(&RefusesData)}};
}

// MemoryLibraries lets each test control whether the library exists, which symbols it has and how
// many references it holds.
class CardTerminalBindingTest : public testing::Test {
  protected:
    void Probe() { ProbeCardTerminal(libraries_, debug_, found_, identification_); }

    MemoryLibraries libraries_;
    MemoryDebugOutput debug_;
    std::uint16_t found_ = 9;
    std::string identification_ = "stale";
};

// Nothing is added, so loading fails and the load error with its code is logged.
TEST_F(CardTerminalBindingTest, MissingLibraryMeansNoTerminal) {
    Probe();
    EXPECT_EQ(found_, 0);
    EXPECT_EQ(identification_, "");
    EXPECT_EQ(debug_.written, "Error Load library 126\n");
}

// After CT_data cannot be found, the probe must release the load it made, leaving no reference.
TEST_F(CardTerminalBindingTest, MissingFunctionReleasesWhatTheProbeLoaded) {
    MemoryLibraries::Symbols symbols = TerminalSymbols();
    symbols.erase("CT_data");
    libraries_.Add("CTSCRW95", symbols);
    Probe();
    EXPECT_EQ(found_, 0);
    EXPECT_EQ(debug_.written, "Error GetProcAddress 127\n");
    EXPECT_EQ(libraries_.References("ctscrw95"), 0);
}

// Added with one reference already held; whether binding fails for lack of CT_init or the probe
// succeeds, the count stays at 1.
TEST_F(CardTerminalBindingTest, LibraryLoadedByOthersIsNeverReleased) {
    MemoryLibraries::Symbols symbols = TerminalSymbols();
    symbols.erase("CT_init");
    libraries_.Add("ctscrw95", symbols, 1);
    Probe();
    EXPECT_EQ(libraries_.References("ctscrw95"), 1);

    // The second Add gives the library all three functions, again with one reference held
    // elsewhere.
    libraries_.Add("ctscrw95", TerminalSymbols(), 1);
    Probe();
    EXPECT_EQ(found_, 1);
    EXPECT_EQ(libraries_.References("ctscrw95"), 1);
}

// Added with no outside reference, so the probe's load is its own and must be released back to 0.
TEST_F(CardTerminalBindingTest, LibraryLoadedForTheProbeIsReleasedAfterIt) {
    libraries_.Add("ctscrw95", TerminalSymbols());
    Probe();
    EXPECT_EQ(found_, 1);
    EXPECT_EQ(libraries_.References("ctscrw95"), 0);
}

}  // namespace
}  // namespace rdprobe
