// Card power-down, cold and warm reset: the traffic on the wire and the ATR handling.
#include "nt/hosted/eventlog.h"
#include "scripted_reader_fixture.h"

namespace {

using CardPower = ScriptedReaderTest;

// T=1 with IFSC 254 (TA3) and BWI 4, CWI 5 (TB3), one historical byte.
const Bytes kT1Atr = WithTck({0x3B, 0x81, 0x81, 0x31, 0xFE, 0x45, 0x80});
// T=0 only: no interface bytes, two historical bytes, no check byte.
const Bytes kT0Atr = {0x3B, 0x02, 0x14, 0x50};

// These steps come first in every power operation: line control, then timeouts, then a purge of
// the port, which is why the traces below start with kPrepare.
const Trace kPrepare = Concat({Configure("LINE 2 2 8", "TIMEOUTS 0 0 50"), {"PURGE 12"}});

TEST_F(CardPower, PowerDownSendsOAndLeavesTheCardPresent) {
    SetCardState(SCARD_SPECIFIC);
    Smartcard()->CardCapabilities.Protocol.Selected = SCARD_PROTOCOL_T1;
    // This is the single byte the reader sends back for the power-down command, read as "READ 1".
    port_->QueueRead({0x4F});
    Bytes atr;
    EXPECT_EQ(Power(SCARD_POWER_DOWN, &atr), STATUS_SUCCESS);
    EXPECT_TRUE(atr.empty());
    // RTS is cleared around each reader command and set again after its one-byte reply.
    EXPECT_EQ(port_->Trace(),
              Concat({kPrepare, {"CLR_RTS", "WRITE 4f", "READ 1", "SET_RTS"}}));
    EXPECT_EQ(Smartcard()->ReaderCapabilities.CurrentState, SCARD_PRESENT);
    // Powering down clears the selected protocol, so a new reset and negotiation are needed.
    EXPECT_EQ(Smartcard()->CardCapabilities.Protocol.Selected, 0u);
    EXPECT_FALSE(Reader()->PowerOperationActive);
}

TEST_F(CardPower, ColdResetPowersOffFirstAndReturnsTheAtr) {
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    // The ATR is queued after the replies to both reset commands; the cold reset first powers the
    // card off, then resets it.
    port_->QueueRead(kT0Atr);
    Bytes atr;
    ASSERT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_SUCCESS);
    EXPECT_EQ(atr, kT0Atr);
    EXPECT_EQ(port_->Trace(),
              Concat({kPrepare,
                      {"CLR_RTS", "WRITE 4f", "READ 1", "SET_RTS", "CLR_RTS", "WRITE 43", "READ 1",
                       "SET_RTS", "READ 33"},
                      // A negotiable card keeps the 50 ms total and gets the floor as interval.
                      Configure("LINE 2 2 8", "TIMEOUTS 50 0 50")}));
    // The T=0 ATR has no TA2, so the card is left negotiable rather than specific.
    EXPECT_EQ(Smartcard()->ReaderCapabilities.CurrentState, SCARD_NEGOTIABLE);
}

TEST_F(CardPower, WarmResetNeverSendsO) {
    port_->QueueRead({0x57});
    port_->QueueRead(kT1Atr);
    Bytes atr;
    ASSERT_EQ(Power(SCARD_WARM_RESET, &atr), STATUS_SUCCESS);
    EXPECT_EQ(atr, kT1Atr);
    Trace trace = port_->Trace();
    // Only the first five entries after kPrepare are compared, because the line setup that follows
    // depends on the T=1 ATR.
    ASSERT_GT(trace.size(), kPrepare.size() + 5);
    EXPECT_EQ(Trace(trace.begin() + kPrepare.size(), trace.begin() + kPrepare.size() + 5),
              (Trace{"CLR_RTS", "WRITE 57", "READ 1", "SET_RTS", "READ 33"}));
}

