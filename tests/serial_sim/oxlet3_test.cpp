// The Oxlet3 reader model driven through the simulated port as the reader driver drives it:
// command bytes with RTS released, card mode with echo and the ATR, presence on CTS and DSR.
#include <gtest/gtest.h>

#include <cstdio>

#include "card/card_types.h"
#include "oxlet3/reader.h"
#include "port_fixture.h"

namespace oxl::sim {
namespace {

// This is a fresh card's cold-reset ATR, with its emissions flattened into one byte run.
std::vector<std::uint8_t> AtrOf(const char* type) {
    return Flatten(MakeCard(type)->Reset(ResetKind::Cold));
}

std::string FromCard(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char item[8];
        // Each byte becomes " <XX", five characters and a NUL, which matches how the trace shows
        // device bytes.
        std::snprintf(item, sizeof item, " <%02X", byte);
        text += item;
    }
    return text;
}

class Oxlet3Test : public PortTest {
protected:
    // A null card builds an empty reader. The trace is cleared after setup, so each test's trace
    // starts from the state Plug leaves behind.
    void Plug(const char* card) {
        reader_ = std::make_unique<Oxlet3Reader>(line_, card != nullptr ? MakeCard(card) : nullptr);
        ReaderLineSettings();
        // As a configured port leaves them: DTR and RTS asserted, reads ending 50 ms in.
        ASSERT_EQ(Control(IOCTL_SERIAL_SET_DTR), STATUS_SUCCESS);
        ASSERT_EQ(Control(IOCTL_SERIAL_SET_RTS), STATUS_SUCCESS);
        ASSERT_EQ(SetTimeouts(0, 0, 50), STATUS_SUCCESS);
        line_->Settle();
        line_->ClearTrace();
    }

    void TearDown() override {
        // Teardown runs in a fixed order: the handle goes first, then the port, then the reader,
        // before the kernel fixture.
        handle_.reset();
        port_.reset();
        reader_.reset();
        KernelTest::TearDown();
    }

    // One reader command in command mode, back to card mode after it; the answer byte.
    std::vector<UCHAR> Command(UCHAR command) {
        // Releasing RTS puts the reader in command mode. The one-byte read ends after the 50 ms
        // total timeout if nothing came, which leaves the answer empty.
        EXPECT_EQ(Control(IOCTL_SERIAL_CLR_RTS), STATUS_SUCCESS);
        EXPECT_EQ(Write({command}), STATUS_SUCCESS);
        NTSTATUS status;
        auto answer = Read(1, &status);
        EXPECT_EQ(Control(IOCTL_SERIAL_SET_RTS), STATUS_SUCCESS);
        return answer;
    }

    // Reads until a read times out with nothing.
    std::vector<UCHAR> ReadAll() {
        std::vector<UCHAR> all;
        for (;;) {
            NTSTATUS status;
            // Reads take up to 33 bytes each. The first read that times out empty ends the loop,
            // so a slower gap than the read timeout ends ReadAll early.
            auto piece = Read(33, &status);
            if (piece.empty()) return all;
            all.insert(all.end(), piece.begin(), piece.end());
        }
    }

    ULONG ModemStatus() {
        // Settling first lets line changes the reader made reach the port before the status is
        // read.
        line_->Settle();
        return Get<ULONG>(IOCTL_SERIAL_GET_MODEMSTATUS);
    }

    std::unique_ptr<Oxlet3Reader> reader_;
};

TEST_F(Oxlet3Test, PowerDownColdAndWarmResetOnTheWire) {
    Plug("t1");
    const std::string atr = FromCard(AtrOf("t1"));

    EXPECT_EQ(Command(Oxlet3Reader::kPowerOff), std::vector<UCHAR>{0x4F});
    line_->Settle();
    // The reader echoes the command byte; this is the only answer to a power-off.
    EXPECT_EQ(Trace(), "RTS- >4F <4F RTS+");

    line_->ClearTrace();
    Command(Oxlet3Reader::kPowerOff);
    Command(Oxlet3Reader::kColdReset);
    EXPECT_EQ(ReadAll(), AtrOf("t1"));
    // The ATR appears in the trace only after RTS+, once the reader is back in card mode.
    EXPECT_EQ(Trace(), "RTS- >4F <4F RTS+ RTS- >43 <43 RTS+" + atr);

    line_->ClearTrace();
    EXPECT_EQ(Command(Oxlet3Reader::kWarmReset), std::vector<UCHAR>{0x57});
    EXPECT_EQ(ReadAll(), AtrOf("t1"));
    EXPECT_EQ(Trace(), "RTS- >57 <57 RTS+" + atr);
}

TEST_F(Oxlet3Test, TheAtrWaitsForCardMode) {
    Plug("t0");
    ASSERT_EQ(Control(IOCTL_SERIAL_CLR_RTS), STATUS_SUCCESS);
    ASSERT_EQ(Write({Oxlet3Reader::kColdReset}), STATUS_SUCCESS);
    NTSTATUS status;
    // With RTS still released the read gets only the echo and then times out; the ATR comes once
    // RTS is set.
    EXPECT_EQ(Read(33, &status), std::vector<UCHAR>{0x43});
    EXPECT_EQ(status, STATUS_TIMEOUT);
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_RTS), STATUS_SUCCESS);
    EXPECT_EQ(ReadAll(), AtrOf("t0"));
}

