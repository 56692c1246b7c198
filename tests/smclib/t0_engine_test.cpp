// T=0: the command the reader driver sends for each APDU case, and the answer handed back.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_bench.h"

namespace oxl::smclib::testing {
namespace {

// lc and le are the values the engine must leave in ext.T0, checked only on success; command is
// empty where nothing may be built.
struct BuildCase {
    const char* name;
    Bytes apdu;
    NTSTATUS status;
    Bytes command;  // header and data on the line
    ULONG lc;
    ULONG le;
};

// Data(3) gives A0 A1 A2.
Bytes Data(std::size_t length) {
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
    return data;
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(T0Request, BuildsEachCase) {
    const Bytes header = {0x00, 0xD6, 0x00, 0x00};
    // The cases pin down these rules: a bare header gains P3 00, an Le byte of 00 is recorded as
    // 256, and case 4 goes out without its Le. Extended lengths are refused, and so is a length
    // byte that disagrees with the data, as with Lc 1 followed by 3 data bytes.
    const BuildCase cases[] = {
        {"case 1 gets P3 0", {0x00, 0xA4, 0x00, 0x00}, STATUS_SUCCESS,
         {0x00, 0xA4, 0x00, 0x00, 0x00}, 0, 0},
        {"case 2", {0x00, 0xB0, 0x00, 0x00, 0x10}, STATUS_SUCCESS,
         {0x00, 0xB0, 0x00, 0x00, 0x10}, 0, 16},
        {"case 2 with Le 256", {0x00, 0xB0, 0x00, 0x00, 0x00}, STATUS_SUCCESS,
         {0x00, 0xB0, 0x00, 0x00, 0x00}, 0, 256},
        {"case 3", Join(Join(header, {0x03}), Data(3)), STATUS_SUCCESS,
         Join(Join(header, {0x03}), Data(3)), 3, 0},
        {"case 3 with 255 bytes", Join(Join(header, {0xFF}), Data(255)), STATUS_SUCCESS,
         Join(Join(header, {0xFF}), Data(255)), 255, 0},
        {"case 4 drops Le", Join(Join(Join(header, {0x02}), Data(2)), {0x20}), STATUS_SUCCESS,
         Join(Join(header, {0x02}), Data(2)), 2, 0},
        {"extended case 2", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x01, 0x00}, STATUS_INVALID_PARAMETER,
         {}, 0, 0},
        {"extended case 3", Join(Join(header, {0x00, 0x00, 0x02}), Data(2)),
         STATUS_INVALID_PARAMETER, {}, 0, 0},
        {"Lc longer than the data", Join(Join(header, {0x05}), Data(3)), STATUS_INVALID_PARAMETER,
         {}, 0, 0},
        {"data behind Le", Join(Join(header, {0x01}), Data(3)), STATUS_INVALID_PARAMETER, {}, 0, 0},
        {"shorter than a header", {0x00, 0xA4, 0x00}, STATUS_INVALID_PARAMETER, {}, 0, 0},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineContext context;
        // Preset to 99 so that a field the engine fails to write breaks the check; for case 3, for
        // example, Le must fall to 0.
        context.ext.T0 = {99, 99};
        context.SetCommand(c.apdu);
        EXPECT_EQ(SmartcardT0Request(&context.ext), c.status);
        // A refused APDU must leave the fresh context's request length at 0.
        EXPECT_EQ(context.Sent(), c.command);
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(context.ext.T0.Lc, c.lc);
            EXPECT_EQ(context.ext.T0.Le, c.le);
        }
    }
}

TEST(T0Request, RefusesARequestHeaderThatDoesNotFit) {
    EngineContext context;
    context.SetCommand({0x00, 0xA4, 0x00, 0x00});
    // Each of these PCI lengths is refused; 1000 points far past the 4-byte APDU behind the
    // header.
    for (ULONG pci : {0ul, 4ul, 1000ul}) {
        SCARD_IO_REQUEST header{SCARD_PROTOCOL_T0, pci};
        std::memcpy(context.ext.IoRequest.RequestBuffer, &header, sizeof header);
        EXPECT_EQ(SmartcardT0Request(&context.ext), STATUS_INVALID_PARAMETER) << pci;
    }
}

// Procedure bytes such as 61 10 and 6C 08 reach the caller unchanged, and the reply header gets
// the T=0 protocol and its own size.
TEST(T0Reply, HandsStatusWordsBackAsTheyAre) {
    const Bytes answers[] = {{0x90, 0x00}, {0x61, 0x10}, {0x6C, 0x08}, {0x01, 0x02, 0x90, 0x00}};
    for (const Bytes& answer : answers) {
        EngineContext context;
        context.SetCommand({0x00, 0xB0, 0x00, 0x00, 0x02});
        context.SetReply(answer);
        EXPECT_EQ(SmartcardT0Reply(&context.ext), STATUS_SUCCESS);
        EXPECT_EQ(context.Answer(), answer);
        SCARD_IO_REQUEST header;
        std::memcpy(&header, context.ext.IoRequest.ReplyBuffer, sizeof header);
        EXPECT_EQ(header.dwProtocol, SCARD_PROTOCOL_T0);
        EXPECT_EQ(header.cbPciLength, sizeof header);
    }
}

TEST(T0Reply, RefusesWhatDoesNotFitOrIsNoAnswer) {
    EngineContext context;
    // A capacity of 3 against a 6-byte reply; Information is preset to 77 so that its clearing
    // shows.
    context.SetCommand({0x00, 0xB0, 0x00, 0x00, 0x04}, 3);
    context.SetReply({0x01, 0x02, 0x03, 0x04, 0x90, 0x00});
    context.information = 77;
    EXPECT_EQ(SmartcardT0Reply(&context.ext), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(context.information, 0u);

    context.SetCommand({0x00, 0xB0, 0x00, 0x00, 0x04});
    // One byte cannot hold both SW1 and SW2.
    context.SetReply({0x90});
    EXPECT_EQ(SmartcardT0Reply(&context.ext), STATUS_DEVICE_PROTOCOL_ERROR);
    context.SetReply({0x90, 0x00});
    // A reply length past the library reply buffer is refused even though the bytes form a valid
    // answer.
    context.ext.SmartcardReply.BufferLength = MIN_BUFFER_SIZE + 1;
    EXPECT_EQ(SmartcardT0Reply(&context.ext), STATUS_DEVICE_PROTOCOL_ERROR);
}

}  // namespace
}  // namespace oxl::smclib::testing
