// Transmission on the wire: the T=0 procedure-byte handshake and T=1 block framing, with the
// reader's echo read back after every write.
#include <cstring>

#include "scripted_reader_fixture.h"

namespace {

class Transmit : public ScriptedReaderTest {
protected:
    // A card answered its reset and runs the protocol; the next traffic is the command's.
    void CardIn(ULONG protocol, bool crc = false) {
        // A cold reset is answered by 0x4F, 0x43 and then an ATR offering T=0 and T=1; the
        // protocol, EDC and specific state are then set directly instead of negotiated.
        port_->QueueRead({0x4F});
        port_->QueueRead({0x43});
        port_->QueueRead(WithTck({0x3B, 0x80, 0x80, 0x01}));
        Bytes atr;
        ASSERT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_SUCCESS);
        SCARD_CARD_CAPABILITIES& card = Smartcard()->CardCapabilities;
        card.Protocol.Selected = protocol;
        card.T1.EDC = crc ? 1 : 0;
        SetCardState(SCARD_SPECIFIC);
        port_->ClearTrace();
    }

    // The request is an 8-byte SCARD_IO_REQUEST header followed by the APDU; the reply's first 8
    // bytes are the header and are stripped from the answer.
    NTSTATUS Send(ULONG protocol, const Bytes& apdu, Bytes* answer) {
        Bytes request(8 + apdu.size());
        SCARD_IO_REQUEST header{protocol, 8};
        std::memcpy(request.data(), &header, sizeof header);
        std::memcpy(request.data() + 8, apdu.data(), apdu.size());
        Bytes reply(8 + 300);
        ULONG returned = 0;
        NTSTATUS status = handle_->DeviceControl(IOCTL_SMARTCARD_TRANSMIT, request.data(),
                                                 static_cast<ULONG>(request.size()), reply.data(),
                                                 static_cast<ULONG>(reply.size()), &returned);
        answer->assign(reply.begin() + (returned >= 8 ? 8 : 0), reply.begin() + returned);
        return status;
    }

    // XOR of all bytes; Block appends it as the LRC epilogue.
    static UCHAR Lrc(const Bytes& bytes) {
        UCHAR lrc = 0;
        for (UCHAR b : bytes) lrc ^= b;
        return lrc;
    }
    static Bytes Block(Bytes prologueAndInf) {
        prologueAndInf.push_back(Lrc(prologueAndInf));
        return prologueAndInf;
    }
    // A block of the card, as the driver reads it: its prologue, then the rest.
    void QueueCardBlock(const Bytes& block) {
        port_->QueueRead(Bytes(block.begin(), block.begin() + 3));
        port_->QueueRead(Bytes(block.begin() + 3, block.end()));
    }
};

