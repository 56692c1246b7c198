// The line: order of delivery, decoding with each end's settings, modem lines, the trace,
// pacing arithmetic and seeded faults.
#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "line/line.h"
#include "recording_end.h"

namespace oxl::sim {
namespace {

// k8E2 is 1 start, 8 data, 1 parity and 2 stop bits: 12 bits, or 1.25 ms at 9600 bit/s.
constexpr LineSettings k8E2{9600, 8, Parity::Even, StopBits::Two};

// Each byte is (i*37+11) truncated to 8 bits; for example, i=7 gives 270, which becomes 14.
std::vector<std::uint8_t> Counting(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

// In the trace, > is a byte from the port and < a byte from the device, and a line name with + or
// - marks a change. Setting RTS to its current level records nothing.
TEST(LineTest, CharactersArriveInOrderWithLinesInterleavedInTheTrace) {
    Line line;
    RecordingEnd device(line, Side::Device);
    RecordingEnd port(line, Side::Port);
    const std::uint8_t command = 0x4F, answer = 0x4F, atr[] = {0x3B, 0x00};
    line.SetRts(false);  // already released: no change, nothing traced
    line.SetRts(true);
    line.SetRts(false);
    line.Send(Side::Port, std::span(&command, 1), Now());
    line.Send(Side::Device, std::span(&answer, 1), Now());
    line.SetRts(true);
    line.SetDsr(true);
    line.Send(Side::Device, atr, Now());
    line.SetBreak(true);
    line.Settle();
    EXPECT_EQ(FormatTrace(line.Trace()), "RTS+ RTS- >4F <4F RTS+ DSR+ <3B <00 BRK+");
    EXPECT_EQ(port.Bytes(), (std::vector<std::uint8_t>{0x4F, 0x3B, 0x00}));
    EXPECT_EQ(device.Bytes(), (std::vector<std::uint8_t>{0x4F}));
    // Each end hears of the other end's lines only.
    ASSERT_EQ(device.Lines().size(), 3u);
    EXPECT_TRUE(device.Lines().back().rts);
    ASSERT_EQ(port.Lines().size(), 1u);
    EXPECT_TRUE(port.Lines().back().dsr);
    line.ClearTrace();
    EXPECT_TRUE(line.Trace().empty());
}

TEST(LineTest, EachEndDecodesWithItsOwnSettings) {
    Line line;
    RecordingEnd port(line, Side::Port);
    line.Configure(Side::Port, k8E2);
    // The device sends with odd parity and the port checks even, so both bytes decode but fail
    // parity. The 19200 byte has half the bit time, so the port may garble it or drop it.
    line.Configure(Side::Device, {9600, 8, Parity::Odd, StopBits::Two});
    const std::uint8_t bytes[] = {0x41, 0x42};
    line.Send(Side::Device, bytes, Now());
    line.Configure(Side::Device, {19200, 8, Parity::Even, StopBits::Two});
    const std::uint8_t fast = 0x55;
    line.Send(Side::Device, std::span(&fast, 1), Now());
    line.Settle();
    // The odd-parity bytes arrive as sent and counted; the double-speed one is garbled or lost.
    auto received = port.Received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].data, 0x41);
    EXPECT_EQ(received[1].data, 0x42);
    EXPECT_TRUE(received[0].parity_error && received[1].parity_error);
    EXPECT_TRUE(received.size() == 2 || received[2].data != 0x55);
    EXPECT_GE(line.Errors(Side::Port).parity, 2u);
    // Nothing is sent to the device end, so its error counts stay at zero.
    EXPECT_EQ(line.Errors(Side::Device), ReceiveErrors{});
}

TEST(LineTest, AnEchoKeepsTheParityBitItCameWith) {
    Line line;
    RecordingEnd port(line, Side::Port);
    line.Configure(Side::Port, {9600, 8, Parity::Odd, StopBits::Two});
    line.Configure(Side::Device, k8E2);
    // SendFrame carries an explicit parity bit, here the odd one for 0x41, so the odd-configured
    // port sees no error despite the device's even setting.
    line.SendFrame(Side::Device, 0x41, ParityBit(Parity::Odd, 0x41, 8), Now());
    line.Settle();
    ASSERT_EQ(port.Received().size(), 1u);
    EXPECT_FALSE(port.Received()[0].parity_error);
}

TEST(LineTest, PacingTakesTheLineTimeOfEachCharacter) {
    Line line;
    line.SetPacing(true);
    line.Configure(Side::Port, k8E2);
    // Starting in the future keeps every delay measured from a fixed point rather than from when
    // the call runs.
    Time start = Now() + std::chrono::seconds(1);  // later than any delay in this test
    auto bytes = Counting(100);
    Time last = line.Send(Side::Port, bytes, start);
    // 100 characters of 12 bits at 9600 bit/s: 125 ms after the first one starts.
    EXPECT_EQ(last - start, std::chrono::milliseconds(125));
    // The next character queues behind them whatever its earliest time.
    const std::uint8_t one = 0;
    // With pacing, a character cannot start before the queue drains, so the earlier start time is
    // ignored and the result is exactly one character time after last.
    EXPECT_EQ(line.Send(Side::Port, std::span(&one, 1), start) - last, LineTime(k8E2));
}

TEST(LineTest, WithoutPacingCharactersArriveWhenSent) {
    Line line;
    line.Configure(Side::Port, k8E2);
    Time start = Now() + std::chrono::seconds(1);  // later than any delay in this test
    // Without pacing, Send returns the given start unchanged.
    EXPECT_EQ(line.Send(Side::Port, Counting(100), start), start);
}

TEST(LineTest, PurgeDropsWhatHasNotArrived) {
    Line line;
    RecordingEnd device(line, Side::Device);
    line.SetPacing(true);
    // At 300 bit/s, 8N1 is 10 bits per character, about 33 ms, so 30 characters would take about a
    // second.
    const LineSettings slow{300, 8, Parity::None, StopBits::One};  // 33 ms a character
    line.Configure(Side::Port, slow);
    line.Configure(Side::Device, slow);
    line.Send(Side::Port, Counting(30), Now());
    // The purge drops every queued character not yet delivered, so only the later byte reaches the
    // device.
    line.PurgeTransmit(Side::Port);
    const std::uint8_t after = 0xA5;
    line.Send(Side::Port, std::span(&after, 1), Now());
    // Nothing of the purged burst is left to come; the new byte follows one character later.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    line.Settle();
    EXPECT_EQ(device.Bytes(), std::vector<std::uint8_t>{0xA5});
}

// The same traffic through two lines with the same plan meets the same faults.
struct FaultRun {
    std::vector<FaultRecord> faults;
    std::vector<std::uint8_t> received;
    std::string trace;
};

FaultRun RunWithFaults(std::uint64_t seed) {
    Line line;
    RecordingEnd device(line, Side::Device);
    line.Configure(Side::Port, k8E2);
    line.Configure(Side::Device, k8E2);
    // The seed decides which characters are hit, so equal seeds must give equal fault lists.
    line.InjectFaults(Side::Port, FaultPlan{seed, 50, 50, 50, std::chrono::microseconds(100)});
    line.Send(Side::Port, Counting(300), Now());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line.Settle();
    return FaultRun{line.Faults(), device.Bytes(), FormatTrace(line.Trace())};
}

TEST(LineTest, SeededFaultsReplayExactly) {
    FaultRun first = RunWithFaults(42);
    FaultRun again = RunWithFaults(42);
    EXPECT_EQ(first.faults, again.faults);
    EXPECT_EQ(first.received, again.received);
    EXPECT_EQ(first.trace, again.trace);
    EXPECT_NE(first.faults, RunWithFaults(43).faults);

    std::size_t lost = 0, corrupted = 0, late = 0;
    for (const FaultRecord& fault : first.faults) {
        EXPECT_EQ(fault.from, Side::Port);
        lost += fault.kind == FaultKind::Lost;
        corrupted += fault.kind == FaultKind::Corrupted;
        late += fault.kind == FaultKind::Late;
    }
    EXPECT_GT(lost, 0u);
    EXPECT_GT(corrupted, 0u);
    EXPECT_GT(late, 0u);
    // Lost characters never arrive; each corrupted one arrives with a parity error.
    EXPECT_EQ(first.received.size(), 300 - lost);
    EXPECT_NE(first.trace.find("(lost)"), std::string::npos);
}

TEST(LineTest, CorruptedCharactersFailTheirParityCheck) {
    Line line;
    RecordingEnd device(line, Side::Device);
    line.Configure(Side::Port, k8E2);
    line.Configure(Side::Device, k8E2);
    // Every one of the 20 characters is corrupted here. Each differs from what was sent by one
    // bit, which is why even parity always catches it.
    line.InjectFaults(Side::Port, FaultPlan{7, 0, 1000, 0, {}});
    line.Send(Side::Port, Counting(20), Now());
    line.Settle();
    auto received = device.Received();
    ASSERT_EQ(received.size(), 20u);
    auto sent = Counting(20);
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_TRUE(received[i].parity_error);
        EXPECT_EQ(std::popcount(static_cast<unsigned>(received[i].data ^ sent[i])), 1);
    }
    EXPECT_EQ(line.Errors(Side::Device).parity, 20u);
}

TEST(LineTest, ADetachedEndHearsNothingMore) {
    Line line;
    auto device = std::make_unique<RecordingEnd>(line, Side::Device);
    // The device end is destroyed before its callback's 20 ms come due. The 40 ms sleep passes
    // that time, and the FAIL inside the callback catches it if it still runs.
    line.Post(Side::Device, Now() + std::chrono::milliseconds(20), [] { FAIL() << "ran after detach"; });
    device.reset();
    const std::uint8_t byte = 1;
    line.Send(Side::Port, std::span(&byte, 1), Now());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    line.Settle();
    EXPECT_EQ(FormatTrace(line.Trace()), ">01");
}

}  // namespace
}  // namespace oxl::sim
