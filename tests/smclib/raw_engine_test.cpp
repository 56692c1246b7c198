// Raw: bytes out and back untouched.
#include <gtest/gtest.h>

#include "engine_bench.h"

namespace oxl::smclib::testing {
namespace {

// Neither direction adds or strips protocol bytes: the library buffer holds the APDU as given, and
// the client gets the reply unchanged.
TEST(Raw, CopiesTheCommandAndTheReplyAsTheyAre) {
    EngineContext context;
    const Bytes command = {0xFF, 0x00, 0x12};
    context.SetCommand(command);
    ASSERT_EQ(SmartcardRawRequest(&context.ext), STATUS_SUCCESS);
    EXPECT_EQ(context.Sent(), command);

    const Bytes reply = {0x3B, 0x00, 0x90};
    context.SetReply(reply);
    ASSERT_EQ(SmartcardRawReply(&context.ext), STATUS_SUCCESS);
    EXPECT_EQ(context.Answer(), reply);
}

TEST(Raw, RefusesWhatDoesNotFit) {
    EngineContext context;
    // One byte more than the MIN_BUFFER_SIZE library request buffer holds.
    context.SetCommand(Bytes(MIN_BUFFER_SIZE + 1, 0x55));
    EXPECT_EQ(SmartcardRawRequest(&context.ext), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(context.ext.SmartcardRequest.BufferLength, 0u);

    // There is room for two answer bytes, so the three-byte reply is refused and Information stays
    // 0.
    context.SetCommand({0x01}, 2);
    context.SetReply({0x01, 0x02, 0x03});
    EXPECT_EQ(SmartcardRawReply(&context.ext), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(context.information, 0u);
}

}  // namespace
}  // namespace oxl::smclib::testing
