// ATR parsing: structure, completeness, derived values and the field faults we guard against.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atr/atr.h"
#include "atr/hex.h"

namespace oxl::smclib {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& hex) {
    auto bytes = ParseHex(hex);
    EXPECT_TRUE(bytes.has_value()) << hex;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

Atr Parse(const std::string& hex) {
    return ParseAtr(Bytes(hex));
}

struct ValidCase {
    const char* name;
    const char* hex;
    Convention convention;
    std::uint16_t protocols;
    std::uint8_t first_protocol;
    bool tck;
    std::uint16_t fi;
    std::uint8_t di;
    std::uint8_t n;
    std::uint8_t ifsc;
    std::uint8_t cwi;
    std::uint8_t bwi;
    Edc edc;
    std::size_t historical;
};

// Real cards and ATRs built to hit one rule each (TCKs computed by hand).
const ValidCase kValid[] = {
    {"t0_no_interface_bytes", "3B 02 14 50", Convention::Direct, 0x1, 0, false, 372, 1, 0, 32, 13,
     4, Edc::Lrc, 2},
    {"t0_ta1_tc2", "3B 95 95 40 FF AE 01 03 00 00", Convention::Direct, 0x1, 0, false, 512, 16, 0,
     32, 13, 4, Edc::Lrc, 5},
    // A national identity card: T=0 and T=1, N = 255, TA3 (IFSC) read before TD3, then T=15.
    {"dual_id_card",
     "3B FE 94 00 FF 80 B1 FA 45 1F 03 45 73 74 45 49 44 20 76 65 72 20 31 2E 30 43",
     Convention::Direct, 0x8003, 0, true, 512, 8, 255, 250, 5, 4, Edc::Lrc, 14},
    // A contactless memory card as a reader presents it: T=0 then T=1, TCK present because of
    // TD2 even though TD1 says T=0.
    {"t0_then_t1_tck_from_td2", "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A",
     Convention::Direct, 0x3, 0, true, 372, 1, 0, 32, 13, 4, Edc::Lrc, 15},
    // The last TD says T=0, an earlier one T=1: the TCK is still there.
    {"tck_needed_by_earlier_td", "3B 80 81 80 00 81", Convention::Direct, 0x3, 1, true, 372, 1, 0,
     32, 13, 4, Edc::Lrc, 0},
    {"ta3_before_td3", "3B 80 80 B1 80 45 1F 03 68", Convention::Direct, 0x8003, 0, true, 372, 1, 0,
     128, 5, 4, Edc::Lrc, 0},
    // TB3 follows a TD indicating T=0 and belongs to it; the T=1 times come from TB4.
    {"t1_times_skip_other_protocol", "3B 80 81 A0 77 21 35 C2", Convention::Direct, 0x3, 1, true,
     372, 1, 0, 32, 5, 3, Edc::Lrc, 0},
    {"t1_crc", "3B 80 81 41 01 41", Convention::Direct, 0x2, 1, true, 372, 1, 0, 32, 13, 4,
     Edc::Crc, 0},
    {"di_64", "3B 11 17 00", Convention::Direct, 0x1, 0, false, 372, 64, 0, 32, 13, 4, Edc::Lrc, 1},
    {"inverse_logical_3f", "3F 65 25 08 36 04 6C 90 00", Convention::Inverse, 0x1, 0, false, 372, 1,
     8, 32, 13, 4, Edc::Lrc, 5},
    {"inverse_raw_03", "03 59 5B EF 93 DF C9 F6 FF", Convention::Inverse, 0x1, 0, false, 372, 1, 8,
     32, 13, 4, Edc::Lrc, 5},
    // 33 bytes, the most an ATR may have: a chain of 15 TD bytes, 15 historical bytes, TCK.
    {"longest",
     "3B 8F 81 81 81 81 81 81 81 81 81 81 81 81 81 81 01 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D "
     "4E 4F CE",
     Convention::Direct, 0x2, 1, true, 372, 1, 0, 32, 13, 4, Edc::Lrc, 15},
};

void PrintTo(const ValidCase& c, std::ostream* os) {
    *os << c.hex;
}

class ValidAtr : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidAtr, ParsesEveryField) {
    const ValidCase& c = GetParam();
    const Atr atr = Parse(c.hex);
    ASSERT_EQ(atr.status, AtrStatus::Valid) << atr.reason;
    EXPECT_TRUE(atr.structure_complete);
    EXPECT_EQ(atr.length, Bytes(c.hex).size());
    EXPECT_EQ(atr.convention, c.convention);
    EXPECT_EQ(atr.protocols, c.protocols);
    EXPECT_EQ(atr.first_protocol, c.first_protocol);
    EXPECT_EQ(atr.tck.has_value(), c.tck);
    EXPECT_EQ(atr.tck_ok, c.tck);
    EXPECT_EQ(atr.fi, c.fi);
    EXPECT_EQ(atr.di, c.di);
    EXPECT_EQ(atr.n, c.n);
    EXPECT_EQ(atr.t1.ifsc, c.ifsc);
    EXPECT_EQ(atr.t1.cwi, c.cwi);
    EXPECT_EQ(atr.t1.bwi, c.bwi);
    EXPECT_EQ(atr.t1.edc, c.edc);
    EXPECT_EQ(atr.historical_length, c.historical);
}