TEST_F(Oxlet3Test, AWarmResetOfAnUnpoweredCardGetsNoAtr) {
    Plug("t1");
    Command(Oxlet3Reader::kPowerOff);
    EXPECT_EQ(Command(Oxlet3Reader::kWarmReset), std::vector<UCHAR>{0x57});
    // With the card powered off, a warm reset is echoed but produces no ATR.
    EXPECT_TRUE(ReadAll().empty());
}

TEST_F(Oxlet3Test, CardModeEchoesEveryByteAndCommandModeIgnoresOthers) {
    Plug("t1");
    Command(Oxlet3Reader::kColdReset);
    ReadAll();
    // The start of a block: echoed, and the card waits for the rest.
    ASSERT_EQ(Write({0x00, 0x40}), STATUS_SUCCESS);
    // In card mode the reader echoes each written byte.
    EXPECT_EQ(ReadAll(), (std::vector<UCHAR>{0x00, 0x40}));
    // Not a command: no answer.
    EXPECT_TRUE(Command(0x41).empty());
}

TEST_F(Oxlet3Test, EmptyReaderStillEchoes) {
    Plug(nullptr);
    // An empty reader shows DSR without CTS, yet it still echoes commands and data.
    EXPECT_EQ(ModemStatus(), SERIAL_DSR_STATE);
    EXPECT_EQ(Command(Oxlet3Reader::kColdReset), std::vector<UCHAR>{0x43});
    ASSERT_EQ(Write({0x12}), STATUS_SUCCESS);
    EXPECT_EQ(ReadAll(), std::vector<UCHAR>{0x12});
}

TEST_F(Oxlet3Test, DsrShowsTheReaderAndCtsTheCard) {
    Plug("t1");
    struct Step {
        const char* what;
        std::function<void()> act;
        ULONG status;
    };
    // DSR follows the reader being plugged in, CTS a card being present. A "none" card raises no
    // CTS, but a mute one does.
    const Step steps[] = {
        {"plugged with a card", [] {}, SERIAL_DSR_STATE | SERIAL_CTS_STATE},
        {"card removed", [&] { reader_->RemoveCard(); }, SERIAL_DSR_STATE},
        {"t0 inserted", [&] { reader_->InsertCard(MakeCard("t0")); }, SERIAL_DSR_STATE | SERIAL_CTS_STATE},
        {"\"none\" inserted", [&] { reader_->InsertCard(MakeCard("none")); }, SERIAL_DSR_STATE},
        {"mute inserted", [&] { reader_->InsertCard(MakeCard("mute")); }, SERIAL_DSR_STATE | SERIAL_CTS_STATE},
        {"unplugged", [&] { reader_->Unplug(); }, 0},
        {"plugged again", [&] { reader_->Plug(); }, SERIAL_DSR_STATE | SERIAL_CTS_STATE},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(ModemStatus(), step.status) << step.what;
    }
    reader_.reset();
    EXPECT_EQ(ModemStatus(), 0u) << "reader taken off the line";
}

TEST_F(Oxlet3Test, AnUnpluggedReaderAnswersNothing) {
    Plug("t1");
    reader_->Unplug();
    EXPECT_TRUE(Command(Oxlet3Reader::kColdReset).empty());
    reader_->Plug();
    EXPECT_EQ(Command(Oxlet3Reader::kColdReset), std::vector<UCHAR>{0x43});
    EXPECT_EQ(ReadAll(), AtrOf("t1"));
}