TEST_F(CardPower, AtrInTwoPiecesIsAssembled) {
    const Bytes atr13 = {0x3B, 0x89, 0x40, 0x14, 0x47, 0x47, 0x82, 0x31, 0x80, 0x65, 0x00, 0x00, 0x90};
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(Bytes(atr13.begin(), atr13.begin() + 5));
    port_->QueueRead(Bytes(atr13.begin() + 5, atr13.end()));
    Bytes atr;
    ASSERT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_SUCCESS);
    EXPECT_EQ(atr, atr13);
    Trace trace = port_->Trace();
    // The first read asks for 33 bytes and gets 5 of the 13, so the read for the rest asks for 33
    // - 5 = 28.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "READ 28"), trace.end());
}

// TS T0 TA1 TB1 TC1 TD1 TB2 TC2 TD2 TA3 TB3 TC3 TD3 TA4 TB4 TC4, 15 historical bytes, TCK.
Bytes ThirtyTwoByteAtr() {
    // T0 0xFF announces TA1, TB1, TC1 and TD1 plus 15 historical bytes, and each TD byte's high
    // nibble announces the interface bytes that follow; with TCK this makes 32 bytes.
    Bytes atr = {0x3B, 0xFF, 0x11, 0x00, 0x00, 0xE1, 0x00, 0x0A, 0xF1,
                 0xFE, 0x45, 0x00, 0x71, 0x10, 0x20, 0x30};
    for (UCHAR h = 1; h <= 15; ++h) atr.push_back(h);
    return WithTck(atr);
}

TEST_F(CardPower, ThirtyTwoAtrBytesAreAcceptedAndAThirtyThirdRefused) {
    Bytes atr32 = ThirtyTwoByteAtr();
    ASSERT_EQ(atr32.size(), 32u);
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(atr32);
    Bytes atr;
    ASSERT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_SUCCESS);
    EXPECT_EQ(atr, atr32);

    Bytes atr33 = atr32;
    atr33.push_back(0x00);
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(atr33);
    // One byte past 32 makes the whole ATR unrecognised, and nothing is copied to the caller.
    EXPECT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_UNRECOGNIZED_MEDIA);
    EXPECT_TRUE(atr.empty());
    EXPECT_FALSE(Reader()->PowerOperationActive);
}

TEST_F(CardPower, SilentCardFailsAfterItsRetries) {
    Bytes atr;
    EXPECT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_UNRECOGNIZED_MEDIA);
    Trace trace = port_->Trace();
    // Each attempt asks for 33 bytes; the test fixes the total count of such reads at 101 for a
    // card that never answers.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "READ 33"), 101);
}

TEST_F(CardPower, InverseConventionCardLeavesOddParityAndTheLogicalAtr) {
    // What the card means, and what a line set for the direct convention reads of it.
    const Bytes logical = {0x3F, 0x02, 0x14, 0x50};
    Bytes wire;
    for (UCHAR b : logical) {
        UCHAR coded = 0;
        // Inverse convention: each byte is complemented and its bit order reversed, so the logical
        // TS 0x3F becomes ~0x3F = 0xC0, which reversed gives 0x03.
        for (int bit = 0; bit < 8; ++bit) {
            if (((~b) >> bit) & 1) coded |= static_cast<UCHAR>(0x80 >> bit);
        }
        wire.push_back(coded);
    }
    ASSERT_EQ(wire[0], 0x03);
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(wire);
    Bytes atr;
    ASSERT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_SUCCESS);
    EXPECT_EQ(atr, logical);
    // After the ATR is decoded, the line switches to odd parity for the inverse convention.
    EXPECT_EQ(Reader()->LineControl.Parity, ODD_PARITY);
    EXPECT_EQ(port_->Trace().back(), "SET_RTS");
    Trace trace = port_->Trace();
    // The middle field of LINE is the parity: 2 for even in kPrepare and 1 for odd here.
    EXPECT_EQ(trace[trace.size() - 7], "LINE 2 1 8");
}

TEST_F(CardPower, CardAskingForOneStopBitGetsIt) {
    // T=1 with N = 255 (TC1): characters of 11 etu.
    const Bytes oneStop = WithTck({0x3B, 0xC1, 0xFF, 0x81, 0x31, 0xFE, 0x45, 0x00});
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(oneStop);
    Bytes atr;
    ASSERT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_SUCCESS);
    // With TC1 = 0xFF a character takes 11 etu, which leaves room for only one stop bit, so
    // STOP_BIT_1 replaces the default of two.
    EXPECT_EQ(Reader()->LineControl.StopBits, STOP_BIT_1);
}