// The driver reads an ATR in pieces and asks again while it is incomplete: every proper
// prefix of a valid ATR must say "more bytes", never "malformed" or "valid".
TEST_P(ValidAtr, EveryPrefixIsIncomplete) {
    const std::vector<std::uint8_t> bytes = Bytes(GetParam().hex);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const Atr atr = ParseAtr(std::span(bytes.data(), length));
        EXPECT_EQ(atr.status, AtrStatus::Incomplete) << "length " << length << ": " << atr.reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Atr, ValidAtr, testing::ValuesIn(kValid),
                         [](const auto& test) { return std::string(test.param.name); });

// 3B 95 95 40 FF AE 01 03 00 00, read by hand:
//   TS 3B direct; T0 95: TA1 and TD1 follow, 5 historical bytes;
//   TA1 95: FI 9 -> Fi 512, fmax 5 MHz; DI 5 -> Di 16;
//   TD1 40: TC2 follows, T=0; TC2 FF: WI 255;
//   historical AE 01 03 00 00; only T=0, so no TCK; 10 bytes in all.
TEST(AtrByHand, T0CardWithTa1AndTc2) {
    const Atr atr = Parse("3B 95 95 40 FF AE 01 03 00 00");
    ASSERT_EQ(atr.status, AtrStatus::Valid) << atr.reason;
    EXPECT_EQ(atr.ts_form, TsForm::Direct);
    EXPECT_EQ(atr.t0, 0x95);
    ASSERT_EQ(atr.level_count, 2u);
    EXPECT_EQ(atr.levels[0].ta, 0x95);
    EXPECT_FALSE(atr.levels[0].tb.has_value());
    EXPECT_FALSE(atr.levels[0].tc.has_value());
    EXPECT_EQ(atr.levels[0].td, 0x40);
    EXPECT_FALSE(atr.levels[1].ta.has_value());
    EXPECT_FALSE(atr.levels[1].tb.has_value());
    EXPECT_EQ(atr.levels[1].tc, 0xFF);
    EXPECT_FALSE(atr.levels[1].td.has_value());
    EXPECT_EQ(atr.fi_code, 9);
    EXPECT_EQ(atr.di_code, 5);
    EXPECT_EQ(atr.fi, 512);
    EXPECT_EQ(atr.di, 16);
    EXPECT_EQ(atr.fmax_khz, 5000u);
    EXPECT_EQ(atr.wi, 255);
    EXPECT_EQ(atr.n, 0);
    EXPECT_EQ(atr.protocols, 0x1);
    EXPECT_FALSE(atr.tck.has_value());
    EXPECT_FALSE(atr.specific_mode);
    const std::vector<std::uint8_t> historical{0xAE, 0x01, 0x03, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(atr.Historical().begin(), atr.Historical().end()),
              historical);
}

// An inverse-convention card read on a direct line gives 03 ...; decoded it must be the same
// ATR as its logical 3F form, otherwise the TS check never fires and everything else is wrong.
TEST(AtrConvention, RawInverseFormDecodesToLogicalForm) {
    const Atr logical = Parse("3F 65 25 08 36 04 6C 90 00");
    const Atr raw = Parse("03 59 5B EF 93 DF C9 F6 FF");
    ASSERT_EQ(raw.status, AtrStatus::Valid);
    EXPECT_EQ(logical.ts_form, TsForm::Inverse);
    EXPECT_EQ(raw.ts_form, TsForm::InverseUndecoded);
    EXPECT_EQ(raw.decoded, logical.decoded);
    EXPECT_EQ(raw.raw[0], 0x03);
    EXPECT_EQ(InverseConventionCode(0x03), 0x3F);
    EXPECT_EQ(InverseConventionCode(0x60), 0xF9);
}

