// T=1 transmits against the card model on a clean line: the session's IFS offer, chaining in
// both directions, the card's WTX and IFS requests, and answers that do not fit.
#include <gtest/gtest.h>

#include <algorithm>

#include "card/card_types.h"
#include "engine_bench.h"

namespace oxl::smclib::testing {
namespace {

const Bytes kSelectMf = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
const Bytes kOk = {0x90, 0x00};

// Dereferences the "t1" configuration without checking it, then overrides its IFSC and its check
// method.
sim::CardConfig T1Card(std::uint8_t ifsc, bool crc = false) {
    sim::CardConfig config = *sim::CardConfigFor("t1");
    config.ifsc = ifsc;
    config.crc = crc;
    return config;
}

// The length goes big-endian into P1 P2, so 1024 gives 80 CE 04 00, and the card answers
// TestDataAnswer(length).
Bytes TestData(std::size_t length) {
    return {0x80, 0xCE, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// ECHO with `length` data bytes, in short or extended form; the card answers the data.
Bytes Echo(const Bytes& data) {
    Bytes apdu = {0x80, 0xEE, 0x00, 0x00};
    if (data.size() <= 255) {
        apdu.push_back(static_cast<std::uint8_t>(data.size()));
        apdu.insert(apdu.end(), data.begin(), data.end());
        apdu.push_back(0x00);
    } else {
        apdu.insert(apdu.end(), {0x00, static_cast<std::uint8_t>(data.size() >> 8),
                                 static_cast<std::uint8_t>(data.size())});
        apdu.insert(apdu.end(), data.begin(), data.end());
        apdu.insert(apdu.end(), {0x00, 0x00});
    }
    return apdu;
}

Bytes Pattern(std::size_t length) {
    Bytes data(length);
    // Byte i is i*7+1 mod 256, giving 01 08 0F and so on.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return data;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool IsIBlock(const Bytes& block) {
    // A clear bit 7 in the PCB marks an I-block.
    return block.size() >= 3 && (block[1] & 0x80) == 0;
}

// Information field sizes of the I-blocks in one direction of the log.
std::vector<std::size_t> ISizes(const std::vector<ExchangeRecord>& log, bool sent) {
    // LEN is taken as the size, and empty replies from timed-out reads are skipped.
    std::vector<std::size_t> sizes;
    for (const ExchangeRecord& r : log) {
        const Bytes& block = sent ? r.sent : r.received;
        if (IsIBlock(block)) sizes.push_back(block[2]);
    }
    return sizes;
}

TEST(T1Exchange, OffersOurIfsdOncePerSessionThenSendsTheCommand) {
    T1Bench bench(T1Card(254));
    ASSERT_EQ(bench.Transmit(kSelectMf), STATUS_SUCCESS);
    EXPECT_EQ(bench.context.Answer(), kOk);
    ASSERT_GE(bench.log.size(), 2u);
    // An S(IFS request) offering FE, our MaxIFSD of 254, with LRC 3E = 00 XOR C1 XOR 01 XOR FE;
    // the card answers with an S(IFS response), E1, of the same size.
    EXPECT_EQ(bench.log[0].sent, (Bytes{0x00, 0xC1, 0x01, 0xFE, 0x3E}));
    EXPECT_EQ(bench.log[0].received, (Bytes{0x00, 0xE1, 0x01, 0xFE, 0x1E}));
    // An I-block with N(S) 0 and LEN 7, whose LRC 9E covers the prologue and the APDU.
    EXPECT_EQ(bench.log[1].sent, Concat({0x00, 0x00, 0x07}, Concat(kSelectMf, {0x9E})));

    bench.log.clear();
    ASSERT_EQ(bench.Transmit(kSelectMf), STATUS_SUCCESS);
    ASSERT_EQ(bench.log.size(), 1u);
    EXPECT_EQ(bench.log[0].sent[1], 0x40);  // N(S) 1, no second IFS offer
}

TEST(T1Exchange, ChainsBothWays) {
    struct Case {
        const char* name;
        std::uint8_t ifsc;
        bool crc;
        Bytes apdu;
        Bytes answer;
        std::size_t sentMax;      // largest I-block we send
        std::size_t receivedMax;  // largest I-block the card sends
    };
    const Bytes data200 = Pattern(200);
    const Bytes data600 = Pattern(600);
    // The 4-byte TestData command fits in one block, so sentMax is 4, while long answers arrive in
    // 254-byte pieces. The 206-byte command carrying 200 echo bytes goes in pieces of 32, and its
    // 202-byte answer fits in one block.
    const Case cases[] = {
        {"1 KB answer at our IFSD", 254, false, TestData(1024), TestDataAnswer(1024), 4, 254},
        {"1 KB answer with CRC", 254, true, TestData(1024), TestDataAnswer(1024), 4, 254},
        {"long command at IFSC 32", 32, false, Echo(data200), Concat(data200, kOk), 32, 202},
        {"extended command and answer", 32, true, Echo(data600), Concat(data600, kOk), 32, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T1Bench bench(T1Card(c.ifsc, c.crc));
        ASSERT_EQ(bench.Transmit(c.apdu), STATUS_SUCCESS);
        EXPECT_EQ(bench.context.Answer(), c.answer);
        const auto sent = ISizes(bench.log, true);
        const auto received = ISizes(bench.log, false);
        EXPECT_EQ(*std::max_element(sent.begin(), sent.end()), c.sentMax);
        EXPECT_EQ(*std::max_element(received.begin(), received.end()), c.receivedMax);
    }
}

TEST(T1Exchange, ExtendsTheWaitingTimeForTheNextBlockOnly) {
    // The first transmit gets the IFS exchange out of the way, so the second transmit's log starts
    // at the card's S(WTX request).
    T1Bench bench(T1Card(254));
    ASSERT_EQ(bench.Transmit(kSelectMf), STATUS_SUCCESS);
    bench.log.clear();
    bench.card.RequestWtx(5, {});
    ASSERT_EQ(bench.Transmit(TestData(600)), STATUS_SUCCESS);
    EXPECT_EQ(bench.context.Answer(), TestDataAnswer(600));
    ASSERT_GE(bench.log.size(), 3u);
    EXPECT_EQ(bench.log[0].received[1], 0xC3);          // S(WTX request)
    // E3 is an S(WTX response) with the same multiplier 5, and its LRC is E7 = 00 XOR E3 XOR 01
    // XOR 05.
    EXPECT_EQ(bench.log[1].sent, (Bytes{0x00, 0xE3, 0x01, 0x05, 0xE7}));  // answered in kind
    // Only the read right after our WTX response runs with Wtx 5, and the engine clears it again
    // afterwards.
    for (std::size_t i = 0; i < bench.log.size(); ++i) {
        EXPECT_EQ(bench.log[i].wtx, i == 1 ? 5 : 0) << "exchange " << i;
    }
    EXPECT_EQ(bench.context.ext.T1.Wtx, 0);
}

TEST(T1Exchange, TakesTheIfscTheCardAsksFor) {
    T1Bench bench(T1Card(254));
    // The card asks for this during the first transmit, so the echo that follows must go in pieces
    // of at most 20.
    bench.card.RequestIfs(20);
    ASSERT_EQ(bench.Transmit(kSelectMf), STATUS_SUCCESS);
    const Bytes data = Pattern(100);
    bench.log.clear();
    ASSERT_EQ(bench.Transmit(Echo(data)), STATUS_SUCCESS);
    EXPECT_EQ(bench.context.Answer(), Concat(data, kOk));
    const auto sent = ISizes(bench.log, true);
    EXPECT_EQ(*std::max_element(sent.begin(), sent.end()), 20u);
}

TEST(T1Exchange, RefusesAnIfsOfZeroAndCarriesOn) {
    T1Bench bench(T1Card(254));
    ASSERT_EQ(bench.Transmit(kSelectMf), STATUS_SUCCESS);
    // The card keeps asking for an IFSC of 0, which is no size: the command cannot finish.
    bench.card.RequestIfs(0);
    const NTSTATUS status = bench.Transmit(kSelectMf);
    EXPECT_EQ(status, STATUS_DEVICE_PROTOCOL_ERROR);
    EXPECT_EQ(bench.context.information, 0u);
    // A PCB of E1 would be an S(IFS response) accepting size 0.
    for (const ExchangeRecord& r : bench.log) EXPECT_NE(r.sent[1], 0xE1) << "answered IFS 0";
    // The session survives the failed command.
    ASSERT_EQ(bench.Transmit(kSelectMf), STATUS_SUCCESS);
    EXPECT_EQ(bench.context.Answer(), kOk);
}

TEST(T1Exchange, ReceivesAnAnswerTooLongForTheClientToItsEnd) {
    T1Bench bench(T1Card(254));
    // A capacity of 100 against a 1026-byte answer, yet the chain is still read to its end.
    ASSERT_EQ(bench.Transmit(TestData(1024), 100), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(bench.context.information, 0u);
    // The card was kept in step: the next command needs no recovery.
    bench.log.clear();
    ASSERT_EQ(bench.Transmit(kSelectMf), STATUS_SUCCESS);
    // A single exchange, with no resynchronisation or repeated block before the command.
    EXPECT_EQ(bench.log.size(), 1u);
}

TEST(T1Exchange, RefusesACommandTooShortToBeOne) {
    T1Bench bench(T1Card(254));
    // Two bytes fall short of a command header, so no block is built and the log stays empty.
    EXPECT_EQ(bench.Transmit({0x00, 0xA4}), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(bench.log.empty());
    ASSERT_EQ(bench.Transmit(kSelectMf), STATUS_SUCCESS);
}

}  // namespace
}  // namespace oxl::smclib::testing
