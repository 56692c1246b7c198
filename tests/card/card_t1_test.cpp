// The card's side of T=1, driven block by block as a reader would: I-block numbering,
// chaining both ways, S-blocks in both directions, and the answers to faulty blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card.h"
#include "card/t1_block.h"
#include "card_test_util.h"

namespace oxl::sim {
namespace {

using testing_support::Block;
using testing_support::Hex;
using testing_support::HexOf;
using testing_support::OneBlock;

// A reader's side of the happy path, enough to drive the card through exchanges.
class Reader {
  public:
    // The reader's EDC must match the card's: the default LRC fits T1Card(), and CRC needs
    // T1Card(true).
    Reader(Card& card, T1Edc edc = T1Edc::Lrc) : card_(card), edc_(edc) {}

    // Builds one block with the reader's EDC, feeds it to the card and decodes the reply as one
    // block. It leaves ns_ and nr_ alone, so callers sending I-blocks this way number them by
    // hand.
    T1Block Send(std::uint8_t pcb, const std::vector<std::uint8_t>& inf = {}) {
        return OneBlock(card_.Receive(Block(pcb, inf, edc_)), edc_);
    }

    // Sends the APDU in I-blocks of `chunk` bytes, collects the chained answer.
    std::vector<std::uint8_t> Transmit(const std::vector<std::uint8_t>& apdu, std::size_t chunk,
                                       std::size_t* answer_blocks = nullptr) {
        T1Block reply;
        // Each chunk but the last sets the more bit: 106 bytes at chunk 20 go as five full blocks
        // and one of 6. N(S) alternates per I-block. Each chained block must be acknowledged by an
        // R-block naming the next N(S), which is the already flipped ns_.
        for (std::size_t sent = 0; sent < apdu.size();) {
            const std::size_t size = std::min(chunk, apdu.size() - sent);
            const bool more = sent + size < apdu.size();
            reply =
                Send(IPcb(ns_, more), {apdu.begin() + static_cast<std::ptrdiff_t>(sent),
                                       apdu.begin() + static_cast<std::ptrdiff_t>(sent + size)});
            ns_ ^= 1;
            sent += size;
            if (more) {
                EXPECT_EQ(reply.pcb, RPcb(ns_, RError::None)) << "acknowledge chained block";
            }
        }
        // reply now holds the card's answer to the final block. Each answer I-block must carry
        // N(S) equal to nr_. The reader flips nr_ and keeps the INF, and while the more bit is set
        // it asks for the next block with an R-block naming nr_.
        std::vector<std::uint8_t> answer;
        std::size_t blocks = 0;
        while (true) {
            EXPECT_EQ(KindOf(reply.pcb), BlockKind::I);
            EXPECT_EQ((reply.pcb & kPcbNs) != 0, nr_ == 1) << "card N(S)";
            // A non-I reply has already failed the check above; breaking here stops the loop from
            // treating it as data.
            if (KindOf(reply.pcb) != BlockKind::I) break;
            nr_ ^= 1;
            ++blocks;
            answer.insert(answer.end(), reply.inf.begin(), reply.inf.end());
            if ((reply.pcb & kPcbMore) == 0) break;
            reply = Send(RPcb(nr_, RError::None));
        }
        if (answer_blocks) *answer_blocks = blocks;
        return answer;
    }

    // Used after S(RESYNCH), which returns both sides to sequence number 0.
    void ResetNumbers() { ns_ = nr_ = 0; }

