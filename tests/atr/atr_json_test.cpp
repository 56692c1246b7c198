// The JSON printed by `oxlet3 atr HEX --json`, and the hex text it is built from.
#include "atr/atr_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atr/atr.h"
#include "atr/hex.h"

namespace oxl::smclib {
namespace {

// Parses the hex and builds its JSON; if ParseHex refuses the text, the test fails here and then
// gets the JSON of an empty input, so the caller's comparison fails as well instead of
// dereferencing an empty optional.
std::string Json(const char* hex) {
    const auto bytes = ParseHex(hex);
    EXPECT_TRUE(bytes.has_value()) << hex;
    return AtrToJson(bytes.value_or(std::vector<std::uint8_t>{}));
}

// The whole expected string pins the key order as well as the values: absent interface bytes and
// the missing TCK are printed as null.
TEST(AtrJson, T0Card) {
    EXPECT_EQ(Json("3B 95 95 40 FF AE 01 03 00 00"),
              R"({"atr":"3b959540ffae01030000","valid":true,"convention":"direct",)"
              R"("interface":[{"TA":"95","TB":null,"TC":null,"TD":"40"},)"
              R"({"TA":null,"TB":null,"TC":"ff","TD":null}],"historical":"ae01030000",)"
              R"("tck":null,"tck_ok":null,"protocols":["T=0"],"Fi":512,"Di":16,)"
              R"("fmax_khz":5000,"N":0,"WI":255,"IFSC":32,"CWI":13,"BWI":4,"EDC":"LRC",)"
              R"("specific_mode":false})");
}

TEST(AtrJson, InverseT1CardWithCrcInSpecificMode) {
    // 3F 92 96 91 81 41 01 31 C0 + TCK as read on a direct line (03 form): TA2 81 = specific
    // T=1, TD2 41 -> TC3 01 = CRC. "atr" shows the bytes as given.
    std::vector<std::uint8_t> logical = *ParseHex("3F 92 96 91 81 41 01 31 C0");
    // The TCK is the XOR of every byte after TS, so the loop starts at index 1 and the result goes
    // last.
    std::uint8_t tck = 0;
    for (std::size_t i = 1; i < logical.size(); ++i) tck ^= logical[i];
    logical.push_back(tck);
    // Each logical byte is mapped through InverseConventionCode, which gives the bytes as a
    // direct-convention line reads them.
    std::vector<std::uint8_t> raw;
    for (std::uint8_t b : logical) raw.push_back(InverseConventionCode(b));
    const std::string json = AtrToJson(raw);
    // rfind from position 0 only matches at the start, so "atr" must be the first key and must
    // begin with the raw TS 03, not the decoded 3F.
    EXPECT_EQ(json.rfind(R"({"atr":"03)", 0), 0u) << json;
    EXPECT_NE(json.find(R"("valid":true)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("convention":"inverse")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("protocols":["T=1"])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("EDC":"CRC")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("specific_mode":true)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("tck_ok":true)"), std::string::npos) << json;
}

TEST(AtrJson, RefusedAtrs) {
    // Bytes that cannot be read: only what is known.
    EXPECT_EQ(Json("3A 00"),
              R"({"atr":"3a00","valid":false,"reason":"TS is neither 3B, 3F nor 03"})");
    EXPECT_EQ(Json("3B 80"),
              R"({"atr":"3b80","valid":false,"reason":"incomplete: more bytes needed"})");
    // An empty input is incomplete, not malformed: more bytes could still make a valid ATR.
    EXPECT_EQ(Json(""), R"({"atr":"","valid":false,"reason":"incomplete: more bytes needed"})");
    // Read completely but refused: every key, so the faulty byte shows.
    const std::string tck = Json("3B 80 81 41 01 42");
    EXPECT_NE(tck.find(R"("valid":false,"reason":"TCK mismatch","convention":"direct")"),
              std::string::npos)
        << tck;
    EXPECT_NE(tck.find(R"("tck":"42","tck_ok":false)"), std::string::npos) << tck;
    // TA1 71 has FI 7, whose Fi and fmax codes are reserved; the JSON prints null for them, while
    // DI 1 still gives Di 1.
    const std::string fi = Json("3B 10 71");
    EXPECT_NE(fi.find(R"("Fi":null,"Di":1,"fmax_khz":null)"), std::string::npos) << fi;
}

// Pairs may be separated by spaces or colons, or packed, and a trailing newline is ignored. An odd
// digit count, a space inside a pair or a non-hex digit gives no value. ToHex writes packed
// lowercase pairs.
TEST(Hex, ParsesSeparatedOrPackedPairsAndRejectsOthers) {
    const std::vector<std::uint8_t> expected{0x3B, 0x02, 0xAB};
    EXPECT_EQ(ParseHex("3B 02 ab"), expected);
    EXPECT_EQ(ParseHex("3b:02:AB"), expected);
    EXPECT_EQ(ParseHex("3b02ab\n"), expected);
    EXPECT_FALSE(ParseHex("3b0").has_value());
    EXPECT_FALSE(ParseHex("3 b").has_value());
    EXPECT_FALSE(ParseHex("3g").has_value());
    EXPECT_EQ(ToHex(expected), "3b02ab");
}

}  // namespace
}  // namespace oxl::smclib
