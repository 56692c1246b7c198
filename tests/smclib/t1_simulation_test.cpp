// Seeded simulation: thousands of T=1 transmits against card models with random faults on the
// line, random WTX and IFS requests, random command and answer lengths. Every transmit either
// returns the right answer or fails cleanly, and the engine keeps working afterwards.
//
// A failing seed is printed; OXL_T1_SEED=<seed> runs that seed alone and replays it exactly
// (the random source is the test's own, the same with every compiler and library).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "card/card_types.h"
#include "engine_bench.h"

namespace oxl::smclib::testing {
namespace {

class SplitMix {
  public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }
    std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }

  private:
    std::uint64_t state_;
};

struct Command {
    Bytes apdu;
    Bytes answer;
};

Command RandomCommand(SplitMix& random) {
    switch (random.Below(3)) {
        case 0: return {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, {0x90, 0x00}};
        case 1: {
            const std::size_t length = random.Below(1100);
            return {{0x80, 0xCE, static_cast<std::uint8_t>(length >> 8),
                     static_cast<std::uint8_t>(length)},
                    TestDataAnswer(length)};
        }
        default: {
            const std::size_t length = 1 + random.Below(255);
            Command c{{0x80, 0xEE, 0x00, 0x00, static_cast<std::uint8_t>(length)}, {}};
            for (std::size_t i = 0; i < length; ++i) {
                c.answer.push_back(static_cast<std::uint8_t>(random.Next()));
            }
            c.apdu.insert(c.apdu.end(), c.answer.begin(), c.answer.end());
            c.apdu.push_back(0x00);
            c.answer.insert(c.answer.end(), {0x90, 0x00});
            return c;
        }
    }
}

struct SeedOutcome {
    std::size_t succeeded = 0;
    std::size_t failed = 0;
};

// Runs one seed; returns what happened, failing the test on a wrong answer, an unclean error
// or an engine that no longer works once the line is clean.
SeedOutcome RunSeed(std::uint64_t seed, std::size_t commands) {
    SCOPED_TRACE(::testing::Message() << "replay with OXL_T1_SEED=" << seed);
    SplitMix random(seed);
    sim::CardConfig config = *sim::CardConfigFor("t1");
    const std::uint8_t sizes[] = {8, 32, 254};
    config.ifsc = sizes[random.Below(3)];
    config.crc = random.Below(2) == 1;
    T1Bench bench(config);
    const std::uint32_t faultPerMille = 10 + random.Below(60);
    bool lineClean = false;
    bench.random = [&] { return random.Next(); };
    bench.faults = [&](std::size_t) {
        if (lineClean || random.Below(1000) >= faultPerMille) return Fault::None;
        return kAllFaults[random.Below(std::size(kAllFaults))];
    };

    SeedOutcome outcome;
    for (std::size_t i = 0; i < commands; ++i) {
        if (random.Below(20) == 0) bench.card.RequestWtx(static_cast<std::uint8_t>(1 + random.Below(9)), {});
        if (random.Below(40) == 0) bench.card.RequestIfs(static_cast<std::uint8_t>(1 + random.Below(254)));
        const Command command = RandomCommand(random);
        const NTSTATUS status = bench.Transmit(command.apdu);
        if (status == STATUS_SUCCESS) {
            ++outcome.succeeded;
            EXPECT_EQ(bench.context.Answer(), command.answer) << "command " << i;
        } else {
            ++outcome.failed;
            EXPECT_TRUE(status == STATUS_DEVICE_PROTOCOL_ERROR || status == STATUS_IO_TIMEOUT)
                << "command " << i << ": status " << std::hex << status;
            EXPECT_EQ(bench.context.information, 0u) << "command " << i;
        }
        if (::testing::Test::HasFailure()) return outcome;
    }
    lineClean = true;
    const Command last = RandomCommand(random);
    EXPECT_EQ(bench.Transmit(last.apdu), STATUS_SUCCESS) << "after the faults stopped";
    EXPECT_EQ(bench.context.Answer(), last.answer);
    return outcome;
}

TEST(T1Simulation, EveryTransmitGivesTheRightAnswerOrACleanError) {
    if (const char* replay = std::getenv("OXL_T1_SEED")) {
        RunSeed(std::stoull(replay), 300);
        return;
    }
    SeedOutcome total;
    for (std::uint64_t seed = 1; seed <= 20 && !HasFailure(); ++seed) {
        const SeedOutcome outcome = RunSeed(seed, 300);
        total.succeeded += outcome.succeeded;
        total.failed += outcome.failed;
    }
    // Single faults are recovered; only runs of them, or our block lost whole (which the card
    // model answers badly), may fail a command. A share this high shows recovery at work.
    EXPECT_GT(total.succeeded, 50 * total.failed) << total.succeeded << " / " << total.failed;
}

}  // namespace
}  // namespace oxl::smclib::testing
