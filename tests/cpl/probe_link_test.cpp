/*
 * Tests the probe link that detects a reader on a COM port. It runs against an in-memory host
 * whose port logs every setting, event and written byte, and whose clock is a manual tick counter.
 * ProbeLinkTest attaches a simulated device to port 1 and opens the probe port on it; Query
 * configures the line and runs the identify conversation for one node. The tests check port setup,
 * exact frames on the wire, how status and code bytes become a device code, wait and read timing
 * even across the 32-bit tick wrap, and the power-on test that drops and raises DTR and RTS.
 */
#include "cpl/detect/probe_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/memory/memory_host.h"
#include "printable.h"
#include "sim/detect/framed_reader.h"
#include "sim/detect/power_on_reader.h"

namespace rdprobe {
namespace {

using platform::memory::MemoryHost;
using platform::memory::PortEvent;
using platform::memory::PortOperation;
using sim::detect::BusyMode;
using sim::detect::FramedReader;
using sim::detect::FramedReaderOptions;
using sim::detect::PowerOnReader;
using sim::detect::PowerOnReaderOptions;

constexpr int kPort = 1;

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One COM port of an in-memory host, wired to whatever device a test gives it.
class ProbeLinkTest : public testing::Test {
  protected:
    // The start tick is 1000 unless a subclass picks another, as ProbeLinkWrapTest does to start
    // just before the counter wraps.
    explicit ProbeLinkTest(std::uint32_t startTick = 1000) : mem_(startTick) {}

    void Attach(sim::detect::ByteStreamDevice* device) {
        mem_.comPorts.Add(kPort, device);
        // A failed ASSERT here returns only from Attach, not from the calling test.
        ASSERT_TRUE(OpenProbePort(link_, mem_.comPorts, kPort));
    }

    int Query(int node, std::uint32_t speed = 9600) {
        // The line is configured before every query, so the chosen speed is in force for the
        // conversation.
        ConfigureLine(link_, kPort, speed);
        return QueryDeviceCode(link_, mem_.clock, node);
    }

    std::string Wire() const { return Text(mem_.comPorts.Log(kPort).written); }
    std::uint32_t Now() { return mem_.clock.TickCount(); }

