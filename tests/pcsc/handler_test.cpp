// The handler's entry points called as pcscd calls them: channels, power and ATR, protocol
// selection and transmission, buffer limits, capabilities and attributes, control codes.
#include <thread>

#include "handler_fixture.h"

namespace {

// An ISO 7816-4 SELECT of file 2F00 that asks for no response data, so the card answers only the
// status words in kOk.
const Bytes kSelect2F00 = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x2F, 0x00};
// READ BINARY of 4 bytes from offset 0. kFourBytes is those bytes followed by status 90 00, 6
// bytes in all.
const Bytes kRead4 = {0x00, 0xB0, 0x00, 0x00, 0x04};
const Bytes kOk = {0x90, 0x00};
const Bytes kFourBytes = {0x00, 0x01, 0x02, 0x03, 0x90, 0x00};
const Bytes kVendorAnswer = {0x12, 0x34, 0xAB, 0xCD};

class Handler : public HandlerTest {};

// Each failing name must leave lun 0 free for the next case, and each successful open is closed
// straight away.
TEST_F(Handler, ChannelsOpenOnlyOnNamesTheyUnderstandAndOnlyOncePerLun) {
    const struct {
        const char* name;
        RESPONSECODE expected;
    } cases[] = {
        {"sim", IFD_COMMUNICATION_ERROR},  // pcscd would stat() it; the card is required
        {"sim:bogus", IFD_COMMUNICATION_ERROR},
        {"sim:t1:colour=red", IFD_COMMUNICATION_ERROR},
        {"/dev/ttyS0:control=/tmp/x", IFD_COMMUNICATION_ERROR},  // control is sim only
        {"ttyS0", IFD_COMMUNICATION_ERROR},
        {"sim:t1:presence=poll", IFD_SUCCESS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(0, c.name), c.expected) << c.name;
        if (c.expected == IFD_SUCCESS) {
            EXPECT_EQ(Close(0), IFD_SUCCESS);
        }
    }
    // The legacy channel-number entry point fails for channel 0.
    EXPECT_EQ(ifd_.create(0, 0), IFD_COMMUNICATION_ERROR);  // no COM0
    ASSERT_EQ(Open(0, "sim:t1"), IFD_SUCCESS);
    // A second open on a lun that is already open is refused, whatever the name.
    EXPECT_EQ(Open(0, "sim:t0"), IFD_COMMUNICATION_ERROR);
    EXPECT_EQ(Close(0), IFD_SUCCESS);
    // A second close, like presence on a lun that was never opened, gives IFD_NO_SUCH_DEVICE.
    EXPECT_EQ(Close(0), IFD_NO_SUCH_DEVICE);
    EXPECT_EQ(ifd_.presence(7), IFD_NO_SUCH_DEVICE);
}

TEST_F(Handler, PowerGivesTheAtrWhichTheAtrTagRepeatsUntilPowerDown) {
    ASSERT_EQ(Open(0, "sim:t1"), IFD_SUCCESS);
    const Bytes t1Atr = Hex("3B97138111FE804F584C20543174");
    Bytes atr;
    ASSERT_EQ(PowerUp(0, &atr), IFD_SUCCESS);
    EXPECT_EQ(atr, t1Atr);
    Bytes tagged;
    EXPECT_EQ(Capability(0, TAG_IFD_ATR, &tagged), IFD_SUCCESS);
    EXPECT_EQ(tagged, t1Atr);

    Bytes warm(MAX_ATR_SIZE);
    DWORD length = warm.size();
    // A reset of a powered card returns the same ATR.
    EXPECT_EQ(ifd_.power(0, IFD_RESET, warm.data(), &length), IFD_SUCCESS);
    warm.resize(length);
    EXPECT_EQ(warm, t1Atr);

    length = MAX_ATR_SIZE;
    EXPECT_EQ(ifd_.power(0, IFD_POWER_DOWN, warm.data(), &length), IFD_SUCCESS);
    // Power-down reports length 0 and also empties the ATR tag.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Capability(0, TAG_IFD_ATR, &tagged), IFD_SUCCESS);
    EXPECT_TRUE(tagged.empty());

    // A reset of an unpowered card powers it up.
    Bytes again(MAX_ATR_SIZE);
    length = again.size();
    EXPECT_EQ(ifd_.power(0, IFD_RESET, again.data(), &length), IFD_SUCCESS);
    again.resize(length);
    EXPECT_EQ(again, t1Atr);
    length = MAX_ATR_SIZE;
    // An unknown power action such as 999 is refused as unsupported.
    EXPECT_EQ(ifd_.power(0, 999, again.data(), &length), IFD_NOT_SUPPORTED);
}