TEST_F(CardPower, ReplyBufferTooSmallForTheAtrIsRefused) {
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(kT1Atr);
    Bytes atr;
    // The buffer is one byte shorter than this ATR, so the call must fail and copy nothing.
    EXPECT_EQ(Power(SCARD_COLD_RESET, &atr, static_cast<ULONG>(kT1Atr.size() - 1)),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_TRUE(atr.empty());
}

TEST_F(CardPower, CardPulledDuringTheResetIsReportedAsAMediaChange) {
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(kT1Atr);
    // Card tracking sees the card go while the ATR is being read.
    PSMARTCARD_EXTENSION sc = Smartcard();
    port_->SetReadHook([sc](ULONG length) {
        // Only the 33-byte ATR read changes the state, so the reset commands before it run with
        // the card present.
        if (length == 33) sc->ReaderCapabilities.CurrentState = SCARD_ABSENT;
    });
    Bytes atr;
    EXPECT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_MEDIA_CHANGED);
    EXPECT_TRUE(atr.empty());
    EXPECT_EQ(sc->ReaderCapabilities.CurrentState, SCARD_ABSENT);
}

TEST_F(CardPower, ReadLongerThanTheReplyBufferIsLoggedAndNotSent) {
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    // The check happens before the read, so no "READ 33" appears, and an event is logged against
    // the device attached to the port.
    Smartcard()->SmartcardReply.BufferSize = 32;  // one below the ATR read of 33
    Bytes atr;
    EXPECT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_BUFFER_TOO_SMALL);
    // The size is restored so that teardown and later use see the normal buffer again.
    Smartcard()->SmartcardReply.BufferSize = MIN_BUFFER_SIZE;
    Trace trace = port_->Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "READ 33"), 0);
    auto events = nt::hosted::EventLog();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, MakeStatus(0xC0100003));
    EXPECT_EQ(events.back().object, port_->PhysicalDevice()->AttachedDevice);
    EXPECT_EQ(events.back().text, "An internal i/o buffer is too small.\r\n");
}

TEST_F(CardPower, PortRefusingTheLineControlStopsConfiguration) {
    port_->FailCode(IOCTL_SERIAL_SET_LINE_CONTROL, STATUS_INVALID_PARAMETER);
    Bytes atr;
    EXPECT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_INVALID_PARAMETER);
    // The trace ends at the refused line control: no timeouts and no purge follow.
    EXPECT_EQ(port_->Trace(), (Trace{"BAUD 9600", "LINE 2 2 8"}));
    EXPECT_FALSE(Reader()->PowerOperationActive);
}

class CardPowerSlowTick : public ScriptedReaderTest {
protected:
    void SetUp() override {
        nt::hosted::KernelOptions options;
        // A 30 ms tick makes the five-tick floor 150 ms.
        options.tickMs = 30;
        StartWith(options);
    }
};

// A card in the specific mode (TA2 = 0x10: T=0 at the default rate) with WI = 1: WT = 100 ms,
// below the floor of five 30 ms ticks.
TEST_F(CardPowerSlowTick, CardTimeOutsAreRaisedToFiveTicks) {
    const Bytes specificT0 = {0x3B, 0x90, 0x11, 0x50, 0x10, 0x01};
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(specificT0);
    Bytes atr;
    ASSERT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_SUCCESS);
    EXPECT_EQ(Smartcard()->CardCapabilities.Protocol.Selected, SCARD_PROTOCOL_T0);
    EXPECT_EQ(Smartcard()->ReaderCapabilities.CurrentState, SCARD_SPECIFIC);
    // Both the interval and the total timeout are raised from WT = 100 ms to 5 × 30 = 150 ms.
    EXPECT_EQ(Reader()->Timeouts.ReadIntervalTimeout, 150u);
    EXPECT_EQ(Reader()->Timeouts.ReadTotalTimeoutConstant, 150u);
}

}  // namespace