TEST(AtrSpecificMode, Ta2SelectsProtocolAndWhetherTa1Applies) {
    // TA1 96 (Fi 512, Di 32), TD1 11 -> TA2 81: not changeable, TA1 applies, T=1.
    const Atr applies = Parse("3B 92 96 11 81 31 C0 65");
    ASSERT_EQ(applies.status, AtrStatus::Valid) << applies.reason;
    EXPECT_TRUE(applies.specific_mode);
    EXPECT_EQ(applies.specific_protocol, 1);
    EXPECT_TRUE(applies.specific_uses_ta1);
    EXPECT_FALSE(applies.specific_changeable);

    // TD1 10 -> TA2 10: changeable, implicit values (bit 5 set), T=0.
    const Atr implicit = Parse("3B 90 11 10 10");
    ASSERT_EQ(implicit.status, AtrStatus::Valid) << implicit.reason;
    EXPECT_TRUE(implicit.specific_mode);
    EXPECT_FALSE(implicit.specific_uses_ta1);
    EXPECT_TRUE(implicit.specific_changeable);
}

struct RefusedCase {
    const char* name;
    const char* hex;
    const char* reason;
    bool structure_complete;
};

const RefusedCase kRefused[] = {
    {"bad_ts", "3A 00", "TS is neither 3B, 3F nor 03", false},
    {"tck_wrong", "3B 80 81 41 01 42", "TCK mismatch", true},
    {"tck_where_none_belongs", "3B 02 14 50 44", "bytes after the end of the ATR", false},
    {"thirty_four_bytes",
     "3B 8F 81 81 81 81 81 81 81 81 81 81 81 81 81 81 01 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D "
     "4E 4F CE 00",
     "longer than 33 bytes", false},
    // 16 TD bytes announce 34 bytes: refused from the prefix already, no need to wait.
    {"announces_thirty_four_bytes", "3B 8F 81 81 81 81 81 81 81 81 81 81 81 81 81 81 81",
     "longer than 33 bytes", false},
    {"announced_tck_does_not_fit",
     "3B 8F 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 01 41 42 43 44 45 46 47 48 49 4A 4B 4C "
     "4D 4E 4F",
     "longer than 33 bytes", false},
    {"td1_t15", "3B 80 0F", "TD1 indicates T=15", false},
    {"ifsc_0", "3B 80 81 11 00 10", "IFSC 0 is reserved", true},
    {"ifsc_255", "3B 80 81 11 FF EF", "IFSC 255 is reserved", true},
    {"wi_0", "3B 80 40 00", "WI 0 is reserved", true},
    {"specific_with_reserved_fi", "3B 90 71 10 01", "specific mode with reserved FI or DI in TA1",
     true},
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.hex;
}

class RefusedAtr : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAtr, IsMalformedWithReason) {
    const RefusedCase& c = GetParam();
    const Atr atr = Parse(c.hex);
    EXPECT_EQ(atr.status, AtrStatus::Malformed);
    EXPECT_STREQ(atr.reason, c.reason);
    EXPECT_EQ(atr.structure_complete, c.structure_complete);
    EXPECT_LE(atr.length, kAtrMaxLength);
}

INSTANTIATE_TEST_SUITE_P(Atr, RefusedAtr, testing::ValuesIn(kRefused),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(AtrCompleteness, T1AtrWithoutItsTckStaysIncomplete) {
    EXPECT_EQ(Parse("3B 80 81 41 01").status, AtrStatus::Incomplete);
}

// A reserved FI/DI in TA1 of a negotiable card is not fatal: the card runs at the default
// rate; the values are reported unusable rather than guessed.
TEST(AtrReservedValues, NegotiableCardKeepsReservedTa1Unusable) {
    const Atr fi = Parse("3B 10 71");
    ASSERT_EQ(fi.status, AtrStatus::Valid) << fi.reason;
    EXPECT_EQ(fi.fi, 0);
    EXPECT_EQ(fi.fmax_khz, 0u);
    EXPECT_EQ(fi.di, 1);
    const Atr di = Parse("3B 10 1A");
    ASSERT_EQ(di.status, AtrStatus::Valid) << di.reason;
    EXPECT_EQ(di.fi, 372);
    EXPECT_EQ(di.di, 0);
}

TEST(AtrTables, FiAndDiIncludingReservedCodes) {
    const std::uint16_t fi[16] = {372, 372, 558, 744,  1116, 1488, 1860, 0,
                                  0,   512, 768, 1024, 1536, 2048, 0,    0};
    const std::uint32_t fmax[16] = {4000, 5000, 6000, 8000,  12000, 16000, 20000, 0,
                                    0,    5000, 7500, 10000, 15000, 20000, 0,     0};
    const std::uint8_t di[16] = {0, 1, 2, 4, 8, 16, 32, 64, 12, 20, 0, 0, 0, 0, 0, 0};
    for (std::uint8_t code = 0; code < 16; ++code) {
        EXPECT_EQ(FiFromCode(code), fi[code]) << int(code);
        EXPECT_EQ(FmaxKhzFromCode(code), fmax[code]) << int(code);
        EXPECT_EQ(DiFromCode(code), di[code]) << int(code);
    }
}

}  // namespace
}  // namespace oxl::smclib