TEST_F(Handler, PowerWithoutACardOrRoomForTheAtrFailsWithNothingWritten) {
    ASSERT_EQ(Open(0, "sim:none"), IFD_SUCCESS);
    Bytes atr;
    // PowerUp resizes to the returned length, so an empty atr means the handler reported length 0.
    EXPECT_EQ(PowerUp(0, &atr), IFD_ERROR_POWER_ACTION);
    EXPECT_TRUE(atr.empty());
    ASSERT_EQ(Open(1, "sim:t0"), IFD_SUCCESS);
    Bytes small(12, 0xEE);
    DWORD length = 4;
    // 4 bytes of room is too little for the ATR. The handler reports length 0 and leaves all 12
    // bytes at 0xEE, including the 8 past the stated room.
    EXPECT_EQ(ifd_.power(1, IFD_POWER_UP, small.data(), &length), IFD_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(small, Bytes(12, 0xEE));
}

TEST_F(Handler, CommandsReachT0AndT1CardsWithOrWithoutAProtocolSelection) {
    const struct {
        const char* card;
        // protocolMask 0 skips IFDHSetProtocolParameters, so the handler must pick the protocol
        // from the transmit header alone.
        DWORD protocolMask;  // for IFDHSetProtocolParameters; 0: none sent
        DWORD pciProtocol;   // pcscd's number in the transmit header
    } cases[] = {
        {"t0", SCARD_PROTOCOL_T0, 0},
        {"t1", SCARD_PROTOCOL_T1, 1},
        {"dual", SCARD_PROTOCOL_T0, 0},
        {"dual", SCARD_PROTOCOL_T1, 1},
        {"t1", 0, 1},  // the handler selects the protocol the command is for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " mask " + std::to_string(c.protocolMask));
        ASSERT_EQ(Open(0, std::string("sim:") + c.card), IFD_SUCCESS);
        Bytes atr, answer;
        ASSERT_EQ(PowerUp(0, &atr), IFD_SUCCESS);
        if (c.protocolMask != 0) {
            // Sends the protocol mask with no PTS flags or bytes.
            ASSERT_EQ(ifd_.setProtocol(0, c.protocolMask, 0, 0, 0, 0), IFD_SUCCESS);
        }
        EXPECT_EQ(Transmit(0, c.pciProtocol, kSelect2F00, &answer), IFD_SUCCESS);
        EXPECT_EQ(answer, kOk);
        EXPECT_EQ(Transmit(0, c.pciProtocol, kRead4, &answer), IFD_SUCCESS);
        EXPECT_EQ(answer, kFourBytes);
        // Closing each round frees lun 0 for the next case's Open.
        ASSERT_EQ(Close(0), IFD_SUCCESS);
    }
}

TEST_F(Handler, ProtocolsTheCardDoesNotOfferAreRefused) {
    ASSERT_EQ(Open(0, "sim:t0"), IFD_SUCCESS);
    Bytes atr, answer;
    ASSERT_EQ(PowerUp(0, &atr), IFD_SUCCESS);
    // A T=0 card refuses both T=1 and T=15.
    EXPECT_EQ(ifd_.setProtocol(0, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_PROTOCOL_NOT_SUPPORTED);
    EXPECT_EQ(ifd_.setProtocol(0, SCARD_PROTOCOL_T15, 0, 0, 0, 0), IFD_PROTOCOL_NOT_SUPPORTED);
    // 7 is neither 0 nor 1, so the header names no protocol the card offers, and the answer length
    // is 0.
    EXPECT_EQ(Transmit(0, 7, kSelect2F00, &answer), IFD_PROTOCOL_NOT_SUPPORTED);
    EXPECT_TRUE(answer.empty());
}

TEST_F(Handler, AnswersLongerThanTheBufferAreRefusedAndNothingIsWrittenPastIt) {
    ASSERT_EQ(Open(0, "sim:t1"), IFD_SUCCESS);
    Bytes atr;
    ASSERT_EQ(PowerUp(0, &atr), IFD_SUCCESS);
    ASSERT_EQ(ifd_.setProtocol(0, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS);
    Bytes answer;
    // Selects 2F00 first, so the read below works on the same file as in the passing cases.
    ASSERT_EQ(Transmit(0, 1, kSelect2F00, &answer), IFD_SUCCESS);
    Bytes buffer(16, 0xEE);
    // The answer to kRead4 is 6 bytes, so room for 5 is one byte short.
    DWORD length = 5;  // room for 4 data bytes, not their status words
    SCARD_IO_HEADER send{1, 8}, receive{};
    EXPECT_EQ(ifd_.transmit(0, send, const_cast<PUCHAR>(kRead4.data()), kRead4.size(),
                            buffer.data(), &length, &receive),
              IFD_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 0u);
    // Only the bytes from index 5 on are checked: they lie past the stated room and must keep
    // 0xEE.
    EXPECT_EQ(Bytes(buffer.begin() + 5, buffer.end()), Bytes(11, 0xEE));
    // The card is still usable after the refusal.
    EXPECT_EQ(Transmit(0, 1, kRead4, &answer), IFD_SUCCESS);
    EXPECT_EQ(answer, kFourBytes);

    Bytes name;
    // 2 bytes is too little for the vendor name. The helper's resize to length 0 shows nothing was
    // reported.
    EXPECT_EQ(Capability(0, SCARD_ATTR_VENDOR_NAME, &name, 2), IFD_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(name.empty());
    // The polling tag returns a function pointer, and a 4-byte buffer must be refused for it.
    Bytes function(4);
    length = function.size();
    EXPECT_EQ(
        ifd_.getCapabilities(0, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT, &length, function.data()),
        IFD_ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(Handler, CapabilitiesTellTheHandlersTagsAndTheDriversAttributes) {
    ASSERT_EQ(Open(0, "sim:t1"), IFD_SUCCESS);
    const struct {
        DWORD tag;
        Bytes value;
    } cases[] = {
        {SCARD_ATTR_VENDOR_NAME, {'O', 'r', 'v', 'i'}},
        {SCARD_ATTR_VENDOR_IFD_TYPE, {'O', 'x', 'l', 'e', 't', '3'}},
        {SCARD_ATTR_DEVICE_UNIT, {0, 0, 0, 0}},
        {SCARD_ATTR_MAX_IFSD, {254, 0, 0, 0}},
        {SCARD_ATTR_ICC_PRESENCE, {2}},  // in the reader, not powered
        {TAG_IFD_SLOTS_NUMBER, {1}},
        {TAG_IFD_SIMULTANEOUS_ACCESS, {4}},
        {TAG_IFD_THREAD_SAFE, {1}},
        {TAG_IFD_SLOT_THREAD_SAFE, {0}},
        {TAG_IFD_POLLING_THREAD_KILLABLE, {0}},
    };
    for (const auto& c : cases) {
        Bytes value;
        EXPECT_EQ(Capability(0, c.tag, &value), IFD_SUCCESS) << std::hex << c.tag;
        EXPECT_EQ(value, c.value) << std::hex << c.tag;
    }
    Bytes value;
    // An unknown handler tag and an unknown vendor-defined attribute are both refused.
    EXPECT_EQ(Capability(0, 0x0FFF, &value), IFD_ERROR_TAG);
    EXPECT_EQ(Capability(0, SCARD_ATTR_VALUE(SCARD_CLASS_VENDOR_DEFINED, 0x7777), &value),
              IFD_ERROR_TAG);
    // Both polling functions are offered, because the device name without options defaults to
    // event presence.
    EXPECT_NE(PollingFunction<WaitFunction>(0, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT), nullptr);
    EXPECT_NE(PollingFunction<StopFunction>(0, TAG_IFD_STOP_POLLING_THREAD), nullptr);

    UCHAR name[] = {'X'};
    // A known attribute is read-only, an unknown one is an unknown tag, and handler tags such as
    // the slot count cannot be set.
    EXPECT_EQ(ifd_.setCapabilities(0, SCARD_ATTR_VENDOR_NAME, 1, name), IFD_ERROR_VALUE_READ_ONLY);
    EXPECT_EQ(
        ifd_.setCapabilities(0, SCARD_ATTR_VALUE(SCARD_CLASS_VENDOR_DEFINED, 0x7777), 1, name),
        IFD_ERROR_TAG);
    EXPECT_EQ(ifd_.setCapabilities(0, TAG_IFD_SLOTS_NUMBER, 1, name), IFD_ERROR_TAG);

    // With presence polled by pcscd, the handler offers no polling function.
    ASSERT_EQ(Open(1, "sim:t1:presence=poll"), IFD_SUCCESS);
    // With presence=poll, the polling tag is refused.
    EXPECT_EQ(Capability(1, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT, &value), IFD_ERROR_TAG);
}

TEST_F(Handler, VendorCodesFrom2048UpReachTheDriverAndOthersAreRefused) {
    ASSERT_EQ(Open(0, "sim:t1"), IFD_SUCCESS);
    // Codes 2048, 3400 and 4095 are all passed to the driver. returned starts at 99, so the check
    // shows it was overwritten.
    for (DWORD function : {2048u, 3400u, 4095u}) {
        Bytes answer(16, 0);
        DWORD returned = 99;
        EXPECT_EQ(ifd_.control(0, SCARD_CTL_CODE(function), nullptr, 0, answer.data(),
                               answer.size(), &returned),
                  IFD_SUCCESS)
            << function;
        answer.resize(returned);
        EXPECT_EQ(answer, kVendorAnswer) << function;
    }
    // Codes 1, 2047 and 4096 fall outside 2048 to 4095, and 0x1234 is not a SCARD_CTL_CODE at all.
    // Each is refused, with returned set to 0.
    for (DWORD code : {DWORD{SCARD_CTL_CODE(1)}, DWORD{SCARD_CTL_CODE(2047)},
                       DWORD{SCARD_CTL_CODE(4096)}, DWORD{0x1234}}) {
        Bytes answer(16, 0);
        DWORD returned = 99;
        EXPECT_EQ(ifd_.control(0, code, nullptr, 0, answer.data(), answer.size(), &returned),
                  IFD_ERROR_NOT_SUPPORTED)
            << std::hex << code;
        EXPECT_EQ(returned, 0u);
    }
    Bytes small(8, 0xEE);
    DWORD returned = 99;
    // 3 bytes of room is less than the 4-byte vendor answer, so nothing is written and returned is
    // 0.
    EXPECT_EQ(ifd_.control(0, SCARD_CTL_CODE(2048), nullptr, 0, small.data(), 3, &returned),
              IFD_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(small, Bytes(8, 0xEE));
}

TEST_F(Handler, TwoReadersWorkAtOnceAndOneOutlivesTheOther) {
    const DWORD t0Lun = 0x00000, t1Lun = 0x10000;
    ASSERT_EQ(Open(t0Lun, "sim:t0"), IFD_SUCCESS);
    ASSERT_EQ(Open(t1Lun, "sim:t1"), IFD_SUCCESS);
    // Each thread powers up and sends 20 selects. A wrong answer is turned into
    // IFD_COMMUNICATION_ERROR, so one result covers the whole run.
    auto exchange = [this](DWORD lun, DWORD protocol, RESPONSECODE* result) {
        Bytes atr, answer;
        *result = PowerUp(lun, &atr);
        for (int i = 0; i < 20 && *result == IFD_SUCCESS; ++i) {
            *result = Transmit(lun, protocol, kSelect2F00, &answer);
            if (*result == IFD_SUCCESS && answer != kOk) *result = IFD_COMMUNICATION_ERROR;
        }
    };
    // Starts at -1, so a thread that never stored its result fails the check.
    RESPONSECODE t0Result = -1, t1Result = -1;
    std::thread t0([&] { exchange(t0Lun, 0, &t0Result); });
    std::thread t1([&] { exchange(t1Lun, 1, &t1Result); });
    t0.join();
    t1.join();
    EXPECT_EQ(t0Result, IFD_SUCCESS);
    EXPECT_EQ(t1Result, IFD_SUCCESS);

    ASSERT_EQ(Close(t0Lun), IFD_SUCCESS);
    // The kernel keeps running while any channel is open. TearDown checks that it stops after the
    // last close.
    EXPECT_TRUE(HandlerKernelRunning());
    Bytes answer;
    EXPECT_EQ(Transmit(t1Lun, 1, kRead4, &answer), IFD_SUCCESS);
    EXPECT_EQ(ifd_.presence(t0Lun), IFD_NO_SUCH_DEVICE);
    // A new reader takes the place of the closed one.
    ASSERT_EQ(Open(0x20000, "sim:t0"), IFD_SUCCESS);
    // The new lun reports a card present right after opening, without a power-up.
    EXPECT_EQ(ifd_.presence(0x20000), IFD_ICC_PRESENT);
}

}  // namespace