  private:
    Card& card_;
    T1Edc edc_;
    // ns_ is the N(S) of the reader's next I-block, and nr_ the N(S) expected on the card's next
    // one. Both start at 0, as on a freshly reset card.
    unsigned ns_ = 0;
    unsigned nr_ = 0;
};

// The cold reset powers the card so its blocks get answers. crc selects CRC instead of LRC as the
// EDC.
std::unique_ptr<Card> T1Card(bool crc = false) {
    CardConfig config;  // T=1, IFSC 32
    config.crc = crc;
    auto card = std::make_unique<Card>(config);
    card->Reset(ResetKind::Cold);
    return card;
}

// The case-3 command used throughout, whose whole answer is kOk.
const std::vector<std::uint8_t> kSelectMf = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
const std::vector<std::uint8_t> kOk = {0x90, 0x00};

// Three exchanges make the reader send I(0), I(1), I(0), and Transmit expects the same alternation
// from the card.
TEST(CardT1, SequenceNumbersAlternate) {
    auto card = T1Card();
    Reader reader(*card);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.Transmit(kSelectMf, 254), kOk);
}

struct ChainCase {
    const char* name;
    std::uint8_t ifsd;  // 0: the default 32, no IFS request
    std::size_t blocks;
};

// The answer is 1024 bytes plus 90 00, 1026 in all. At IFSD 32 that is 32 full blocks and one of
// 2, 33 blocks. At IFSD 254 it is four full blocks and one of 10, 5 blocks.
const ChainCase kChains[] = {{"default_ifsd_32", 0, 33}, {"ifsd_254", 254, 5}};

class CardT1Chaining : public testing::TestWithParam<ChainCase> {};

// 1 KB of test data (extended Le) comes back chained at the reader's IFSD.
TEST_P(CardT1Chaining, LongAnswerIsChainedAtIfsd) {
    auto card = T1Card();
    Reader reader(*card);
    if (GetParam().ifsd != 0) {
        // S(IFS request) carries the new IFSD, and the card must confirm with an S(IFS response)
        // carrying the same value.
        const T1Block reply = reader.Send(SPcb(SType::Ifs, false), {GetParam().ifsd});
        EXPECT_EQ(reply.pcb, SPcb(SType::Ifs, true));
        EXPECT_EQ(reply.inf, std::vector<std::uint8_t>{GetParam().ifsd});
    }
    std::size_t blocks = 0;
    // P1-P2 0x0400 asks 1024 bytes and the extended Le 04 00 allows them all. The data runs 00,
    // 01, ... wrapping at each byte.
    const auto answer = reader.Transmit(Hex("80 CE 04 00 00 04 00"), 254, &blocks);
    ASSERT_EQ(answer.size(), 1026u);
    for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(answer[i], static_cast<std::uint8_t>(i)) << i;
    EXPECT_EQ(answer[1024], 0x90);
    EXPECT_EQ(blocks, GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(Card, CardT1Chaining, testing::ValuesIn(kChains),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CardT1, ReaderChainingIsAcknowledgedAndReassembled) {
    auto card = T1Card();
    Reader reader(*card);
    // A case-4 echo: header with Lc 100, 100 data bytes, then Le 00. The expected answer is the
    // data followed by 90 00. At chunk 20 the 106 bytes go as six I-blocks, five of them chained.
    std::vector<std::uint8_t> echo = {0x80, 0xEE, 0x00, 0x00, 100};
    for (int i = 0; i < 100; ++i) echo.push_back(static_cast<std::uint8_t>(0xA0 + i));
    echo.push_back(0x00);
    std::vector<std::uint8_t> expected(echo.begin() + 5, echo.end() - 1);
    expected.insert(expected.end(), kOk.begin(), kOk.end());
    EXPECT_EQ(reader.Transmit(echo, 20), expected);
}

TEST(CardT1, WtxRequestPrecedesTheDelayedAnswer) {
    auto card = T1Card();
    // The card's next answer is replaced by an S(WTX request) with INF 3. Once the reader answers
    // it, the real answer follows, delayed by 200 ms.
    card->RequestWtx(3, std::chrono::milliseconds(200));
    const Emissions request = card->Receive(Block(IPcb(0, false), kSelectMf));
    const T1Block wtx = OneBlock(request);
    EXPECT_EQ(wtx.pcb, SPcb(SType::Wtx, false));
    EXPECT_EQ(wtx.inf, std::vector<std::uint8_t>{3});
    // A damaged block instead of the response: the request is sent again.
    auto damaged = Block(SPcb(SType::Wtx, true), {3});
    // Flipping every bit of the last byte spoils the EDC.
    damaged.back() ^= 0xFF;
    EXPECT_EQ(Flatten(card->Receive(damaged)), Flatten(request));

    // Exactly one emission, delayed 200 ms, carrying I(0) with the select's status.
    const Emissions answer = card->Receive(Block(SPcb(SType::Wtx, true), {3}));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].delay, std::chrono::milliseconds(200));
    const T1Block i = OneBlock(answer);
    EXPECT_EQ(i.pcb, IPcb(0, false));
    EXPECT_EQ(i.inf, kOk);
}

TEST(CardT1, CardOffersNewIfscAndHoldsReaderToIt) {
    auto card = T1Card();
    Reader reader(*card);
    // RequestIfs makes the card put an S(IFS request) of 64 in place of its next answer. The
    // answer itself follows the reader's response.
    card->RequestIfs(64);
    const T1Block request = reader.Send(IPcb(0, false), kSelectMf);
    EXPECT_EQ(request.pcb, SPcb(SType::Ifs, false));
    EXPECT_EQ(request.inf, std::vector<std::uint8_t>{64});
    const T1Block answer = reader.Send(SPcb(SType::Ifs, true), {64});
    EXPECT_EQ(answer.pcb, IPcb(0, false));
    EXPECT_EQ(answer.inf, kOk);
    // 64 bytes now fit in one block, 65 do not.
    std::vector<std::uint8_t> fits = {0x80, 0xEE, 0x00, 0x00, 58};
    fits.resize(64, 0x11);
    fits.back() = 0x00;
    EXPECT_EQ(KindOf(reader.Send(IPcb(1, false), fits).pcb), BlockKind::I);
    // 65 bytes exceed IFSC 64. The card refuses with N(R) 0, because after accepting I(1) it
    // expects I(0).
    std::vector<std::uint8_t> too_long(65, 0x11);
    EXPECT_EQ(reader.Send(IPcb(0, false), too_long).pcb, RPcb(0, RError::Other));
}

TEST(CardT1, ResynchResetsSequenceNumbers) {
    auto card = T1Card();
    Reader reader(*card);
    reader.Transmit(kSelectMf, 254);  // both sides at N(S) = 1 now
    EXPECT_EQ(reader.Send(SPcb(SType::Resynch, false)).pcb, SPcb(SType::Resynch, true));
    reader.ResetNumbers();
    EXPECT_EQ(reader.Transmit(kSelectMf, 254), kOk);
}

// The long answer's first block is I(0) with the more bit set. S(ABORT) ends that chain, so the
// reader's next I(1) gets a whole answer as the card's I(1).
TEST(CardT1, AbortDropsTheChainInProgress) {
    auto card = T1Card();
    const T1Block first =
        OneBlock(card->Receive(Block(IPcb(0, false), Hex("80 CE 04 00 00 04 00"))));
    EXPECT_EQ(first.pcb, IPcb(0, true));
    const T1Block abort = OneBlock(card->Receive(Block(SPcb(SType::Abort, false), {})));
    EXPECT_EQ(abort.pcb, SPcb(SType::Abort, true));
    const T1Block next = OneBlock(card->Receive(Block(IPcb(1, false), kSelectMf)));
    EXPECT_EQ(next.pcb, IPcb(1, false));
    EXPECT_EQ(next.inf, kOk);
}

// Both R-blocks below must bring back the card's last I-block byte for byte.
TEST(CardT1, ReaderRBlockGetsTheLastBlockAgain) {
    auto card = T1Card();
    const Emissions answer = card->Receive(Block(IPcb(0, false), kSelectMf));
    // N(R) = 0 names the card's I(0) again: it did not arrive.
    EXPECT_EQ(Flatten(card->Receive(Block(RPcb(0, RError::EdcOrParity), {}))), Flatten(answer));
    // Asking for a next block when nothing is left also gets the last block, not a new one.
    EXPECT_EQ(Flatten(card->Receive(Block(RPcb(1, RError::None), {}))), Flatten(answer));
}

// corrupted_index marks the one byte delivered through OnCorruptedByte instead of OnByte. Cases
// that damage the EDC or parity expect 0x81, the rest 0x82.
struct FaultCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int corrupted_index;  // -1: none
    bool idle_after;
    std::uint8_t r_pcb;  // the card's R-block: N(R) 0 and the error bits
};

