/*
 * Answers attribute reads by copying a value from the device extension into the reply buffer of
 * the request in progress. Each answer passes through Answer, which checks the buffer size and
 * sets *Information. AnswerUlong and AnswerString wrap it for fixed-width numbers and for bounded
 * strings. Reader and vendor attributes are served in a first switch whatever the card state. Tags
 * that fall through reach a second switch, which first reads CurrentState under the OsData spin
 * lock and refuses card attributes until the card is far enough along.
 */
#include "attributes.h"

namespace {

// When the buffer is absent or shorter than the value, nothing is copied and *Information is left
// alone. On success *Information receives exactly length, so a 4-byte ULONG answer into a 16-byte
// buffer reports 4.
NTSTATUS Answer(PSMARTCARD_EXTENSION ext, const void* value, ULONG length) {
    if (ext->IoRequest.ReplyBuffer == nullptr || ext->IoRequest.ReplyBufferLength < length) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    RtlCopyMemory(ext->IoRequest.ReplyBuffer, value, length);
    *ext->IoRequest.Information = length;
    return STATUS_SUCCESS;
}

NTSTATUS AnswerUlong(PSMARTCARD_EXTENSION ext, ULONG value) {
    // value is a by-value parameter, so its address points at this call's own copy, which lives
    // until Answer returns.
    return Answer(ext, &value, sizeof value);
}

NTSTATUS AnswerString(PSMARTCARD_EXTENSION ext, const ATTR_STRING& text) {
    // An empty vendor string means the reader has no such attribute, reported as unsupported
    // rather than as an empty answer.
    if (text.Length == 0) return STATUS_NOT_SUPPORTED;
    // Lengths above MAXIMUM_ATTR_STRING_LENGTH are clipped to it, so bytes of Buffer beyond that
    // limit are never read or returned.
    ULONG length = text.Length < MAXIMUM_ATTR_STRING_LENGTH ? text.Length : MAXIMUM_ATTR_STRING_LENGTH;
    return Answer(ext, text.Buffer, length);
}

ULONG CardState(PSMARTCARD_EXTENSION ext) {
    KIRQL irql;
    // CurrentState is read under the OsData spin lock, the same lock Power in device_control.cpp
    // holds while it rewrites the state.
    KeAcquireSpinLock(&ext->OsData->SpinLock, &irql);
    ULONG state = ext->ReaderCapabilities.CurrentState;
    KeReleaseSpinLock(&ext->OsData->SpinLock, irql);
    return state;
}

}  // namespace

