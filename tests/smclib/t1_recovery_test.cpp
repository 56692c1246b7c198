// T=1 recovery from a single fault on the line, at every exchange of transmits that chain in
// both directions: each one is recovered and the answer is the right one.
#include <gtest/gtest.h>

#include "card/card_types.h"
#include "engine_bench.h"

namespace oxl::smclib::testing {
namespace {

struct Transfer {
    const char* name;
    std::uint8_t ifsc;
    bool crc;
    Bytes apdu;
    Bytes answer;
};

std::vector<Transfer> Transfers() {
    Bytes echo = {0x80, 0xEE, 0x00, 0x00, 0x50};
    Bytes data;
    for (int i = 0; i < 0x50; ++i) data.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
    echo.insert(echo.end(), data.begin(), data.end());
    echo.push_back(0x00);
    data.insert(data.end(), {0x90, 0x00});
    return {
        {"chained answer", 254, false, {0x80, 0xCE, 0x02, 0x00}, TestDataAnswer(512)},
        {"chained command, CRC", 32, true, echo, data},
    };
}

// Faults whose recovery the card model supports at any point. A block of ours lost whole
// after an earlier command is not among them: the model then repeats its previous answer
// instead of asking for our block, and the command ends in a clean error (the simulation
// test covers that path).
constexpr Fault kRecoverable[] = {Fault::DropRequestByte, Fault::CorruptRequest, Fault::DropReply,
                                  Fault::DropReplyByte,   Fault::CorruptReply,   Fault::BadLen,
                                  Fault::WrongNs};

TEST(T1Recovery, RecoversFromAnySingleFault) {
    for (const Transfer& transfer : Transfers()) {
        sim::CardConfig config = *sim::CardConfigFor("t1");
        config.ifsc = transfer.ifsc;
        config.crc = transfer.crc;
        // How many exchanges the transfer takes on a clean line, after a first command that
        // leaves the card with an answer it could repeat.
        std::size_t clean;
        {
            T1Bench bench(config);
            ASSERT_EQ(bench.Transmit({0x00, 0xA4, 0x00, 0x00}), STATUS_SUCCESS);
            const std::size_t before = bench.log.size();
            ASSERT_EQ(bench.Transmit(transfer.apdu), STATUS_SUCCESS);
            clean = bench.log.size() - before;
        }
        for (Fault fault : kRecoverable) {
            for (std::size_t at = 0; at < clean; ++at) {
                SCOPED_TRACE(::testing::Message() << transfer.name << ", " << FaultName(fault)
                                                  << " at exchange " << at);
                T1Bench bench(config);
                ASSERT_EQ(bench.Transmit({0x00, 0xA4, 0x00, 0x00}), STATUS_SUCCESS);
                const std::size_t first = bench.log.size();
                bench.faults = [&](std::size_t n) { return n == first + at ? fault : Fault::None; };
                ASSERT_EQ(bench.Transmit(transfer.apdu), STATUS_SUCCESS);
                EXPECT_EQ(bench.context.Answer(), transfer.answer);
            }
        }
    }
}

}  // namespace
}  // namespace oxl::smclib::testing