// Flips the low bit of the trailing LRC byte so the block fails its EDC check.
std::vector<std::uint8_t> WithBadLrc() {
    auto b = Block(IPcb(0, false), kSelectMf);
    b.back() ^= 0x01;
    return b;
}

// len_ff and cut_short give the card no valid block end (LEN FF, or LEN 5 with only 2 INF bytes),
// so it can answer only once the line goes idle. longer_than_ifsc sends 33 INF bytes against IFSC
// 32. wrong_ns sends I(1) where I(0) is due.
const FaultCase kFaults[] = {
    {"bad_edc", WithBadLrc(), -1, false, 0x81},
    {"parity_error", Block(IPcb(0, false), kSelectMf), 4, false, 0x81},
    {"unexpected_nad", Block(IPcb(0, false), kSelectMf, T1Edc::Lrc, 0x21), -1, false, 0x82},
    {"len_ff_waits_for_idle", Hex("00 00 FF 00 00 00 00"), -1, true, 0x82},
    {"cut_short", Hex("00 00 05 00 A4"), -1, true, 0x82},
    {"wrong_ns", Block(IPcb(1, false), kSelectMf), -1, false, 0x82},
    {"longer_than_ifsc", Block(IPcb(0, false), std::vector<std::uint8_t>(33, 0)), -1, false, 0x82},
    {"reserved_s_type", Block(0xC5, {}), -1, false, 0x82},
    {"wtx_request_from_reader", Block(SPcb(SType::Wtx, false), {1}), -1, false, 0x82},
    {"ifs_0", Block(SPcb(SType::Ifs, false), {0}), -1, false, 0x82},
    {"ifs_255", Block(SPcb(SType::Ifs, false), {255}), -1, false, 0x82},
    {"unsolicited_s_response", Block(SPcb(SType::Wtx, true), {1}), -1, false, 0x82},
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class CardT1Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(CardT1Faults, AnsweredWithRBlockThenSameRBlockAgain) {
    const FaultCase& c = GetParam();
    auto card = T1Card();
    Emissions out;
    // Bytes are fed one at a time, as from the line, so the card must find the block's end itself.
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
        Append(out, static_cast<int>(i) == c.corrupted_index ? card->OnCorruptedByte(c.bytes[i])
                                                             : card->OnByte(c.bytes[i]));
    }
    // Checks that the bytes alone trigger no answer, then ends the block with line idle.
    if (c.idle_after) {
        EXPECT_TRUE(out.empty()) << "the card must wait for the block to end";
        out = card->OnLineIdle();
    }
    const T1Block r = OneBlock(out);
    EXPECT_EQ(r.pcb, c.r_pcb);
    // Our last block was an R-block: another faulty block gets it once more.
    EXPECT_EQ(Flatten(card->Receive(WithBadLrc())), Flatten(out));
    // And the exchange recovers with the block the card asked for.
    EXPECT_EQ(OneBlock(card->Receive(Block(IPcb(0, false), kSelectMf))).inf, kOk);
}

INSTANTIATE_TEST_SUITE_P(Card, CardT1Faults, testing::ValuesIn(kFaults),
                         [](const auto& test) { return std::string(test.param.name); });

// After one exchange the card expects I(1). Flipping a bit in the first CRC byte must draw an
// R-block with N(R) 1 and the EDC error.
TEST(CardT1, CrcCardChecksAndSendsCrc) {
    auto card = T1Card(true);
    Reader reader(*card, T1Edc::Crc);
    EXPECT_EQ(reader.Transmit(kSelectMf, 254), kOk);
    auto bad = Block(IPcb(1, false), kSelectMf, T1Edc::Crc);
    bad[bad.size() - 2] ^= 0x10;
    EXPECT_EQ(OneBlock(card->Receive(bad), T1Edc::Crc).pcb, RPcb(1, RError::EdcOrParity));
}

}  // namespace
}  // namespace oxl::sim
