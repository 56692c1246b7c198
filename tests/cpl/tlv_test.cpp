/*
 * These tests check the TLV helpers. ParseTlvTag reads a tag of one or two bytes and
 * ParseTlvLength reads a short or long length, each giving back its value and the number of bytes
 * it used. FindTlvTag walks a response field by field with those same tag and length forms and
 * copies the wanted tag's value into a 100-byte buffer. The results are kTlvOk, kTlvTruncated when
 * the input ends too soon, and kTlvTooLong when the value is bigger than the buffer.
 */
#include "cpl/detect/tlv.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "printable.h"

namespace rdprobe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One parse case: the input bytes, the expected status, and the value and byte count expected when
// the status is kTlvOk.
struct ParseCase {
    Bytes data;
    std::uint16_t result;
    std::uint16_t value;
    std::uint16_t size;
};

// Lets gtest show a failing parse case as its input bytes in hex.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << test_names::Hex(c.data);
}

class ParseTlvTagTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTlvTagTest, ReadsOneOrTwoBytes) {
    std::uint16_t tag = 0xFFFF;
    std::uint16_t size = 0;
    ASSERT_EQ(ParseTlvTag(GetParam().data, tag, size), GetParam().result);
    // On a failing status only the status is compared, since value and size are then not expected.
    if (GetParam().result != kTlvOk) return;
    EXPECT_EQ(tag, GetParam().value);
    EXPECT_EQ(size, GetParam().size);
}

// A first byte whose low five bits are all set (0x1F, 0x3F, 0xFF) takes a second byte, and the tag
// is both bytes high byte first: 0x1F 0x20 gives 0x1F20 with size 2. Other first bytes such as
// 0x1E stand alone, and a lone 0x1F is truncated.
INSTANTIATE_TEST_SUITE_P(Tags, ParseTlvTagTest,
                         testing::Values(ParseCase{{0x01, 0x05}, kTlvOk, 0x01, 1},
                                         ParseCase{{0x1E}, kTlvOk, 0x1E, 1},
                                         ParseCase{{0x1F, 0x20}, kTlvOk, 0x1F20, 2},
                                         ParseCase{{0x3F, 0x01}, kTlvOk, 0x3F01, 2},
                                         ParseCase{{0xFF, 0xFF}, kTlvOk, 0xFFFF, 2},
                                         ParseCase{{0x1F}, kTlvTruncated, 0, 0},
                                         ParseCase{{}, kTlvTruncated, 0, 0}));

class ParseTlvLengthTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTlvLengthTest, ReadsShortAndLongForms) {
    std::uint16_t length = 0xFFFF;
    std::uint16_t size = 0;
    ASSERT_EQ(ParseTlvLength(GetParam().data, length, size), GetParam().result);
    if (GetParam().result != kTlvOk) return;
    EXPECT_EQ(length, GetParam().value);
    EXPECT_EQ(size, GetParam().size);
}

// Below 0x80 the byte is the length itself: 0x7F is 127 with size 1. With the high bit set exactly
// one more byte holds the length: 0x81 0xC8 is 200 with size 2.
INSTANTIATE_TEST_SUITE_P(Lengths, ParseTlvLengthTest,
                         testing::Values(ParseCase{{0x05}, kTlvOk, 5, 1},
                                         ParseCase{{0x7F}, kTlvOk, 127, 1},
                                         ParseCase{{0x81, 0xC8}, kTlvOk, 200, 2},
                                         // Whatever the other bits, one length byte follows.
                                         ParseCase{{0x82, 0x05, 0x00}, kTlvOk, 5, 2},
                                         ParseCase{{0xFF, 0xFF}, kTlvOk, 255, 2},
                                         ParseCase{{0x81}, kTlvTruncated, 0, 0},
                                         ParseCase{{}, kTlvTruncated, 0, 0}));

