// Cards whose APDUs are answered over the vpcd protocol, through the whole driver stack as the
// oxlet3 program drives it: vsmartcard's real vicc (started by the card through scripts/run-vicc)
// behind T=1 and T=0, and the stub card awaited on a port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "fake_peer.h"
#include "program_run.h"

namespace {

using oxl::sim::vpcd::testing_support::FreePort;

ProgramRun Oxlet3(const std::string& arguments) {
    return RunProgram(std::string(OXLET3_PROGRAM) + " " + arguments);
}

std::string Exchange(const char* command, const std::string& response, const char* sw) {
    return std::string("{\"command\": \"") + command + "\", \"response\": \"" + response +
           "\", \"sw\": \"" + sw + "\"}";
}

bool ViccInstalled() {
    return access("/usr/bin/vicc", X_OK) == 0;
}

// The commands, and what vicc's ISO 7816-4 card answers: the master file is there and 2F00 is
// not; a transparent file 1001 of 16 bytes is created, selected and read (zeros); GET
// CHALLENGE gives 8 bytes, which differ each time.
constexpr const char* kCommands =
    "00A4000C023F00 00A4000C022F00 00E000000D620B800200108201018302100100 00A4000C021001 "
    "00B0000004 0084000008";

class ViccCard : public testing::TestWithParam<const char*> {};

TEST_P(ViccCard, AnswersComeBackThroughTheDriver) {
    if (!ViccInstalled()) GTEST_SKIP() << "vicc is not installed (Debian package vsmartcard-vpicc)";
    const std::string type = GetParam();
    ProgramRun run = Oxlet3(std::string("apdu ") + kCommands + " --json --port sim:" + type);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string protocol = type == "vicc-t0" ? "T=0" : "T=1";
    const std::string expected_head =
        "{\"protocol\": \"" + protocol + "\", \"exchanges\": [" +
        Exchange("00a4000c023f00", "", "9000") + ", " + Exchange("00a4000c022f00", "", "6a82") +
        ", " + Exchange("00e000000d620b800200108201018302100100", "", "9000") + ", " +
        Exchange("00a4000c021001", "", "9000") + ", " + Exchange("00b0000004", "00000000", "9000") +
        ", {\"command\": \"0084000008\", \"response\": \"";
    ASSERT_EQ(run.out.substr(0, expected_head.size()), expected_head) << run.out;
    const std::string challenge = run.out.substr(expected_head.size(), 16);
    EXPECT_EQ(challenge.find_first_not_of("0123456789abcdef"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(expected_head.size() + 16), "\", \"sw\": \"9000\"}]}\n");
    // vicc's own debugging lines may go to standard error; no failure of the link does.
    EXPECT_EQ(run.err.find("vpcd card"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Vpcd, ViccCard, testing::Values("vicc", "vicc-t0"), [](const auto& test) {
    return std::string(test.param) == "vicc" ? "T1" : "T0";
});

TEST(ViccCard, ResetShowsOurAtrWhileVsmartcardAnswersTheCommands) {
    if (!ViccInstalled()) GTEST_SKIP() << "vicc is not installed (Debian package vsmartcard-vpicc)";
    ProgramRun run = Oxlet3("reset --json --port sim:vicc");
    ASSERT_EQ(run.status, 0) << run.err;
    // Historical bytes 80 "OXL VICC"; BWI 5 for the round trip to the peer.
    EXPECT_NE(run.out.find("804f584c2056494343"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"BWI\":5"), std::string::npos) << run.out;
}

TEST(StubCard, AnswersEveryCommandWith9000OnTheAwaitedPort) {
    const std::uint16_t port = FreePort();
    ProgramRun stub{};
    std::thread peer([&stub, port] {
        stub =
            RunProgram(std::string(STUB_VICC_PROGRAM) + " -H 127.0.0.1 -P " + std::to_string(port));
    });
    ProgramRun run =
        Oxlet3("apdu 00A4000C023F00 00B0000004 --json --port sim:vicc-t0:" + std::to_string(port));
    peer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"protocol\": \"T=0\", \"exchanges\": [" +
                           Exchange("00a4000c023f00", "", "9000") + ", " +
                           Exchange("00b0000004", "", "9000") + "]}\n");
    // The stub leaves without a word when the card closes the connection.
    EXPECT_EQ(stub.status, 0) << stub.err;
    EXPECT_EQ(stub.err, "");
}

TEST(StubCard, TellsWhyItCannotConnectAndRefusesBadArguments) {
    struct Case {
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {"-P " + std::to_string(FreePort()) + " --wait 0", "stub_vicc: connecting to"},
        {"-P 0", "stub_vicc: --port takes 1 to 65535, not 0"},
        {"--frobnicate", "stub_vicc: unknown argument --frobnicate (see --help)"},
        {"-H", "stub_vicc: -H needs a value"},
    };
    for (const Case& c : cases) {
        ProgramRun run = RunProgram(std::string(STUB_VICC_PROGRAM) + " " + c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.arguments << ": " << run.err;
    }
}

TEST(VpcdCardTypes, BadPortsAreUnknownTypesAndTheHelpListsTheForms) {
    for (const char* type : {"vicc:", "vicc:0", "vicc:65536", "vicc:12ab", "vicc-t1"}) {
        ProgramRun run = Oxlet3(std::string("reset --port sim:") + type);
        EXPECT_EQ(run.status, 2) << type;
        EXPECT_EQ(run.err.rfind(std::string("oxlet3: unknown card type ") + type, 0), 0u)
            << run.err;
    }
    ProgramRun help = Oxlet3("--help");
    EXPECT_NE(help.out.find("vicc[:PORT], vicc-t0[:PORT]"), std::string::npos) << help.out;
}

}  // namespace