TEST_F(Oxlet3Test, RemovingTheCardStopsItsAtr) {
    Plug("t1");
    // In slow mode one byte goes out every 30 ms. Removing the card after the first byte stops the
    // rest of the ATR.
    reader_->SetAtrPacing({AtrPacing::Mode::Slow, 1, std::chrono::microseconds(30'000)});
    Command(Oxlet3Reader::kColdReset);
    NTSTATUS status;
    EXPECT_EQ(Read(1, &status).size(), 1u);
    reader_->RemoveCard();
    EXPECT_TRUE(ReadAll().empty());
}

TEST(AtrPacingTest, RegroupsTheAtr) {
    const Emissions atr = {{std::chrono::microseconds(500), {1, 2, 3}}, {std::chrono::microseconds(0), {4, 5}}};
    const auto gap = std::chrono::microseconds(7);
    // Whole leaves the ATR unchanged. Pieces regroups the flattened bytes, with the first chunk
    // keeping the original 500 µs delay and later chunks getting the gap. Slow sends single bytes
    // whatever the size.
    EXPECT_EQ(PaceAtr(atr, {AtrPacing::Mode::Whole, 4, gap}), atr);
    EXPECT_EQ(PaceAtr(atr, {AtrPacing::Mode::Pieces, 2, gap}),
              (Emissions{{std::chrono::microseconds(500), {1, 2}}, {gap, {3, 4}}, {gap, {5}}}));
    EXPECT_EQ(PaceAtr(atr, {AtrPacing::Mode::Slow, 4, gap}),
              (Emissions{{std::chrono::microseconds(500), {1}}, {gap, {2}}, {gap, {3}}, {gap, {4}}, {gap, {5}}}));
    EXPECT_EQ(PaceAtr(atr, {AtrPacing::Mode::Pieces, 0, gap}).size(), 5u) << "piece size 0 is taken as 1";
    EXPECT_TRUE(PaceAtr({}, {AtrPacing::Mode::Slow, 1, gap}).empty());
}

TEST_F(Oxlet3Test, ASlowAtrEndsAReadOnItsIntervalTimeOut) {
    Plug("t1");
    reader_->SetAtrPacing({AtrPacing::Mode::Pieces, 4, std::chrono::microseconds(100'000)});
    Command(Oxlet3Reader::kColdReset);
    // With pieces of 4 and a 100 ms gap, a 30 ms interval timeout ends the read after the first
    // piece. A 300 ms interval with no total timeout then waits through every gap for the rest.
    ASSERT_EQ(SetTimeouts(30, 0, 2000), STATUS_SUCCESS);
    NTSTATUS status;
    EXPECT_EQ(Read(33, &status).size(), 4u);
    EXPECT_EQ(status, STATUS_TIMEOUT);
    ASSERT_EQ(SetTimeouts(300, 0, 0), STATUS_SUCCESS);
    std::vector<UCHAR> rest = Read(static_cast<ULONG>(AtrOf("t1").size() - 4), &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(rest.size(), AtrOf("t1").size() - 4);
}

TEST_F(Oxlet3Test, AnInverseCardsAtrIsOddParityOnTheWire) {
    Plug("inverse");
    auto before = line_->Errors(Side::Port).parity;
    Command(Oxlet3Reader::kColdReset);
    auto atr = ReadAll();
    ASSERT_FALSE(atr.empty());
    // With the port at even parity, every byte of the inverse card's ATR fails parity.
    EXPECT_EQ(atr[0], 0x03) << "TS 0x3F read with the direct convention";
    EXPECT_EQ(line_->Errors(Side::Port).parity - before, atr.size());
    EXPECT_EQ(atr, ToLine(Convention::Inverse, AtrOf("inverse")));

    // Commands need even parity; with odd parity at the port for card mode the ATR is clean.
    ASSERT_EQ(Control(IOCTL_SERIAL_CLR_RTS), STATUS_SUCCESS);
    ASSERT_EQ(Write({Oxlet3Reader::kColdReset}), STATUS_SUCCESS);
    NTSTATUS status;
    ASSERT_EQ(Read(1, &status), std::vector<UCHAR>{Oxlet3Reader::kColdReset});
    // The reset command goes out at even parity. The port switches to odd parity only after the
    // echo arrives and before RTS returns, so the ATR reads with no parity errors.
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_LINE_CONTROL, SERIAL_LINE_CONTROL{STOP_BITS_2, ODD_PARITY, 8}),
              STATUS_SUCCESS);
    before = line_->Errors(Side::Port).parity;
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_RTS), STATUS_SUCCESS);
    EXPECT_EQ(ReadAll(), atr);
    EXPECT_EQ(line_->Errors(Side::Port).parity, before);
}

TEST_F(Oxlet3Test, ScriptedEventsReachTheModemLines) {
    Plug("t1");
    std::string error;
    auto script = ParseScript("remove@0.1,unplug@0.2,plug@0.3,insert:t0@0.4", &error);
    ASSERT_TRUE(script) << error;
    ULONG mask = SERIAL_EV_CTS | SERIAL_EV_DSR;
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_WAIT_MASK, mask), STATUS_SUCCESS);
    // The script removes the card, unplugs and replugs the reader, then inserts t0. Each step
    // moves one line, giving four waits in order: CTS drops, DSR drops, DSR rises, CTS rises.
    reader_->RunScript(*script);
    std::vector<std::pair<ULONG, ULONG>> seen;  // events, modem status after them
    while (seen.size() < 4) {
        ULONG events = 0;
        ASSERT_EQ(Control(IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof events), STATUS_SUCCESS);
        seen.emplace_back(events, Get<ULONG>(IOCTL_SERIAL_GET_MODEMSTATUS));
    }
    const std::vector<std::pair<ULONG, ULONG>> expected = {
        {SERIAL_EV_CTS, SERIAL_DSR_STATE},
        {SERIAL_EV_DSR, 0},
        {SERIAL_EV_DSR, SERIAL_DSR_STATE},
        {SERIAL_EV_CTS, SERIAL_DSR_STATE | SERIAL_CTS_STATE},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Command(Oxlet3Reader::kColdReset), std::vector<UCHAR>{0x43});
    EXPECT_EQ(ReadAll(), AtrOf("t0"));
}

}  // namespace
}  // namespace oxl::sim