// One search case: a name that becomes the test name, the response bytes, the wanted tag, the
// expected status, whether the tag is found (0 or 1) and the value expected when it is.
struct FindCase {
    const char* name;
    Bytes data;
    std::uint16_t wanted;
    std::uint16_t result;
    std::uint16_t found;
    Bytes value;
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds tag, length, then that many fill bytes. A length over 127 gets the 0x81 long form, so
// Field({0x05}, 200, 'x') is 05 81 C8 followed by 200 'x'. The single length byte limits it to
// lengths up to 255.
Bytes Field(Bytes tag, std::size_t length, std::uint8_t fill) {
    Bytes field = std::move(tag);
    if (length > 127) field.push_back(0x81);
    field.push_back(static_cast<std::uint8_t>(length));
    field.insert(field.end(), length, fill);
    return field;
}

// Concatenates the parts in order.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class FindTlvTagTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindTlvTagTest, SearchesFieldByField) {
    // The 100-byte buffer is the capacity FindTlvTag is given: the cases Exactly100 and
    // LongerThanCapacity sit on either side of it.
    std::array<std::uint8_t, 100> value{};
    // Every case expects found to be 0 or 1, so the preset 7 must be overwritten on every path,
    // failing ones included.
    std::uint16_t found = 7;
    std::uint16_t valueLength = 0;
    EXPECT_EQ(FindTlvTag(GetParam().data, GetParam().wanted, found, value, valueLength),
              GetParam().result);
    EXPECT_EQ(found, GetParam().found);
    // The value is compared only when the tag was found.
    if (found == 0) return;
    EXPECT_EQ(Bytes(value.begin(), value.begin() + valueLength), GetParam().value);
}

// In "First" the 0x90 0x00 after the field are never read, because the search stops at the match.
// Other cases pin down further rules. A zero-length field is still a field ("Absent"). Any field
// whose bytes run past the end makes the whole search truncated, even if the wanted tag follows.
// An empty response is truncated rather than a plain miss. The last argument names each test by
// its case name.
INSTANTIATE_TEST_SUITE_P(
    Responses, FindTlvTagTest,
    testing::Values(
        FindCase{"First", {0x01, 0x02, 'A', 'B', 0x90, 0x00}, 1, kTlvOk, 1, {'A', 'B'}},
        FindCase{"AfterOtherFields",
                 Join({Field({0x05}, 3, 'x'), Field({0x01}, 2, 'y')}),
                 1,
                 kTlvOk,
                 1,
                 {'y', 'y'}},
        FindCase{"AfterTwoByteTag",
                 Join({Field({0x1F, 0x01}, 2, 'x'), Field({0x01}, 1, 'y')}),
                 1,
                 kTlvOk,
                 1,
                 {'y'}},
        // 0x1F 0x01 is one tag, not tag 1 after a stray byte.
        FindCase{"TwoByteTagIsWhole", Field({0x1F, 0x01}, 2, 'x'), 1, kTlvOk, 0, {}},
        FindCase{"WantedTwoByteTag", Field({0x3F, 0x0F}, 2, 'z'), 0x3F0F, kTlvOk, 1, {'z', 'z'}},
        FindCase{"AfterLongLength81",
                 Join({Field({0x05}, 200, 'x'), Field({0x0F}, 1, 'v')}),
                 15,
                 kTlvOk,
                 1,
                 {'v'}},
        FindCase{"AfterLength82",
                 Join({Bytes{0x05, 0x82, 0x02, 'x', 'x'}, Field({0x0F}, 1, 'v')}),
                 15,
                 kTlvOk,
                 1,
                 {'v'}},
        FindCase{"Absent", Join({Field({0x05}, 3, 'x'), Field({0x06}, 0, 0)}), 1, kTlvOk, 0, {}},
        FindCase{"FieldRunsPastEnd",
                 Join({Bytes{0x05, 0x09, 'x'}, Field({0x01}, 1, 'y')}),
                 1,
                 kTlvTruncated,
                 0,
                 {}},
        FindCase{"WantedValueRunsPastEnd", Bytes{0x01, 0x05, 'a'}, 1, kTlvTruncated, 0, {}},
        FindCase{"LengthMissing", Bytes{0x05, 0x01, 'x', 0x01}, 1, kTlvTruncated, 0, {}},
        FindCase{"TagCut", Bytes{0x05, 0x00, 0x1F}, 1, kTlvTruncated, 0, {}},
        FindCase{"Empty", Bytes{}, 1, kTlvTruncated, 0, {}},
        FindCase{"Exactly100", Field({0x01}, 100, 'k'), 1, kTlvOk, 1, Bytes(100, 'k')},
        FindCase{"LongerThanCapacity", Field({0x01}, 101, 'k'), 1, kTlvTooLong, 0, {}},
        // The capacity is checked before the bounds.
        FindCase{"TooLongAndCut", Bytes{0x01, 0x81, 0xC8, 'a'}, 1, kTlvTooLong, 0, {}}),
    [](const testing::TestParamInfo<FindCase>& param) { return param.param.name; });

}  // namespace
}  // namespace rdprobe