NTSTATUS GetAttribute(PSMARTCARD_EXTENSION ext, ULONG tag) {
    const SCARD_READER_CAPABILITIES& reader = ext->ReaderCapabilities;
    const SCARD_CARD_CAPABILITIES& card = ext->CardCapabilities;
    switch (tag) {
        case SCARD_ATTR_VENDOR_NAME: return AnswerString(ext, ext->VendorAttr.VendorName);
        case SCARD_ATTR_VENDOR_IFD_TYPE: return AnswerString(ext, ext->VendorAttr.IfdType);
        case SCARD_ATTR_VENDOR_IFD_SERIAL_NO: return AnswerString(ext, ext->VendorAttr.IfdSerialNo);
        case SCARD_ATTR_VENDOR_IFD_VERSION: return AnswerUlong(ext, ext->VendorAttr.IfdVersion);
        case SCARD_ATTR_DEVICE_UNIT: return AnswerUlong(ext, ext->VendorAttr.UnitNo);
        // ReaderType goes in the upper 16 bits and Channel in the lower; type 0x0020 with channel
        // 1 answers 0x00200001.
        case SCARD_ATTR_CHANNEL_ID: return AnswerUlong(ext, reader.ReaderType << 16 | reader.Channel);
        case SCARD_ATTR_PROTOCOL_TYPES: return AnswerUlong(ext, reader.SupportedProtocols);
        case SCARD_ATTR_DEFAULT_CLK: return AnswerUlong(ext, reader.CLKFrequency.Default);
        case SCARD_ATTR_MAX_CLK: return AnswerUlong(ext, reader.CLKFrequency.Max);
        case SCARD_ATTR_DEFAULT_DATA_RATE: return AnswerUlong(ext, reader.DataRate.Default);
        case SCARD_ATTR_MAX_DATA_RATE: return AnswerUlong(ext, reader.DataRate.Max);
        case SCARD_ATTR_MAX_IFSD: return AnswerUlong(ext, reader.MaxIFSD);
        case SCARD_ATTR_POWER_MGMT_SUPPORT: return AnswerUlong(ext, reader.PowerMgmtSupport);
        case SCARD_ATTR_CHARACTERISTICS: return AnswerUlong(ext, reader.MechProperties);
        case SCARD_ATTR_SUPPORTED_DATA_RATES:
            // A missing or empty rate list is treated as an attribute the reader does not have.
            if (reader.DataRatesSupported.List == nullptr || reader.DataRatesSupported.Entries == 0) {
                return STATUS_NOT_SUPPORTED;
            }
            // The list is answered as Entries consecutive ULONGs, so 3 entries need a 12-byte
            // reply buffer.
            return Answer(ext, reader.DataRatesSupported.List,
                          reader.DataRatesSupported.Entries * sizeof(ULONG));
        case SCARD_ATTR_ICC_PRESENCE: {
            ULONG state = CardState(ext);
            // 0 = no card, 1 = card present, 2 = card in place (swallowed).
            UCHAR presence = state <= SCARD_ABSENT ? 0 : state == SCARD_SWALLOWED ? 2 : 1;
            // The presence answer is a single byte, so a one-byte reply buffer is enough.
            return Answer(ext, &presence, sizeof presence);
        }
        case SCARD_ATTR_ICC_INTERFACE_STATUS: {
            // Contacts count as active in SCARD_POWERED and in every state numbered above it.
            UCHAR contactsActive = CardState(ext) >= SCARD_POWERED ? 1 : 0;
            return Answer(ext, &contactsActive, sizeof contactsActive);
        }
        // Tags not matched here go on to the card-attribute switch below.
        default: break;
    }
    // The remaining attributes describe a card that has answered its reset.
    ULONG state = CardState(ext);
    // reset holds for SCARD_NEGOTIABLE and every higher state, while specific holds only in the
    // state Power sets after a reset that left a protocol selected.
    bool reset = state >= SCARD_NEGOTIABLE;
    bool specific = state == SCARD_SPECIFIC;
    switch (tag) {
        case SCARD_ATTR_ATR_STRING:
            // An empty ATR is refused like a card that has not been reset, so the caller never
            // gets a zero-length answer.
            if (!reset || card.ATR.Length == 0) return STATUS_INVALID_DEVICE_STATE;
            return Answer(ext, card.ATR.Buffer, card.ATR.Length);
        case SCARD_ATTR_CURRENT_PROTOCOL_TYPE:
            if (!specific) return STATUS_INVALID_DEVICE_STATE;
            return AnswerUlong(ext, card.Protocol.Selected);
        case SCARD_ATTR_CURRENT_N:
            if (!reset) return STATUS_INVALID_DEVICE_STATE;
            return AnswerUlong(ext, card.N);
        case SCARD_ATTR_CURRENT_IFSC:
        case SCARD_ATTR_CURRENT_IFSD:
        case SCARD_ATTR_CURRENT_BWT:
        case SCARD_ATTR_CURRENT_CWT:
        case SCARD_ATTR_CURRENT_EBC_ENCODING:
            // These five values exist only for T=1, so they need the specific state with the T=1
            // bit in the selected protocol; a card running T=0 gets STATUS_INVALID_DEVICE_STATE.
            if (!specific || (card.Protocol.Selected & SCARD_PROTOCOL_T1) == 0) {
                return STATUS_INVALID_DEVICE_STATE;
            }
            // IFSC and IFSD come from the live T=1 state in ext->T1, while BWT, CWT and EDC come
            // from the card capabilities.
            if (tag == SCARD_ATTR_CURRENT_IFSC) return AnswerUlong(ext, ext->T1.IFSC);
            if (tag == SCARD_ATTR_CURRENT_IFSD) return AnswerUlong(ext, ext->T1.IFSD);
            if (tag == SCARD_ATTR_CURRENT_BWT) return AnswerUlong(ext, card.T1.BWT);
            if (tag == SCARD_ATTR_CURRENT_CWT) return AnswerUlong(ext, card.T1.CWT);
            // Only SCARD_ATTR_CURRENT_EBC_ENCODING reaches this line, and it is answered with the
            // EDC field.
            return AnswerUlong(ext, card.T1.EDC);
        // Tags that neither switch knows end as unsupported.
        default: return STATUS_NOT_SUPPORTED;
    }
}
