/*
 * Tests BuildCommDcb, which parses a mode-style definition such as "COM3:9600,n,8,1" into
 * LineSettings and returns whether it was valid. The first test shows which fields a definition
 * resets even when it does not name them and which it leaves alone; the parameterised table then
 * covers port prefixes, short baud forms, each parity letter, stop bits and the trailing x or P
 * option, plus rejected inputs that must leave the settings unchanged.
 */
#include "cpl/host/com_definition.h"

#include <gtest/gtest.h>

namespace rdprobe::host {
namespace {

// Every field starts away from its expected result, so each check proves the parse wrote it: DTR
// and RTS end at Enable and all four flow flags end false.
TEST(BuildCommDcbTest, ProbeDefinitionGivesPlainLinesWithoutFlowControl) {
    LineSettings s;
    s.baudRate = 115200;
    s.parity = Parity::Even;
    s.byteSize = 7;
    s.stopBits = StopBits::Two;
    s.dtrControl = LineControl::Handshake;
    s.rtsControl = LineControl::Disable;
    s.outxCtsFlow = true;
    s.inX = true;
    s.abortOnError = true;
    ASSERT_TRUE(BuildCommDcb("COM3:9600,n,8,1", s));
    EXPECT_EQ(s.baudRate, 9600u);
    EXPECT_EQ(s.parity, Parity::None);
    EXPECT_EQ(s.byteSize, 8);
    EXPECT_EQ(s.stopBits, StopBits::One);
    EXPECT_EQ(s.dtrControl, LineControl::Enable);
    EXPECT_EQ(s.rtsControl, LineControl::Enable);
    EXPECT_FALSE(s.outxCtsFlow);
    EXPECT_FALSE(s.outxDsrFlow);
    EXPECT_FALSE(s.inX);
    EXPECT_FALSE(s.outX);
    EXPECT_TRUE(s.abortOnError);  // not part of a definition
}

// Expected parse of one definition; for invalid rows only the definition and valid are checked.
struct DefinitionCase {
    const char* definition;
    bool valid;
    std::uint32_t baud;
    Parity parity;
    std::uint8_t bits;
    StopBits stop;
    LineControl rts;
    bool xonXoff;
};

void PrintTo(const DefinitionCase& c, std::ostream* os) {
    *os << '"' << c.definition << '"';
}

class DefinitionTest : public testing::TestWithParam<DefinitionCase> {};

TEST_P(DefinitionTest, Parses) {
    LineSettings s;
    // No valid row yields a baud of 1, so a rejected parse that wrote the baud would show here.
    s.baudRate = 1;
    const bool valid = BuildCommDcb(GetParam().definition, s);
    ASSERT_EQ(valid, GetParam().valid);
    if (!valid) {
        EXPECT_EQ(s.baudRate, 1u);  // unchanged
        return;
    }
    EXPECT_EQ(s.baudRate, GetParam().baud);
    EXPECT_EQ(s.parity, GetParam().parity);
    EXPECT_EQ(s.byteSize, GetParam().bits);
    EXPECT_EQ(s.stopBits, GetParam().stop);
    EXPECT_EQ(s.rtsControl, GetParam().rts);
    EXPECT_EQ(s.inX, GetParam().xonXoff);
}

// Short names keep the rows compact; RTS is Enable except for the P option.
constexpr auto kE = LineControl::Enable;
constexpr auto kH = LineControl::Handshake;

// Rows show "96" read as 9600 and "19" as 19200, x turning on XON/XOFF input and P setting RTS to
// Handshake, and the rejection of a missing or non-numeric baud, parity q, 9 data bits, 3 stop
// bits, option z, an extra field and the empty string.
INSTANTIATE_TEST_SUITE_P(
    Definitions, DefinitionTest,
    testing::Values(
        DefinitionCase{"com12:19200,E,7,2", true, 19200, Parity::Even, 7, StopBits::Two, kE, false},
        DefinitionCase{"COM1 9600,o,8,1.5", true, 9600, Parity::Odd, 8, StopBits::OneAndHalf, kE,
                       false},
        DefinitionCase{"96,n,8,1", true, 9600, Parity::None, 8, StopBits::One, kE, false},
        DefinitionCase{"19,m,5,1", true, 19200, Parity::Mark, 5, StopBits::One, kE, false},
        DefinitionCase{"9600,s,6,1,x", true, 9600, Parity::Space, 6, StopBits::One, kE, true},
        DefinitionCase{"9600,n,8,1,P", true, 9600, Parity::None, 8, StopBits::One, kH, false},
        DefinitionCase{"COM1:", false, 0, Parity::None, 0, StopBits::One, kE, false},
        DefinitionCase{"COM1:fast,n,8,1", false, 0, Parity::None, 0, StopBits::One, kE, false},
        DefinitionCase{"9600,q,8,1", false, 0, Parity::None, 0, StopBits::One, kE, false},
        DefinitionCase{"9600,n,9,1", false, 0, Parity::None, 0, StopBits::One, kE, false},
        DefinitionCase{"9600,n,8,3", false, 0, Parity::None, 0, StopBits::One, kE, false},
        DefinitionCase{"9600,n,8,1,z", false, 0, Parity::None, 0, StopBits::One, kE, false},
        DefinitionCase{"9600,n,8,1,x,1", false, 0, Parity::None, 0, StopBits::One, kE, false},
        DefinitionCase{"", false, 0, Parity::None, 0, StopBits::One, kE, false}));

}  // namespace
}  // namespace rdprobe::host
