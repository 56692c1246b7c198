// Protocol selection: the PTS bytes on the wire, the fallback to the default rate and the
// answers a client gets.
#include <cstring>

#include "scripted_reader_fixture.h"

namespace {

// Offers T=0 (TD1) and T=1 (TD2); no TA1, so the default rate.
const Bytes kDualAtr = WithTck({0x3B, 0x80, 0x80, 0x01});

class SetProtocol : public ScriptedReaderTest {
protected:
    void ResetCard(const Bytes& atr) {
        // A cold reset is answered by three reads in order: 0x4F, 0x43 and then the ATR. The trace
        // is cleared afterwards so the selection's traffic starts the trace.
        port_->QueueRead({0x4F});
        port_->QueueRead({0x43});
        port_->QueueRead(atr);
        Bytes answer;
        ASSERT_EQ(Power(SCARD_COLD_RESET, &answer), STATUS_SUCCESS);
        port_->ClearTrace();
    }

    // A faster rate the reader would ask for (Fl 9, Dl 3).
    void AskForFasterRate() {
        // Fields are written straight into the card capabilities, as the reader would set them,
        // before selection reads them.
        PTS_DATA& pts = Smartcard()->CardCapabilities.PtsData;
        pts.Type = PTS_TYPE_OPTIMAL;
        pts.Fl = 9;
        pts.Dl = 3;
        pts.DataRate = 38400;
    }