TEST_F(Transmit, T0CaseTwoSendsTheHeaderThenReadsTheWholeAnswer) {
    CardIn(SCARD_PROTOCOL_T0);
    const Bytes apdu = {0x00, 0xB0, 0x00, 0x00, 0x10};
    port_->QueueRead(apdu);    // echo
    port_->QueueRead({0xB0});  // INS: go on
    Bytes data(16, 0x5A);
    data.push_back(0x90);
    data.push_back(0x00);
    port_->QueueRead(data);
    Bytes answer;
    ASSERT_EQ(Send(SCARD_PROTOCOL_T0, apdu, &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer, data);
    // The 5-byte echo read, the 1-byte procedure byte, then 16 data bytes plus two status bytes in
    // one read of 18.
    EXPECT_EQ(port_->Trace(), (Trace{"PURGE 8", "WRITE 00b0000010", "READ 5", "READ 1", "READ 18"}));
}

TEST_F(Transmit, GuardTimeSendsOneByteARequest) {
    CardIn(SCARD_PROTOCOL_T0);
    const Bytes apdu = {0x00, 0xB0, 0x00, 0x00, 0x01};
    struct Case {
        ULONG guardTime;
        Trace writes;
    };
    // With a guard time of 12 each byte goes out in its own write; with 0 the header is one write.
    const Case cases[] = {
        {0, {"WRITE 00b0000001"}},
        {12, {"WRITE 00", "WRITE b0", "WRITE 00", "WRITE 00", "WRITE 01"}},
    };
    for (const Case& c : cases) {
        Smartcard()->CardCapabilities.GT = c.guardTime;
        port_->ClearTrace();
        port_->QueueRead(apdu);
        port_->QueueRead({0x90, 0x00});
        Bytes answer;
        ASSERT_EQ(Send(SCARD_PROTOCOL_T0, apdu, &answer), STATUS_SUCCESS);
        Trace writes;
        for (const std::string& entry : port_->Trace()) {
            if (entry.rfind("WRITE", 0) == 0) writes.push_back(entry);
        }
        EXPECT_EQ(writes, c.writes) << c.guardTime;
    }
}

TEST_F(Transmit, T0NullBytesWaitWithoutSendingAgain) {
    CardIn(SCARD_PROTOCOL_T0);
    const Bytes apdu = {0x00, 0xB0, 0x00, 0x00, 0x01};
    port_->QueueRead(apdu);
    // Each 0x60 costs one 1-byte read and no write.
    port_->QueueRead({0x60});
    port_->QueueRead({0x60});
    port_->QueueRead({0xB0});
    port_->QueueRead({0x42, 0x90, 0x00});
    Bytes answer;
    ASSERT_EQ(Send(SCARD_PROTOCOL_T0, apdu, &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer, (Bytes{0x42, 0x90, 0x00}));
    EXPECT_EQ(port_->Trace(),
              (Trace{"PURGE 8", "WRITE 00b0000001", "READ 5", "READ 1", "READ 1", "READ 1", "READ 3"}));
}

TEST_F(Transmit, T0ComplementSendsOneByteAtATime) {
    CardIn(SCARD_PROTOCOL_T0);
    const Bytes apdu = {0x00, 0xD6, 0x00, 0x00, 0x03, 0xAA, 0xBB, 0xCC};
    // The header echo comes back as one read; each data byte then follows a procedure byte 0x29
    // (0xD6 ^ 0xFF) and is sent alone after a purge.
    port_->QueueRead({0x00, 0xD6, 0x00, 0x00, 0x03});
    for (UCHAR b : {0xAA, 0xBB, 0xCC}) {
        port_->QueueRead({0x29});  // complement of INS
        port_->QueueRead({b});     // echo of the byte
    }
    port_->QueueRead({0x90});
    port_->QueueRead({0x00});
    Bytes answer;
    ASSERT_EQ(Send(SCARD_PROTOCOL_T0, apdu, &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
    EXPECT_EQ(port_->Trace(),
              (Trace{"PURGE 8", "WRITE 00d6000003", "READ 5", "READ 1", "PURGE 8", "WRITE aa", "READ 1", "READ 1",
                     "PURGE 8", "WRITE bb", "READ 1", "READ 1", "PURGE 8", "WRITE cc", "READ 1", "READ 1", "READ 1"}));
}

TEST_F(Transmit, T0CardThatKeepsAskingForTimeIsGivenUpOn) {
    CardIn(SCARD_PROTOCOL_T0);
    // With a waiting time of zero, each null byte costs one tick.
    Smartcard()->CardCapabilities.T0.WT = 0;  // one tick per null byte keeps the test short
    const Bytes apdu = {0x00, 0xB0, 0x00, 0x00, 0x01};
    port_->QueueRead(apdu);
    // 150 null bytes exceed what the driver allows, so it stops with a timeout before it reads
    // them all.
    for (int i = 0; i < 150; ++i) port_->QueueRead({0x60});
    Bytes answer;
    EXPECT_EQ(Send(SCARD_PROTOCOL_T0, apdu, &answer), STATUS_IO_TIMEOUT);
}

TEST_F(Transmit, T1BlocksAreReadAsPrologueThenTheirLength) {
    CardIn(SCARD_PROTOCOL_T1);
    // The driver opens with an IFS exchange before the I-block, so both blocks and both replies
    // are queued.
    const Bytes ifsRequest = Block({0x00, 0xC1, 0x01, 0xFE});
    const Bytes ifsResponse = Block({0x00, 0xE1, 0x01, 0xFE});
    const Bytes apdu = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    Bytes iBlock;
    iBlock.reserve(3 + apdu.size() + 1);
    // The prologue is NAD 0, PCB 0 (first I-block) and LEN equal to the APDU size.
    for (UCHAR b : {UCHAR{0x00}, UCHAR{0x00}, static_cast<UCHAR>(apdu.size())}) iBlock.push_back(b);
    for (UCHAR b : apdu) iBlock.push_back(b);
    iBlock = Block(iBlock);
    const Bytes answerBlock = Block({0x00, 0x00, 0x02, 0x90, 0x00});
    port_->QueueRead(ifsRequest);  // echo
    port_->QueueRead(Bytes(ifsResponse.begin(), ifsResponse.begin() + 3));
    port_->QueueRead(Bytes(ifsResponse.begin() + 3, ifsResponse.end()));
    port_->QueueRead(iBlock);  // echo
    port_->QueueRead(Bytes(answerBlock.begin(), answerBlock.begin() + 3));
    port_->QueueRead(Bytes(answerBlock.begin() + 3, answerBlock.end()));
    Bytes answer;
    ASSERT_EQ(Send(SCARD_PROTOCOL_T1, apdu, &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
    auto hex = [](const Bytes& bytes) {
        std::string text = "WRITE ";
        char digits[3];
        for (UCHAR b : bytes) {
            std::snprintf(digits, sizeof digits, "%02x", b);
            text += digits;
        }
        return text;
    };
    // A 5-byte echo, then a 3-byte prologue and 2 more bytes (INF plus LRC); then the 11-byte
    // I-block echo, a 3-byte prologue and 3 more bytes.
    EXPECT_EQ(port_->Trace(), (Trace{"PURGE 8", hex(ifsRequest), "READ 5", "READ 3", "READ 2", "PURGE 8", hex(iBlock),
                                     "READ " + std::to_string(iBlock.size()), "READ 3", "READ 3"}));
}

TEST_F(Transmit, T1WithCrcReadsTwoCheckBytes) {
    CardIn(SCARD_PROTOCOL_T1, true);
    port_->EchoWrites(true);
    // With CRC, a block announcing 4 INF bytes is followed by 4 + 2 = 6 bytes; the IFS echo is
    // also 4 + 2 = 6.
    port_->QueueRead({0x00, 0xE1, 0x04});            // a prologue announcing four bytes
    port_->QueueRead({1, 2, 3, 4, 5, 6});
    Bytes answer;
    Send(SCARD_PROTOCOL_T1, {0x00, 0xA4, 0x00, 0x00}, &answer);
    Trace trace = port_->Trace();
    ASSERT_GE(trace.size(), 5u);
    // Entry 2 is the 6-byte echo, then the prologue, then the 6 bytes it announced.
    EXPECT_EQ(Trace(trace.begin() + 2, trace.begin() + 5), (Trace{"READ 6", "READ 3", "READ 6"}));
}

TEST_F(Transmit, MissingEchoEndsTheExchangeAtOnce) {
    CardIn(SCARD_PROTOCOL_T1);
    Bytes answer;
    EXPECT_EQ(Send(SCARD_PROTOCOL_T1, {0x00, 0xA4, 0x00, 0x00}, &answer), STATUS_IO_TIMEOUT);
    // With nothing queued, the echo read comes back empty and no further request follows.
    EXPECT_EQ(port_->Trace().size(), 3u);  // the purge, the block and the read of its echo
}

// Bytes of the card still arriving when the receive buffer was emptied come before the echo:
// the echo must not then be read as the card's answer (our own I-block, with a sequence number
// the card could have used, taken for the card's).
TEST_F(Transmit, LateCardBytesBeforeTheEchoEndTheExchange) {
    CardIn(SCARD_PROTOCOL_T1);
    const Bytes apdu = {0x80, 0xCE, 0x00, 0x04, 0x04};
    port_->EchoWrites(true);
    QueueCardBlock(Block({0x00, 0xE1, 0x01, 0xFE}));
    QueueCardBlock(Block({0x00, 0x00, 0x02, 0x90, 0x00}));
    Bytes answer;
    ASSERT_EQ(Send(SCARD_PROTOCOL_T1, apdu, &answer), STATUS_SUCCESS);
    port_->EchoWrites(false);

    // PCB 0x40 sets the sequence bit, because this is the second I-block of the session.
    Bytes iBlock = {0x00, 0x40, static_cast<UCHAR>(apdu.size())};
    iBlock.insert(iBlock.end(), apdu.begin(), apdu.end());
    iBlock = Block(iBlock);
    // Nine late bytes come first, as one chunk; the echo, also nine bytes, is its own chunk.
    port_->QueueRead(Bytes{0x03, 0x90, 0x00, 0xD0, 0x48, 0x00, 0x40, 0x06, 0x00});  // late bytes
    port_->QueueRead(iBlock);                                                   // the echo
    port_->ClearTrace();
    EXPECT_EQ(Send(SCARD_PROTOCOL_T1, apdu, &answer), STATUS_DEVICE_PROTOCOL_ERROR);
    EXPECT_TRUE(answer.empty());
    // What followed was read and dropped, so the next exchange starts on a quiet line.
    Trace trace = port_->Trace();
    ASSERT_GE(trace.size(), 4u);
    // The read sized for the echo gets the late bytes instead, and the mismatch fails the
    // exchange.
    EXPECT_EQ(trace[2], "READ " + std::to_string(iBlock.size()));
    // The driver then reads MIN_BUFFER_SIZE bytes to drain the echo, so it is dropped and not
    // taken as an answer.
    EXPECT_EQ(trace[3], "READ " + std::to_string(MIN_BUFFER_SIZE));
}

// An echo with one character changed by a line error still lets the card's answer decide.
TEST_F(Transmit, OneChangedEchoCharacterLetsTheAnswerDecide) {
    CardIn(SCARD_PROTOCOL_T1);
    Bytes ifsEcho = Block({0x00, 0xC1, 0x01, 0xFE});
    // Flips one bit of the INF byte, leaving a one-character difference.
    ifsEcho[3] ^= 0x10;
    port_->QueueRead(ifsEcho);
    QueueCardBlock(Block({0x00, 0xE1, 0x01, 0xFE}));
    // The I-block echo: PCB 0, LEN 4 and the four APDU bytes.
    port_->QueueRead(Block({0x00, 0x00, 0x04, 0x00, 0xA4, 0x00, 0x00}));  // echo of the I-block
    QueueCardBlock(Block({0x00, 0x00, 0x02, 0x90, 0x00}));
    Bytes answer;
    ASSERT_EQ(Send(SCARD_PROTOCOL_T1, {0x00, 0xA4, 0x00, 0x00}, &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
}

TEST_F(Transmit, T1SilentCardEndsWithATimeOutAfterItsRetries) {
    CardIn(SCARD_PROTOCOL_T1);
    port_->EchoWrites(true);
    Bytes answer;
    EXPECT_EQ(Send(SCARD_PROTOCOL_T1, {0x00, 0xA4, 0x00, 0x00}, &answer), STATUS_IO_TIMEOUT);
    Trace trace = port_->Trace();
    size_t writes = 0;
    // Counts writes so the test can check that blocks were resent and that the retries stopped.
    for (const std::string& entry : trace) writes += entry.rfind("WRITE", 0) == 0;
    EXPECT_GT(writes, 1u);   // blocks were sent again
    EXPECT_LT(writes, 20u);  // and not for ever
}

}  // namespace