    MemoryHost mem_;
    ProbeLink link_;
};

TEST_F(ProbeLinkTest, OpensThePortExclusivelyWithImmediateReads) {
    // With no device the port exists but nothing ever answers.
    Attach(nullptr);
    const auto& log = mem_.comPorts.Log(kPort);
    EXPECT_EQ(log.inputQueue, 600u);
    EXPECT_EQ(log.outputQueue, 600u);
    // The all-ones read interval with zero read totals gives immediate reads; only writes get a
    // 1000 ms bound.
    EXPECT_EQ(log.timeouts.readInterval, 0xFFFFFFFFu);
    EXPECT_EQ(log.timeouts.readTotalMultiplier, 0u);
    EXPECT_EQ(log.timeouts.readTotalConstant, 0u);
    EXPECT_EQ(log.timeouts.writeTotalMultiplier, 0u);
    EXPECT_EQ(log.timeouts.writeTotalConstant, 1000u);

    ProbeLink other;
    EXPECT_FALSE(OpenProbePort(other, mem_.comPorts, kPort));
    // The port is held by link_, and port 2 was never added; both opens fail and leave the handle
    // null.
    EXPECT_FALSE(OpenProbePort(other, mem_.comPorts, 2));  // no such port
    EXPECT_EQ(other.handle, nullptr);
    CloseProbePort(link_);
    EXPECT_FALSE(mem_.comPorts.IsOpen(kPort));
}

TEST_F(ProbeLinkTest, IdentifyConversationPutsExactFramesOnTheWire) {
    FramedReader reader;
    Attach(&reader);
    EXPECT_EQ(Query(0), 22);
    // A leading ETX, then an identify frame and a follow-up frame, each ended by ETX.
    EXPECT_EQ(Wire(), std::string("\x03") + "60046E0100000B\x03" + "60014D2C\x03");
}

TEST_F(ProbeLinkTest, AddressedPeripheralAnswersOnItsNode) {
    FramedReaderOptions options;
    options.peripherals[1] = {0x00, 23};
    FramedReader reader(options);
    Attach(&reader);
    EXPECT_EQ(Query(1), 23);
    // Node 1 changes the leading 60 of each frame to 68, and the last two digits of each frame by
    // 8.
    EXPECT_EQ(Wire(), std::string("\x03") + "68046E01000003\x03" + "68014D24\x03");
    // No peripheral at node 2, so the code is 0.
    EXPECT_EQ(QueryDeviceCode(link_, mem_.clock, 2), 0);  // nobody at node 2
}

TEST_F(ProbeLinkTest, ConfigureLineSetsSpeedAndHandshakeAfterClearingErrors) {
    Attach(nullptr);
    ConfigureLine(link_, kPort, 19200);
    const auto& log = mem_.comPorts.Log(kPort);
    EXPECT_EQ(log.settings.baudRate, 19200u);
    EXPECT_EQ(log.settings.byteSize, 8);
    EXPECT_EQ(log.settings.parity, host::Parity::None);
    EXPECT_EQ(log.settings.stopBits, host::StopBits::One);
    EXPECT_EQ(log.settings.dtrControl, host::LineControl::Handshake);
    EXPECT_EQ(log.settings.rtsControl, host::LineControl::Handshake);
    EXPECT_FALSE(log.settings.abortOnError);
    EXPECT_FALSE(log.settings.outxCtsFlow);
    ASSERT_GE(log.events.size(), 2u);
    // Errors must be cleared as the step just before SetState.
    EXPECT_EQ(log.events[log.events.size() - 2].operation, PortOperation::ClearErrors);
    EXPECT_EQ(log.events.back().operation, PortOperation::SetState);
}

// Expected results: the device code, how many identify commands the reader saw, and how many
// commands followed the identify.
struct IdentifyCase {
    const char* name;
    FramedReaderOptions options;
    std::uint32_t lineSpeed;
    int code;
    int identifyCommands;
    int afterIdentifyCommands;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

// Options whose reader answers with this status byte and device code byte.
FramedReaderOptions Reader(std::uint8_t status, std::uint8_t code) {
    FramedReaderOptions options;
    options.reader = {status, code};
    return options;
}

template <typename Change>
FramedReaderOptions With(FramedReaderOptions options, Change change) {
    change(options);
    return options;
}

class IdentifyTest : public ProbeLinkTest, public testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyTest, EvaluatesTheAnswer) {
    FramedReader reader(GetParam().options);
    Attach(&reader);
    EXPECT_EQ(Query(0, GetParam().lineSpeed), GetParam().code);
    EXPECT_EQ(reader.IdentifyCommands(), GetParam().identifyCommands);
    EXPECT_EQ(reader.AfterIdentifyCommands(), GetParam().afterIdentifyCommands);
}

// Status 00 gives the code and one follow-up command. FB, A2 and E2 give the code with none, and
// any other status gives 0. The code byte is signed: 0x90 gives -112. A busy reply repeats the
// identify, bounded at 1 + kMaxBusyRepeats commands. A bad check byte, silence or no ETX give 0. A
// reader at another speed sees no command at all.
INSTANTIATE_TEST_SUITE_P(
    Answers, IdentifyTest,
    testing::Values(
        IdentifyCase{"Status00", Reader(0x00, 0x16), 9600, 22, 1, 1},
        IdentifyCase{"StatusFB", Reader(0xFB, 0x16), 9600, 22, 1, 0},
        IdentifyCase{"StatusA2", Reader(0xA2, 0x17), 9600, 23, 1, 0},
        IdentifyCase{"StatusE2", Reader(0xE2, 0x05), 9600, 5, 1, 0},
        IdentifyCase{"SignedCode", Reader(0x00, 0x90), 9600, -112, 1, 1},
        IdentifyCase{"OtherStatus", Reader(0x55, 0x16), 9600, 0, 1, 0},
        IdentifyCase{"LowerCase", With(Reader(0xFB, 0x16), [](auto& o) { o.lowerCaseHex = true; }),
                     9600, 22, 1, 0},
        IdentifyCase{"WrongCheckByte",
                     With(Reader(0x00, 0x16), [](auto& o) { o.wrongCheckByte = true; }), 9600, 0, 1,
                     0},
        IdentifyCase{"BusyOnce", With(Reader(0xFB, 0x16), [](auto& o) { o.busy = BusyMode::Once; }),
                     9600, 22, 2, 0},
        IdentifyCase{"BusyForeverIsBounded",
                     With(Reader(0xFB, 0x16), [](auto& o) { o.busy = BusyMode::Forever; }), 9600, 0,
                     1 + kMaxBusyRepeats, 0},
        IdentifyCase{"Silent", With(Reader(0x00, 0x16), [](auto& o) { o.silent = true; }), 9600, 0,
                     1, 0},
        IdentifyCase{"NoEtx", With(Reader(0x00, 0x16), [](auto& o) { o.neverSendsEtx = true; }),
                     9600, 0, 1, 0},
        IdentifyCase{"OtherSpeed", With(Reader(0x00, 0x16), [](auto& o) { o.baudRate = 19200; }),
                     9600, 0, 0, 0},
        IdentifyCase{"OwnSpeed", With(Reader(0x00, 0x16), [](auto& o) { o.baudRate = 19200; }),
                     19200, 22, 1, 1}),
    [](const testing::TestParamInfo<IdentifyCase>& param) { return param.param.name; });

TEST_F(ProbeLinkTest, AcceptedAnswerWithoutDeviceByteIsNoDevice) {
    Attach(nullptr);
    // The buffer holds an accepted status, but length 1 says no device byte followed.
    // IdentifyDevice returns 0 without sending anything.
    link_.buffer[0] = 0x00;
    link_.buffer[1] = 0x16;  // left over from an earlier use of the buffer
    link_.length = 1;
    EXPECT_EQ(IdentifyDevice(link_, mem_.clock), 0);
    EXPECT_TRUE(mem_.comPorts.Log(kPort).written.empty());
}

TEST_F(ProbeLinkTest, SilentPortCostsTwoAnswerLimits) {
    Attach(nullptr);
    // The manual clock moves only when the code waits, so elapsed ticks count exactly the waits
    // spent.
    const std::uint32_t start = Now();
    EXPECT_EQ(QueryDeviceCode(link_, mem_.clock, 0), 0);
    // Each read ends at the first look beyond 1500 ms.
    EXPECT_EQ(Now() - start, 2 * (kAnswerLimitMs + 1));
}

// A device that never stops sending digits.
class Babbler : public sim::detect::ByteStreamDevice {
  public:
    void SetLine(const sim::detect::LineParams&) override {}
    void SetModemLines(bool, bool, std::uint32_t) override {}
    void Receive(std::uint8_t, std::uint32_t) override {}
    // Always has a '0' ready, so the stream never ends and never contains ETX.
    bool Transmit(std::uint8_t& byte, std::uint32_t) override {
        byte = '0';
        ++sent;
        return true;
    }
    int sent = 0;
};

TEST_F(ProbeLinkTest, AnswerThatFillsTheBufferWithoutEtxEndsTheRead) {
    Babbler babbler;
    Attach(&babbler);
    // The read stops once kProbeBufferSize bytes have come without ETX and reports length 0. The
    // count shows it took no more than one buffer's worth.
    ReadAnswer(link_, mem_.clock);
    EXPECT_EQ(link_.length, 0);
    EXPECT_EQ(babbler.sent, static_cast<int>(kProbeBufferSize));
}

TEST_F(ProbeLinkTest, ReadAnswerStoresUpToAndIncludingEtx) {
    FramedReader reader;
    Attach(&reader);
    ConfigureLine(link_, kPort, 9600);
    const std::uint8_t etx = kEtx;
    // A lone ETX draws an answer starting with ETX; the read stops at that first byte and keeps
    // it.
    link_.handle->Write(std::span<const std::uint8_t>(&etx, 1));
    ReadAnswer(link_, mem_.clock);
    ASSERT_EQ(link_.length, 1);
    EXPECT_EQ(link_.buffer[0], kEtx);
}

class ProbeLinkWrapTest : public ProbeLinkTest {
  protected:
    // 256 ticks before the 32-bit counter wraps to zero.
    ProbeLinkWrapTest() : ProbeLinkTest(0xFFFFFF00u) {}
};

TEST_F(ProbeLinkWrapTest, WaitsSurviveTheCounterWrap) {
    Attach(nullptr);
    const std::uint32_t start = Now();
    WaitMilliseconds(mem_.clock, 400);
    // Unsigned subtraction gives the true 400 across the wrap, and the answer limit still ends the
    // read one tick past the limit.
    EXPECT_EQ(Now() - start, 400u);
    ReadAnswer(link_, mem_.clock);
    EXPECT_EQ(Now() - start, 400u + kAnswerLimitMs + 1);
}

struct PowerOnCase {
    std::vector<std::uint8_t> answer;
    std::uint32_t delayMs;
    bool found;
};

void PrintTo(const PowerOnCase& c, std::ostream* os) {
    *os << "answer " << test_names::Hex(c.answer) << " after " << c.delayMs << " ms";
}

class PowerOnTest : public ProbeLinkTest, public testing::WithParamInterface<PowerOnCase> {};

// The answer is judged by its first byte alone. 0x3B or 0x03 first means found, but 0x3F first
// does not, even if 0x3B follows. An answer after 499 ms counts, while one after 620 ms or no
// answer at all does not.
TEST_P(PowerOnTest, OnlyTheFirstByteCounts) {
    PowerOnReaderOptions options;
    options.answer = GetParam().answer;
    options.delayMs = GetParam().delayMs;
    PowerOnReader reader(options);
    Attach(&reader);
    EXPECT_EQ(TestPowerOnAnswer(link_, mem_.clock, kPort), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    FirstBytes, PowerOnTest,
    testing::Values(PowerOnCase{{0x3B, 0x02, 0x14, 0x50}, 20, true}, PowerOnCase{{0x03}, 20, true},
                    PowerOnCase{{0x3F, 0x3B}, 20, false}, PowerOnCase{{0x3B}, 499, true},
                    // Even the answer to the first raising, at the
                    // line setting, comes after the window closes.
                    PowerOnCase{{0x3B}, 620, false}, PowerOnCase{{}, 0, false}));

TEST_F(ProbeLinkTest, PowerOnTestDropsAndRaisesTheLinesOnTime) {
    PowerOnReader reader;
    Attach(&reader);
    const std::uint32_t t0 = Now();
    const std::size_t before = mem_.comPorts.Log(kPort).events.size();
    ASSERT_TRUE(TestPowerOnAnswer(link_, mem_.clock, kPort));
    // The answer to the first raising, at SetState, is purged before the lines rise again.
    EXPECT_EQ(reader.PowerOns(), 2);

    // GetState reads are left out, so only steps that change the port are compared.
    std::vector<PortEvent> events;
    const auto& log = mem_.comPorts.Log(kPort).events;
    for (std::size_t i = before; i < log.size(); ++i) {
        if (log[i].operation != PortOperation::GetState) events.push_back(log[i]);
    }
    using host::Escape;
    // Ticks since t0: DTR drops at 0 and RTS at 10. At 50 the transmit queue is purged before the
    // receive queue, then DTR rises; RTS rises at 110.
    const std::vector<std::tuple<std::uint32_t, PortOperation, std::uint32_t>> expected = {
        {0, PortOperation::SetState, 9600},
        {0, PortOperation::Escape, static_cast<std::uint32_t>(Escape::ClearDtr)},
        {10, PortOperation::Escape, static_cast<std::uint32_t>(Escape::ClearRts)},
        {50, PortOperation::Purge, host::kPurgeTxClear},
        {50, PortOperation::Purge, host::kPurgeRxClear},
        {50, PortOperation::Escape, static_cast<std::uint32_t>(Escape::SetDtr)},
        {110, PortOperation::Escape, static_cast<std::uint32_t>(Escape::SetRts)}};
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].tick - t0, std::get<0>(expected[i])) << i;
        EXPECT_EQ(events[i].operation, std::get<1>(expected[i])) << i;
        EXPECT_EQ(events[i].value, std::get<2>(expected[i])) << i;
    }
    const auto& settings = mem_.comPorts.Log(kPort).settings;
    // After the test both lines are left on Enable rather than Handshake, with no CTS or XON/XOFF
    // flow control.
    EXPECT_EQ(settings.dtrControl, host::LineControl::Enable);
    EXPECT_EQ(settings.rtsControl, host::LineControl::Enable);
    EXPECT_FALSE(settings.outxCtsFlow);
    EXPECT_FALSE(settings.outX);
}

TEST_F(ProbeLinkTest, PowerOnTestOfASilentPortEndsAtTheLimit) {
    Attach(nullptr);
    const std::uint32_t t0 = Now();
    EXPECT_FALSE(TestPowerOnAnswer(link_, mem_.clock, kPort));
    // 110 ms of line toggling, then the full power-on answer limit.
    EXPECT_EQ(Now() - t0, 110u + kPowerOnAnswerLimitMs);
}

TEST(ProbeLinkWithoutPortTest, OperationsOnAClosedLinkDoNothing) {
    platform::memory::ManualClock clock;
    ProbeLink link;
    // Without an open port each call returns at once: no line setup and no waits, so the clock
    // stays at 0.
    EXPECT_FALSE(TestPowerOnAnswer(link, clock, 1));
    ConfigureLine(link, 1, 9600);
    EXPECT_EQ(QueryDeviceCode(link, clock, 0), 0);
    EXPECT_EQ(clock.TickCount(), 0u);
}

}  // namespace
}  // namespace rdprobe
