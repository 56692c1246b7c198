// IFDHGetCapabilities and IFDHSetCapabilities: the handler's own tags (slots, threads, the
// polling functions) and, for every SCARD_ATTR_* tag, the driver's attribute of that tag.
#include <PCSC/reader.h>

#include <cstring>

#include "pcsc/channel_registry.h"
#include "pcsc/ifd_oxlet3.h"
#include "pcsc/ifd_result.h"

namespace {

RESPONSECODE GiveByte(UCHAR value, PDWORD Length, PUCHAR Value) {
    if (*Length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
    Value[0] = value;
    *Length = 1;
    return IFD_SUCCESS;
}

template <typename Function>
RESPONSECODE GiveFunction(Function function, PDWORD Length, PUCHAR Value) {
    if (*Length < sizeof function) return IFD_ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(Value, &function, sizeof function);
    *Length = sizeof function;
    return IFD_SUCCESS;
}

RESPONSECODE GiveAttribute(ReaderChannel& channel, DWORD tag, PDWORD Length, PUCHAR Value) {
    size_t length = *Length;
    *Length = 0;
    Outcome outcome = channel.Attribute(static_cast<std::uint32_t>(tag), Value, &length);
    if (outcome != Outcome::Ok) return IfdResult(outcome, EntryKind::Capabilities);
    *Length = length;
    return IFD_SUCCESS;
}

// SCARD_ATTR_* values carry their class in the upper 16 bits; pcscd's own tags have none.
bool IsReaderAttribute(DWORD tag) {
    return tag > 0xFFFF && tag <= 0xFFFFFFFF;
}

}  // namespace

RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
    if (Length == nullptr) return IFD_COMMUNICATION_ERROR;
    if (Value == nullptr) *Length = 0;
    auto channel = channels::Find(Lun);
    if (channel == nullptr) {
        *Length = 0;
        return IFD_NO_SUCH_DEVICE;
    }
    switch (Tag) {
        case TAG_IFD_ATR:
            return GiveAttribute(*channel, SCARD_ATTR_ATR_STRING, Length, Value);
        case TAG_IFD_SLOTS_NUMBER:
            return GiveByte(1, Length, Value);
        case TAG_IFD_SIMULTANEOUS_ACCESS:
            return GiveByte(static_cast<UCHAR>(ReaderChannel::ReaderLimit()), Length, Value);
        // Readers run in parallel; a reader has one slot, so there is nothing to share.
        case TAG_IFD_THREAD_SAFE:
            return GiveByte(1, Length, Value);
        case TAG_IFD_SLOT_THREAD_SAFE:
            return GiveByte(0, Length, Value);
        case TAG_IFD_POLLING_THREAD_KILLABLE:
            return GiveByte(0, Length, Value);
        case TAG_IFD_POLLING_THREAD_WITH_TIMEOUT:
            if (!channel->EventPresence()) break;
            return GiveFunction(&OxletWaitForCardEvent, Length, Value);
        case TAG_IFD_STOP_POLLING_THREAD:
            if (!channel->EventPresence()) break;
            return GiveFunction(&OxletStopCardEvents, Length, Value);
        default:
            if (IsReaderAttribute(Tag)) return GiveAttribute(*channel, Tag, Length, Value);
            break;
    }
    *Length = 0;
    return IFD_ERROR_TAG;
}

RESPONSECODE IFDHSetCapabilities(DWORD Lun, DWORD Tag, DWORD Length, PUCHAR Value) {
    if (Value == nullptr && Length != 0) return IFD_COMMUNICATION_ERROR;
    auto channel = channels::Find(Lun);
    if (channel == nullptr) return IFD_NO_SUCH_DEVICE;
    if (!IsReaderAttribute(Tag)) return IFD_ERROR_TAG;
    Outcome outcome = channel->SetAttribute(static_cast<std::uint32_t>(Tag), Value, Length);
    if (outcome != Outcome::NotSupported) return IfdResult(outcome);
    // Refused: an attribute the driver can read is read-only, any other is unknown.
    UCHAR probe[64];
    size_t room = sizeof probe;
    return channel->Attribute(static_cast<std::uint32_t>(Tag), probe, &room) == Outcome::Ok
               ? IFD_ERROR_VALUE_READ_ONLY
               : IFD_ERROR_TAG;
}
