// Card times and PTS parameters derived from the ATR, at the reader's 3571 kHz clock.
#include "atr/atr_timing.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "atr/atr.h"
#include "atr/hex.h"

namespace oxl::smclib {
namespace {

constexpr std::uint32_t kClock = 3571;
constexpr std::array<std::uint32_t, 5> kRates = {9600, 19200, 38400, 57600, 115200};
const ReaderClock kReader{kClock, kRates};

Atr Parse(const char* hex) {
    const auto bytes = ParseHex(hex);
    EXPECT_TRUE(bytes.has_value());
    const Atr atr = ParseAtr(bytes.value_or(std::vector<std::uint8_t>{}));
    EXPECT_EQ(atr.status, AtrStatus::Valid) << hex << ": " << atr.reason;
    return atr;
}

// Expected values worked out by hand, rounded up to whole microseconds.
TEST(AtrTiming, TimesAtDefaultRate) {
    EXPECT_NEAR(EtuMicroseconds(372, 1, kClock), 104.172, 0.001);
    // WT = 960 x 10 x 372 / 3.571 MHz = 1 000 056.007 µs.
    EXPECT_EQ(WorkWaitingTimeUs(10, 372, kClock), 1000057u);
    // CWT = (11 + 2^13) etu = 8203 x 104.172 = 854 527.02 µs.
    EXPECT_EQ(CharacterWaitingTimeUs(13, 372, 1, kClock), 854528u);
    // BWT = 11 etu + 16 x 960 x 372 / 3.571 MHz = 1145.89 + 1 600 089.61 = 1 601 235.51 µs.
    EXPECT_EQ(BlockWaitingTimeUs(4, 372, 1, kClock), 1601236u);
    // The BWI term does not shrink with Di: only the 11 etu do.
    EXPECT_EQ(BlockWaitingTimeUs(4, 372, 4, kClock), 1600377u);
}

TEST(AtrTiming, ExtraGuardTime) {
    EXPECT_EQ(ExtraGuardTimeUs(0, 372, 1, kClock), 0u);
    EXPECT_EQ(ExtraGuardTimeUs(2, 372, 1, kClock), 209u);      // 208.345
    EXPECT_EQ(ExtraGuardTimeUs(255, 372, 1, kClock), 0u);      // minimum distance, no extra time
    EXPECT_EQ(ExtraGuardTimeUs(254, 372, 1, kClock), 26460u);  // 26 459.7
}

TEST(AtrTiming, ZeroOrHugeInputsNeitherDivideByZeroNorWrap) {
    EXPECT_EQ(WorkWaitingTimeUs(10, 372, 0), 0u);
    EXPECT_EQ(CharacterWaitingTimeUs(13, 372, 0, kClock), 0u);
    EXPECT_EQ(BlockWaitingTimeUs(4, 0, 1, kClock), 0u);
    EXPECT_EQ(EtuMicroseconds(372, 0, kClock), 0.0);
    EXPECT_EQ(WorkWaitingTimeUs(255, 2048, 1), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(BlockWaitingTimeUs(15, 2048, 1, 1), std::numeric_limits<std::uint32_t>::max());
}

TEST(AtrTiming, DataRateSnapsToReaderSpeedWithinOnePercent) {
    EXPECT_EQ(BitRate(372, 1, kClock), 9599u);
    EXPECT_EQ(ReaderDataRate(372, 1, kReader), 9600u);
    EXPECT_EQ(ReaderDataRate(372, 4, kReader), 38400u);
    // 111 594 bit/s is 3 % from 115 200: a UART at that speed would lose the card.
    EXPECT_EQ(ReaderDataRate(512, 16, kReader), 0u);
}

struct PtsCase {
    const char* name;
    const char* atr;
    PtsType wanted;
    unsigned protocol;
    PtsType type;
    std::uint8_t fl;
    std::uint8_t dl;
    std::uint32_t rate;
    std::uint8_t stop_bits;
};

const PtsCase kPts[] = {
    {"default_t0", "3B 02 14 50", PtsType::Default, 0, PtsType::Default, 1, 1, 9600, 2},
    {"optimal_ta1_13", "3B 10 13", PtsType::Optimal, 0, PtsType::Optimal, 1, 3, 38400, 2},
    {"default_ignores_ta1", "3B 10 13", PtsType::Default, 0, PtsType::Default, 1, 1, 9600, 2},
    {"optimal_without_reader_speed", "3B 95 95 40 FF AE 01 03 00 00", PtsType::Optimal, 0,
     PtsType::Default, 1, 1, 9600, 2},
    {"optimal_reserved_fi", "3B 10 71", PtsType::Optimal, 0, PtsType::Default, 1, 1, 9600, 2},
    {"optimal_ta1_is_default", "3B 10 01", PtsType::Optimal, 0, PtsType::Default, 1, 1, 9600, 2},
    // N = 255: 11 etu characters under T=1, so one stop bit; T=0 keeps 12 etu and two.
    {"n255_t1", "3B FE 94 00 FF 80 B1 FA 45 1F 03 45 73 74 45 49 44 20 76 65 72 20 31 2E 30 43",
     PtsType::Default, 1, PtsType::Default, 1, 1, 9600, 1},
    {"n255_t0", "3B FE 94 00 FF 80 B1 FA 45 1F 03 45 73 74 45 49 44 20 76 65 72 20 31 2E 30 43",
     PtsType::Default, 0, PtsType::Default, 1, 1, 9600, 2},
};

void PrintTo(const PtsCase& c, std::ostream* os) {
    *os << c.atr;
}

class Pts : public testing::TestWithParam<PtsCase> {};

TEST_P(Pts, ChoosesParameters) {
    const PtsCase& c = GetParam();
    const PtsData pts = ChoosePts(Parse(c.atr), c.wanted, c.protocol, kReader);
    EXPECT_EQ(pts.Type, c.type);
    EXPECT_EQ(pts.Fl, c.fl);
    EXPECT_EQ(pts.Dl, c.dl);
    EXPECT_EQ(pts.DataRate, c.rate);
    EXPECT_EQ(pts.StopBits, c.stop_bits);
}

INSTANTIATE_TEST_SUITE_P(Atr, Pts, testing::ValuesIn(kPts),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(AtrPts, CardFmaxBelowReaderClockFallsBackToDefault) {
    // A 6 MHz reader with a line speed for each TA1 below: FI 1 allows only 5 MHz, FI 2 6 MHz.
    const std::array<std::uint32_t, 2> rates = {64516, 43011};  // 6 MHz x 4 / 372 and / 558
    const ReaderClock fast{6000, rates};
    EXPECT_EQ(ChoosePts(Parse("3B 10 13"), PtsType::Optimal, 0, fast).Type, PtsType::Default);
    const PtsData fi2 = ChoosePts(Parse("3B 10 23"), PtsType::Optimal, 0, fast);
    EXPECT_EQ(fi2.Type, PtsType::Optimal);
    EXPECT_EQ(fi2.DataRate, 43011u);
}

}  // namespace
}  // namespace oxl::smclib
