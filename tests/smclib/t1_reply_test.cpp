// T=1 replies crafted byte by byte: what the engine answers to each malformed or unexpected
// block, the order of retry, resynchronisation and failure, and bounds on cards that never
// stop talking.
#include <gtest/gtest.h>

#include <functional>

#include "card/t1_block.h"
#include "engine_bench.h"

namespace oxl::smclib::testing {
namespace {

const Bytes kSelectMf = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};

// Frames a block with NAD 0 by default and an LRC check byte, so every crafted reply below is well
// formed unless a case breaks it on purpose.
Bytes Block(std::uint8_t pcb, const Bytes& inf = {}, std::uint8_t nad = 0) {
    return sim::EncodeBlock(nad, pcb, inf, sim::T1Edc::Lrc);
}

// An engine past its IFS offer with a command on its way: the first request is I(0).
struct Engine : EngineContext {
    // IFSC is set both in the card capabilities and in the protocol state, and IfsdOffered is
    // TRUE, so the first request is the command as I(0) rather than an S(IFS request).
    explicit Engine(const Bytes& apdu = kSelectMf) {
        ext.CardCapabilities.T1.IFSC = 32;
        ext.T1.IFSC = 32;
        ext.T1.IFSD = 254;
        ext.T1.IfsdOffered = TRUE;
        SetCommand(apdu);
        EXPECT_EQ(SmartcardT1Request(&ext), STATUS_SUCCESS);
    }
    // Feeds a reply; on more processing builds the next request and returns its PCB.
    NTSTATUS Reply(const Bytes& bytes) {
        // Reply sets the reply and calls the engine directly; when the engine wants more, it also
        // builds the next request, so Sent() then holds the block that answers this reply.
        SetReply(bytes);
        NTSTATUS status = SmartcardT1Reply(&ext);
        if (status == STATUS_MORE_PROCESSING_REQUIRED) {
            EXPECT_EQ(SmartcardT1Request(&ext), STATUS_SUCCESS);
        }
        return status;
    }
    // Byte 1 of a sent block is the PCB, after the NAD; 0xFF marks that nothing was sent.
    std::uint8_t NextPcb() const { return Sent().size() > 1 ? Sent()[1] : 0xFF; }
};

// In ISO 7816-3 an R-block PCB is 100x xxxx, and its low bits name the error: 0x81 is an EDC or
// parity error and 0x82 is any other error, both with N(R) 0 because the card's first I-block is
// still awaited.
TEST(T1Reply, AnswersEachBadBlockWithAnRBlockNamingTheError) {
    struct Case {
        const char* name;
        std::function<void(Engine&)> feed;
        std::uint8_t pcb;  // the R-block we send next: N(R) 0 and the error
    };
    const Case cases[] = {
        {"empty reply: lost block", [](Engine& e) { e.SetReply({}); }, 0x82},
        {"bad EDC", [](Engine& e) { e.SetReply({0x00, 0x00, 0x02, 0x90, 0x00, 0x00}); }, 0x81},
        {"LEN FF", [](Engine& e) { e.SetReply({0x00, 0x00, 0xFF, 0xFF}); }, 0x82},
        {"LEN past the bytes that came",
         [](Engine& e) { e.SetReply({0x00, 0x00, 0x09, 0x90, 0x00, 0x99}); }, 0x82},
        {"length past the reply buffer",
         [](Engine& e) {
             // The block itself is valid; only the claimed reply length exceeds MIN_BUFFER_SIZE,
             // so the engine must reject the length before trusting the bytes.
             e.SetReply(Block(0x00, {0x90, 0x00}));
             e.ext.SmartcardReply.BufferLength = MIN_BUFFER_SIZE + 100;
         },
         0x82},
        {"wrong NAD", [](Engine& e) { e.SetReply(Block(0x00, {0x90, 0x00}, 0x21)); }, 0x82},
        {"wrong N(S)", [](Engine& e) { e.SetReply(Block(0x40, {0x90, 0x00})); }, 0x82},
        {"I-block longer than our IFSD",
         [](Engine& e) {
             // With IFSD lowered to 8, a 9-byte INF is one byte too long; 8 bytes would be
             // accepted.
             e.ext.T1.IFSD = 8;
             e.SetReply(Block(0x00, Bytes(9, 0x90)));
         },
         0x82},
        {"empty chained I-block", [](Engine& e) { e.SetReply(Block(0x20)); }, 0x82},
        {"R-block with reserved bits", [](Engine& e) { e.SetReply(Block(0x84)); }, 0x82},
        {"R-block asking for more than there is", [](Engine& e) { e.SetReply(Block(0x90)); },
         0x82},
        {"S(IFS request) of 0", [](Engine& e) { e.SetReply(Block(0xC1, {0x00})); }, 0x82},
        {"S(IFS request) of FF", [](Engine& e) { e.SetReply(Block(0xC1, {0xFF})); }, 0x82},
        {"S(WTX request) of 0", [](Engine& e) { e.SetReply(Block(0xC3, {0x00})); }, 0x82},
        {"S(RESYNCH request) from the card", [](Engine& e) { e.SetReply(Block(0xC0)); }, 0x82},
        {"unasked S(IFS response)", [](Engine& e) { e.SetReply(Block(0xE1, {0x20})); }, 0x82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        c.feed(engine);
        // The engine is called directly instead of through Reply, because feed has already placed
        // the reply, and for one case also altered its length.
        ASSERT_EQ(SmartcardT1Reply(&engine.ext), STATUS_MORE_PROCESSING_REQUIRED);
        ASSERT_EQ(SmartcardT1Request(&engine.ext), STATUS_SUCCESS);
        EXPECT_EQ(engine.Sent(), Block(c.pcb));
    }
}

// After a first error the engine keeps repeating the same R-block, 0x82, even when the next fault
// is an EDC error that would have its own code.
TEST(T1Reply, SendsItsRBlockAgainAfterAnotherError) {
    Engine engine;
    ASSERT_EQ(engine.Reply({}), STATUS_MORE_PROCESSING_REQUIRED);
    ASSERT_EQ(engine.NextPcb(), 0x82);
    ASSERT_EQ(engine.Reply({0x00, 0x00, 0x02, 0x90, 0x00, 0x00}), STATUS_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(engine.NextPcb(), 0x82);
    // The card asks for our I-block: it goes again, unchanged.
    ASSERT_EQ(engine.Reply(Block(0x81)), STATUS_MORE_PROCESSING_REQUIRED);
    // The resent block is byte for byte the first one: N(S) 0 with the same APDU.
    EXPECT_EQ(engine.Sent(), sim::EncodeBlock(0x00, 0x00, kSelectMf, sim::T1Edc::Lrc));
    ASSERT_EQ(engine.Reply(Block(0x00, {0x90, 0x00})), STATUS_SUCCESS);
    EXPECT_EQ(engine.Answer(), (Bytes{0x90, 0x00}));
}

// Both cases must follow the same ladder: I(0), then three R-blocks, then three S(RESYNCH request)
// blocks (0xC0), and then the command fails with a status that depends on the kind of fault.
TEST(T1Reply, RetriesThenResynchronisesThenFails) {
    struct Case {
        const char* name;
        Bytes reply;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"card silent", {}, STATUS_IO_TIMEOUT},
        {"card garbled", {0x00, 0x00, 0x02, 0x90, 0x00, 0x00}, STATUS_DEVICE_PROTOCOL_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        std::vector<std::uint8_t> pcbs = {engine.NextPcb()};
        NTSTATUS status;
        while ((status = engine.Reply(c.reply)) == STATUS_MORE_PROCESSING_REQUIRED) {
            pcbs.push_back(engine.NextPcb());
            // This stops a loop that never ends from hanging the test; the expected sequence has
            // seven entries.
            ASSERT_LT(pcbs.size(), 100u);
        }
        EXPECT_EQ(status, c.status);
        // A silent card gets "other error" R-blocks (0x82); for the garbled reply, LRC
        // 00^00^02^90^00 = 0x92 does not match the 0x00 it carries, so the card gets "EDC error"
        // R-blocks (0x81).
        const std::uint8_t r = c.reply.empty() ? 0x82 : 0x81;
        EXPECT_EQ(pcbs, (std::vector<std::uint8_t>{0x00, r, r, r, 0xC0, 0xC0, 0xC0}));
        // A failed command reports no answer bytes.
        EXPECT_EQ(engine.information, 0u);
        // The card's state is unknown: the next command opens with a resynchronisation.
        engine.SetCommand(kSelectMf);
        ASSERT_EQ(SmartcardT1Request(&engine.ext), STATUS_SUCCESS);
        EXPECT_EQ(engine.NextPcb(), 0xC0);
    }
}

// After one successful exchange N(S) has toggled, so the second command goes as I(1), PCB 0x40;
// then three silences bring R-blocks and the fourth brings a resynchronisation.
TEST(T1Reply, ResynchronisationResetsTheSequenceAndFailsAStartedCommand) {
    Engine engine;
    ASSERT_EQ(engine.Reply(Block(0x00, {0x90, 0x00})), STATUS_SUCCESS);
    engine.SetCommand(kSelectMf);
    ASSERT_EQ(SmartcardT1Request(&engine.ext), STATUS_SUCCESS);
    ASSERT_EQ(engine.NextPcb(), 0x40);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(engine.Reply({}), STATUS_MORE_PROCESSING_REQUIRED);
    ASSERT_EQ(engine.NextPcb(), 0xC0);
    // S(RESYNCH response) 0xE0 completes the resynchronisation, but the command was already partly
    // sent, so it fails instead of being retried.
    EXPECT_EQ(engine.Reply(Block(0xE0)), STATUS_DEVICE_PROTOCOL_ERROR);
    engine.SetCommand(kSelectMf);
    ASSERT_EQ(SmartcardT1Request(&engine.ext), STATUS_SUCCESS);
    EXPECT_EQ(engine.NextPcb(), 0x00);  // N(S) back to 0, no further resynchronisation
}

TEST(T1Reply, AnswersAnAbortAndEndsTheCommand) {
    // 100 bytes cannot fit under IFSC 32, so the first I-block has the more-data bit set (0x20).
    Engine engine(Bytes(100, 0x11));
    ASSERT_EQ(engine.NextPcb(), 0x20);  // chained at IFSC 32
    // S(ABORT request) 0xC2 from the card is answered with S(ABORT response) 0xE2.
    ASSERT_EQ(engine.Reply(Block(0xC2)), STATUS_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(engine.Sent(), Block(0xE2));
    // Silence after the abort ends the command, and the next command starts with 0xC0.
    EXPECT_EQ(engine.Reply({}), STATUS_DEVICE_PROTOCOL_ERROR);
    engine.SetCommand(kSelectMf);
    ASSERT_EQ(SmartcardT1Request(&engine.ext), STATUS_SUCCESS);
    EXPECT_EQ(engine.NextPcb(), 0xC0);
}

TEST(T1Reply, AnExchangeTheDriverGaveUpOnStartsTheNextCommandWithAResynchronisation) {
    // The constructor already sent I(0); setting a new command without feeding any reply abandons
    // that exchange.
    Engine engine;
    engine.SetCommand(kSelectMf);
    ASSERT_EQ(SmartcardT1Request(&engine.ext), STATUS_SUCCESS);
    EXPECT_EQ(engine.NextPcb(), 0xC0);
    ASSERT_EQ(engine.Reply(Block(0xE0)), STATUS_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(engine.NextPcb(), 0x00);  // nothing of it reached the card: it goes now
    EXPECT_EQ(engine.Reply(Block(0x00, {0x90, 0x00})), STATUS_SUCCESS);
}

TEST(T1Reply, AReplyWithoutARequestIsRefused) {
    EngineContext context;
    context.SetReply(Block(0x00, {0x90, 0x00}));
    // The context has never built a request, so there is nothing this reply could answer.
    EXPECT_EQ(SmartcardT1Reply(&context.ext), STATUS_INVALID_DEVICE_STATE);
}

TEST(T1Reply, EndsWhateverTheCardKeepsSending) {
    struct Case {
        const char* name;
        std::function<Bytes(int)> reply;  // by exchange
    };
    const Case cases[] = {
        {"more time, forever", [](int) { return Block(0xC3, {0x01}); }},
        {"new IFSC, forever", [](int) { return Block(0xC1, {0x20}); }},
        {"an endless chained answer",
         [](int i) { return Block(static_cast<std::uint8_t>((i % 2 ? 0x40 : 0x00) | 0x20), Bytes(254, 1)); }},
        {"our I-block asked for again, forever", [](int) { return Block(0x80); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        NTSTATUS status = STATUS_MORE_PROCESSING_REQUIRED;
        int exchanges = 0;
        // 10000 exchanges is only a ceiling for the test; the engine must give up well before it.
        for (; exchanges < 10000 && status == STATUS_MORE_PROCESSING_REQUIRED; ++exchanges) {
            // Resynchronisation requests get no answer, so the command ends.
            status = engine.Reply(engine.NextPcb() == 0xC0 ? Bytes{} : c.reply(exchanges));
        }
        EXPECT_FALSE(NT_SUCCESS(status)) << exchanges;
        EXPECT_NE(status, STATUS_MORE_PROCESSING_REQUIRED);
        // An earlier WTX request must not leave a waiting-time extension behind once the command
        // ends.
        EXPECT_EQ(engine.ext.T1.Wtx, 0);
    }
}

}  // namespace
}  // namespace oxl::smclib::testing
