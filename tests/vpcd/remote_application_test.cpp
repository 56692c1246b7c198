// The remote card application against a fake vpcd peer in the test's process: commands and
// answers as they travel, controls for resets and power, a T=0 card in front of it, and each way
// the peer can fail, which must end in 6F00 and one line saying why, never in a hang.
#include "vpcd/remote_application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card.h"
#include "card/card_types.h"
#include "fake_peer.h"

namespace oxl::sim::vpcd {
namespace {

using testing_support::Bytes;
using testing_support::FakePeer;
using testing_support::Framed;
using testing_support::FreePort;
using Reply = FakePeer::Reply;

// Options for a card that waits on `port` for a peer started elsewhere; failures are kept.
RemoteOptions Listening(std::uint16_t port, std::vector<std::string>* reports) {
    RemoteOptions options;
    options.port = port;
    options.connect_timeout = Milliseconds{10'000};
    options.answer_timeout = Milliseconds{300};
    options.report = [reports](const std::string& line) { reports->push_back(line); };
    return options;
}

CommandApdu Command(const Bytes& bytes) {
    return *ParseCommandApdu(bytes);
}

TEST(RemoteApplication, CommandsTravelEncodedAndAnswersComeBackWhole) {
    const std::uint16_t port = FreePort();
    FakePeer peer(port, FakePeer::Replying({0xCA, 0xFE, 0x62, 0x82}));
    std::vector<std::string> reports;
    {
        RemoteApplication app(Listening(port, &reports));
        ASSERT_TRUE(app.Connected());
        const ResponseApdu answer = app.Process(Command({0x00, 0xB0, 0x00, 0x00, 0x00}));
        EXPECT_EQ(answer.data, (Bytes{0xCA, 0xFE}));
        EXPECT_EQ(answer.sw, 0x6282);
        app.Process(Command({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}));
    }
    EXPECT_EQ(peer.Received(), (std::vector<Bytes>{{0x00, 0xB0, 0x00, 0x00, 0x00},
                                                   {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}}));
    EXPECT_TRUE(reports.empty());
}

TEST(RemoteApplication, ResetsAndPowerOffBecomeUnansweredControls) {
    const std::uint16_t port = FreePort();
    FakePeer peer(port, FakePeer::Replying({0x90, 0x00}));
    std::vector<std::string> reports;
    {
        RemoteApplication app(Listening(port, &reports));
        app.OnReset(ResetKind::Cold);
        app.OnReset(ResetKind::Warm);
        app.OnReset(ResetKind::Cold);  // with power: a power cycle
        app.OnPowerOff();
        app.OnReset(ResetKind::Cold);
        // A command after the controls shows they were taken without an answer.
        EXPECT_EQ(app.Process(Command({0x00, 0x84, 0x00, 0x00, 0x08})).sw, 0x9000);
    }
    EXPECT_EQ(peer.Received(),
              (std::vector<Bytes>{
                  {0x01}, {0x02}, {0x00}, {0x01}, {0x00}, {0x01}, {0x00, 0x84, 0x00, 0x00, 0x08}}));
    EXPECT_TRUE(reports.empty());
}

TEST(RemoteApplication, T0CardSendsDataCommandsWithoutLeAndLetsThePeerHoldItsAnswers) {
    const std::uint16_t port = FreePort();
    // The peer answers like vicc: 61 08 when a command leaves Le out, its data on GET RESPONSE.
    FakePeer peer(port, [](const Bytes& message) {
        if (message.size() == 1) return Reply{};
        if (message[1] == 0xC0) return Reply{Framed({1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00})};
        if (message[1] == 0x88) return Reply{Framed({0x61, 0x08})};
        return Reply{Framed({0x90, 0x00})};
    });
    std::vector<std::string> reports;
    CardConfig config = *CardConfigFor("vicc-t0");
    Card card(config, std::make_unique<RemoteApplication>(Listening(port, &reports)));
    card.Reset(ResetKind::Cold);
    const auto exchange = [&card](const Bytes& bytes) {
        Bytes out;
        for (const Emission& e : card.Receive(bytes))
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        return out;
    };
    // INTERNAL AUTHENTICATE carries data: P3 is Lc, the card asks for it with its INS.
    EXPECT_EQ(exchange({0x00, 0x88, 0x00, 0x00, 0x02}), (Bytes{0x88}));
    EXPECT_EQ(exchange({0xAB, 0xCD}), (Bytes{0x61, 0x08}));
    // Nothing waits in the card, so GET RESPONSE goes to the peer, which held the answer.
    EXPECT_EQ(exchange({0x00, 0xC0, 0x00, 0x00, 0x08}),
              (Bytes{0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}));
    // READ BINARY carries none: P3 is Le and goes along.
    EXPECT_EQ(exchange({0x00, 0xB0, 0x00, 0x00, 0x00}), (Bytes{0x90, 0x00}));
    card.PowerOff();
    const auto received = peer.Received();
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(received[1], (Bytes{0x00, 0x88, 0x00, 0x00, 0x02, 0xAB, 0xCD}));
    EXPECT_EQ(received[2], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x08}));
    EXPECT_EQ(received[3], (Bytes{0x00, 0xB0, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(reports.empty());
}

struct PeerFault {
    const char* name;
    FakePeer::Answer answer;
    const char* reason;  // what the report must say
};

const PeerFault kPeerFaults[] = {
    {"hangs_up",
     [](const Bytes&) {
         return Reply{{}, true};
     },
     "the peer closed the connection;"},
    {"never_answers", [](const Bytes&) { return Reply{}; }, "no answer within 300 ms"},
    {"answers_one_byte", [](const Bytes&) { return Reply{Framed({0x90})}; },
     "a malformed answer of 1 bytes"},
    {"answers_an_empty_frame", [](const Bytes&) { return Reply{Framed({})}; },
     "a malformed answer of 0 bytes"},
    {"cuts_a_frame_and_waits",
     [](const Bytes&) {
         return Reply{{0x00, 0x10, 0x90}};
     },
     "no answer within 300 ms"},
    {"cuts_a_frame_and_hangs_up",
     [](const Bytes&) {
         return Reply{{0x00, 0x10, 0x90}, true};
     },
     "the peer closed the connection within a frame"},
};

void PrintTo(const PeerFault& fault, std::ostream* os) {
    *os << fault.name;
}

class RemoteFault : public testing::TestWithParam<PeerFault> {};

TEST_P(RemoteFault, Answers6F00SaysWhyAndStaysDown) {
    const PeerFault& fault = GetParam();
    const std::uint16_t port = FreePort();
    std::vector<std::string> reports;
    FakePeer peer(port, fault.answer);
    RemoteApplication app(Listening(port, &reports));
    ASSERT_TRUE(app.Connected());
    EXPECT_EQ(app.Process(Command({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00})).Bytes(),
              (Bytes{0x6F, 0x00}));
    EXPECT_FALSE(app.Connected());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(fault.reason), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("answers 6F00 until a cold reset"), std::string::npos) << reports[0];
    // Later commands do not reach anyone and add no report.
    EXPECT_EQ(app.Process(Command({0x00, 0xB0, 0x00, 0x00, 0x01})).sw, kSwNoPrecise);
    EXPECT_EQ(reports.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Vpcd, RemoteFault, testing::ValuesIn(kPeerFaults),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RemoteApplication, NoPeerMeans6F00AndAReason) {
    struct Case {
        const char* name;
        const char* launcher;  // empty: wait for a client that never comes
        const char* reason;
    };
    const Case cases[] = {
        {"nobody_connects", "", "no client connected to 127.0.0.1:"},
        {"launcher_exits_at_once", "/bin/false",
         "/bin/false exited with status 1 before it connected"},
        {"launcher_missing", "/nonexistent/run-vicc", "cannot start /nonexistent/run-vicc"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> reports;
        RemoteOptions options = Listening(0, &reports);
        options.launcher = c.launcher;
        // Long enough that a launcher's exit, not the time-out, must end the wait.
        options.connect_timeout = Milliseconds{*c.launcher == '\0' ? 200 : 60'000};
        RemoteApplication app(options);
        EXPECT_FALSE(app.Connected()) << c.name;
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_NE(reports[0].find(c.reason), std::string::npos) << c.name << ": " << reports[0];
        EXPECT_EQ(app.Process(Command({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00})).sw, kSwNoPrecise)
            << c.name;
    }
}

TEST(RemoteApplication, APortInUseMeans6F00AndAReason) {
    std::string error;
    const auto taken = LoopbackListener::Open(0, &error);
    ASSERT_NE(taken, nullptr) << error;
    std::vector<std::string> reports;
    RemoteApplication app(Listening(taken->Port(), &reports));
    EXPECT_EQ(app.Port(), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("listening on 127.0.0.1:" + std::to_string(taken->Port()) + ": "),
              std::string::npos)
        << reports[0];
    app.OnReset(ResetKind::Cold);
    EXPECT_EQ(app.Process(Command({0x00, 0xB0, 0x00, 0x00, 0x01})).sw, kSwNoPrecise);
}

TEST(RemoteApplication, AColdResetTakesAPeerThatConnectedAfterTheLastLeft) {
    const std::uint16_t port = FreePort();
    std::vector<std::string> reports;
    auto first = std::make_unique<FakePeer>(port, [](const Bytes&) { return Reply{{}, true}; });
    std::unique_ptr<FakePeer> second;  // ends after the card, which holds its connection
    RemoteApplication app(Listening(port, &reports));
    EXPECT_EQ(app.Process(Command({0x00, 0xB0, 0x00, 0x00, 0x01})).sw, kSwNoPrecise);
    first.reset();
    app.OnReset(ResetKind::Warm);  // only a cold reset looks for a new peer
    EXPECT_FALSE(app.Connected());
    app.OnReset(ResetKind::Cold);  // nobody there yet, and the reset does not wait
    EXPECT_FALSE(app.Connected());
    EXPECT_NE(reports.back().find("no client is waiting on 127.0.0.1:"), std::string::npos)
        << reports.back();

    second = std::make_unique<FakePeer>(port, FakePeer::Replying({0x90, 0x00}));
    // The second peer's connection is queued once it is made; the reset does not wait for it.
    for (int i = 0; i < 500 && !app.Connected(); ++i) {
        app.OnReset(ResetKind::Cold);
        if (!app.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(app.Connected());
    EXPECT_EQ(app.Process(Command({0x00, 0xB0, 0x00, 0x00, 0x01})).sw, 0x9000);
    EXPECT_EQ(second->Received().front(), (Bytes{0x01}));
}

TEST(RemoteApplication, ACommandTooLongForAFrameAnswers6700AndKeepsThePeer) {
    const std::uint16_t port = FreePort();
    std::vector<std::string> reports;
    FakePeer peer(port, FakePeer::Replying({0x90, 0x00}));
    RemoteApplication app(Listening(port, &reports));
    CommandApdu longest{0x00, 0xD6, 0x00, 0x00, Bytes(65535, 0x11), 0, false};
    EXPECT_EQ(app.Process(longest).sw, 0x6700);
    EXPECT_TRUE(app.Connected());
    CommandApdu fits{0x00, 0xD6, 0x00, 0x00, Bytes(65500, 0x11), 0, false};
    EXPECT_EQ(app.Process(fits).sw, 0x9000);
    ASSERT_EQ(peer.Received().size(), 1u);
    EXPECT_EQ(peer.Received()[0].size(), 4u + 3u + 65500u);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace oxl::sim::vpcd