    // The reply must be 0 or 4 bytes; selected is zeroed first and filled only when four bytes
    // come back.
    NTSTATUS Select(ULONG protocols, ULONG* selected, ULONG room = 4) {
        Bytes reply(room, 0);
        ULONG returned = 0;
        NTSTATUS status = handle_->DeviceControl(IOCTL_SMARTCARD_SET_PROTOCOL, &protocols,
                                                 sizeof protocols, reply.data(), room, &returned);
        *selected = 0;
        if (returned == 4) std::memcpy(selected, reply.data(), 4);
        EXPECT_TRUE(returned == 0 || returned == 4);
        return status;
    }
};

// Negotiation reconfigures the line before the PTS exchange, with these line and timeout values.
const Trace kNegotiationSetup = Configure("LINE 2 2 8", "TIMEOUTS 1000 0 3000");

TEST_F(SetProtocol, PrefersT1AndSendsTheFasterRate) {
    ResetCard(kDualAtr);
    AskForFasterRate();
    port_->QueueRead({0xFF, 0x11, 0x93, 0x7D});  // the echo
    port_->QueueRead({0xFF, 0x11, 0x93, 0x7D});  // the card agrees
    ULONG selected;
    ASSERT_EQ(Select(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &selected), STATUS_SUCCESS);
    EXPECT_EQ(selected, SCARD_PROTOCOL_T1);
    Trace trace = port_->Trace();
    // The first eight entries are the configuration, then purge, request, echo read and answer
    // read; the rate change is checked separately.
    EXPECT_EQ(Trace(trace.begin(), trace.begin() + 12),
              Concat({kNegotiationSetup, {"PURGE 8", "WRITE ff11937d", "READ 4", "READ 4"}}));
    EXPECT_EQ(trace[12], "BAUD 38400");
    EXPECT_EQ(Smartcard()->ReaderCapabilities.CurrentState, SCARD_SPECIFIC);
    EXPECT_EQ(Smartcard()->CardCapabilities.Protocol.Selected, SCARD_PROTOCOL_T1);
}

TEST_F(SetProtocol, AlreadySpecificSendsNothing) {
    ResetCard(kDualAtr);
    port_->QueueRead({0xFF, 0x10, 0x11, 0xFE});
    port_->QueueRead({0xFF, 0x10, 0x11, 0xFE});
    ULONG selected;
    ASSERT_EQ(Select(SCARD_PROTOCOL_T0, &selected), STATUS_SUCCESS);
    EXPECT_EQ(selected, SCARD_PROTOCOL_T0);
    port_->ClearTrace();
    // The state is already specific with T=0, so the second selection answers from it without any
    // traffic.
    ASSERT_EQ(Select(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &selected), STATUS_SUCCESS);
    EXPECT_EQ(selected, SCARD_PROTOCOL_T0);
    EXPECT_TRUE(port_->Trace().empty());
}

TEST_F(SetProtocol, RefusedFasterRateFallsBackToTheDefaultAfterAColdReset) {
    ResetCard(kDualAtr);
    AskForFasterRate();
    port_->QueueRead({0xFF, 0x11, 0x93, 0x7D});  // echo
    // The card's answer differs from the request, so the driver resets the card (0x4F, 0x43, ATR)
    // and tries again at the default rate.
    port_->QueueRead({0xFF, 0x11, 0x01, 0xEF});  // the card answers without PTS1: refused
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(kDualAtr);
    port_->QueueRead({0xFF, 0x11, 0x11, 0xFF});  // echo of the default request
    port_->QueueRead({0xFF, 0x11, 0x11, 0xFF});
    ULONG selected;
    ASSERT_EQ(Select(SCARD_PROTOCOL_T1, &selected), STATUS_SUCCESS);
    EXPECT_EQ(selected, SCARD_PROTOCOL_T1);
    Trace trace = port_->Trace();
    // Exactly one write of 0x43 shows that the fallback did a single reset.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "WRITE 43"), 1);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "WRITE ff1111ff"), trace.end());
    EXPECT_EQ(Smartcard()->CardCapabilities.PtsData.Type, PTS_TYPE_DEFAULT);
    EXPECT_EQ(Reader()->BaudRate.BaudRate, 9600u);
}

struct Failure {
    const char* name;
    std::vector<Bytes> reads;  // what the line delivers after the request
    NTSTATUS status;
};

class SetProtocolFailure : public SetProtocol, public ::testing::WithParamInterface<Failure> {};

// Each case ends with its own status, no protocol selected and the card left negotiable.
TEST_P(SetProtocolFailure, EndsWithItsStatusAndNoProtocol) {
    ResetCard(kDualAtr);
    for (const Bytes& read : GetParam().reads) port_->QueueRead(read);
    ULONG selected = 99;
    EXPECT_EQ(Select(SCARD_PROTOCOL_T1, &selected), GetParam().status);
    EXPECT_EQ(selected, 0u);
    EXPECT_EQ(Smartcard()->CardCapabilities.Protocol.Selected, 0u);
    EXPECT_EQ(Smartcard()->ReaderCapabilities.CurrentState, SCARD_NEGOTIABLE);
}

// The reads are, in order: echo and a differing answer; echo alone; and no reads at all.
const Failure kFailures[] = {
    {"RefusedAtTheDefaultRate", {{0xFF, 0x11, 0x11, 0xFF}, {0xFF, 0x10, 0x11, 0xFE}},
     STATUS_DEVICE_PROTOCOL_ERROR},
    {"NoAnswer", {{0xFF, 0x11, 0x11, 0xFF}}, STATUS_DEVICE_PROTOCOL_ERROR},
    {"NoEcho", {}, STATUS_IO_TIMEOUT},
};

INSTANTIATE_TEST_SUITE_P(Failures, SetProtocolFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SetProtocol, ProtocolTheCardDoesNotOfferIsRefused) {
    // No TCK is appended, and the ATR offers only T=0, so a T=1 request is refused without
    // traffic.
    ResetCard({0x3B, 0x02, 0x14, 0x50});  // T=0 only
    ULONG selected;
    EXPECT_EQ(Select(SCARD_PROTOCOL_T1, &selected), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_TRUE(port_->Trace().empty());
}

TEST_F(SetProtocol, ReplyWithoutRoomForTheProtocolIsRefusedBeforeAnythingIsSent) {
    ResetCard(kDualAtr);
    ULONG selected;
    // Three bytes cannot hold the ULONG reply, so the request is refused before anything is
    // written.
    EXPECT_EQ(Select(SCARD_PROTOCOL_T1, &selected, 3), STATUS_BUFFER_TOO_SMALL);
    EXPECT_TRUE(port_->Trace().empty());
}

}  // namespace
