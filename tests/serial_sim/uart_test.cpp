// Framing arithmetic and what a receiver decodes from characters sent with other settings.
// Expected values are worked out by hand from the bit timing, not from the code.
#include <gtest/gtest.h>

#include "line/uart.h"

namespace oxl::sim {
namespace {

constexpr LineSettings k8N1_9600{9600, 8, Parity::None, StopBits::One};
constexpr LineSettings k8N1_19200{19200, 8, Parity::None, StopBits::One};

struct TimingCase {
    LineSettings settings;
    unsigned half_bits;
    std::int64_t ns_per_character;
};

TEST(UartTest, CharacterLengthAndLineTime) {
    const TimingCase cases[] = {
        {{9600, 8, Parity::Even, StopBits::Two}, 24, 1'250'000},  // 12 bits
        {{9600, 8, Parity::None, StopBits::One}, 20, 1'041'667},  // 10 bits
        {{115200, 8, Parity::None, StopBits::One}, 20, 86'806},
        {{38400, 8, Parity::Odd, StopBits::One}, 22, 286'458},    // 11 bits
        {{1200, 5, Parity::None, StopBits::OneAndHalf}, 15, 6'250'000},
        {{300, 7, Parity::Mark, StopBits::Two}, 22, 36'666'667},
    };
    for (const TimingCase& c : cases) {
        EXPECT_EQ(FrameHalfBits(c.settings), c.half_bits) << c.settings.baud;
        EXPECT_EQ(LineTime(c.settings).count(), c.ns_per_character) << c.settings.baud;
    }
    // A long run is computed whole, not as a sum of rounded characters.
    EXPECT_EQ(LineTime(k8N1_9600, 960'000).count(), 1'000'000'000'000);
}

TEST(UartTest, SameSettingsDeliverEveryByteWithItsParity) {
    for (Parity parity : {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space}) {
        for (std::uint8_t bits : {5, 7, 8}) {
            LineSettings settings{9600, bits, parity, StopBits::Two};
            for (int value = 0; value < 256; value += 7) {
                auto received = Receive(MakeFrame(settings, static_cast<std::uint8_t>(value)), settings);
                ASSERT_EQ(received.size(), 1u);
                EXPECT_EQ(received[0].data, value & ((1 << bits) - 1));
                EXPECT_FALSE(received[0].parity_error);
                EXPECT_FALSE(received[0].framing_error);
            }
        }
    }
}

TEST(UartTest, ParityBitsFollowTheirDefinition) {
    EXPECT_TRUE(ParityBit(Parity::Even, 0x01, 8));   // one 1 bit: even parity adds a 1
    EXPECT_FALSE(ParityBit(Parity::Even, 0x03, 8));
    EXPECT_FALSE(ParityBit(Parity::Odd, 0x01, 8));
    EXPECT_TRUE(ParityBit(Parity::Odd, 0x00, 8));
    EXPECT_FALSE(ParityBit(Parity::Even, 0x80, 7));  // bit 7 is not sent with 7-bit words
    EXPECT_TRUE(ParityBit(Parity::Mark, 0x00, 8));
    EXPECT_FALSE(ParityBit(Parity::Space, 0xFF, 8));
}

TEST(UartTest, WrongParityArrivesAsSentAndFlagged) {
    LineSettings odd{9600, 8, Parity::Odd, StopBits::One};
    LineSettings even{9600, 8, Parity::Even, StopBits::One};
    auto received = Receive(MakeFrame(odd, 0x41), even);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, 0x41);
    EXPECT_TRUE(received[0].parity_error);
}

struct MismatchCase {
    const char* name;
    LineSettings sender;
    LineSettings receiver;
    std::uint8_t sent;
    std::vector<Received> expected;
};

TEST(UartTest, MismatchedSpeedGarblesOrLoses) {
    const MismatchCase cases[] = {
        // Twice as fast: every start-bit sample lands on a high bit, so nothing arrives.
        {"0x55 at double speed", k8N1_19200, k8N1_9600, 0x55, {}},
        // Data bits 0-2 sampled low, bit 3 on the stop bit, the rest on the idle line.
        {"0x00 at double speed", k8N1_19200, k8N1_9600, 0x00, {{0xF8, false, false, false}}},
        // Half as fast: bit 0 is sampled inside the start bit.
        {"0xFF at half speed", k8N1_9600, k8N1_19200, 0xFF, {{0xFE, false, false, false}}},
        // The stop bit is sampled in the sender's data bit 3, which is low.
        {"0x00 at half speed", k8N1_9600, k8N1_19200, 0x00, {{0x00, false, false, true}}},
        // A word too short: the receiver takes the 8th data bit as its stop bit.
        {"8 bits read as 7", {9600, 8, Parity::None, StopBits::One}, {9600, 7, Parity::None, StopBits::One},
         0x7F, {{0x7F, false, false, true}}},
    };
    for (const MismatchCase& c : cases) {
        EXPECT_EQ(Receive(MakeFrame(c.sender, c.sent), c.receiver), c.expected) << c.name;
    }
}

TEST(UartTest, AFarFasterReceiverFindsSeveralCharacters) {
    // 0x0F at 1200 bit/s read at 9600: the 4 high data bits end the first character, the low
    // bits after them start a second one.
    auto received = Receive(MakeFrame({1200, 8, Parity::None, StopBits::One}, 0x0F), k8N1_9600);
    EXPECT_EQ(received.size(), 2u);
}

TEST(UartTest, InvalidSettingsReceiveNothing) {
    LineSettings bad{0, 8, Parity::None, StopBits::One};
    EXPECT_FALSE(ValidSettings(bad));
    EXPECT_TRUE(Receive(MakeFrame(k8N1_9600, 0x12), bad).empty());
    EXPECT_FALSE(ValidSettings({9600, 9, Parity::None, StopBits::One}));
}

}  // namespace
}  // namespace oxl::sim
