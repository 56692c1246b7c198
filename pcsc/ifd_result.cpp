/*
 * Maps each Outcome to the RESPONSECODE that pcscd receives. The caller's EntryKind only changes
 * the answer for NotSupported, NoCard, Timeout and Failed, so one outcome can read as
 * IFD_ERROR_TAG from capabilities or as IFD_ERROR_POWER_ACTION from power.
 */
#include "pcsc/ifd_result.h"

RESPONSECODE IfdResult(Outcome outcome, EntryKind kind) {
    switch (outcome) {
        case Outcome::Ok:
            return IFD_SUCCESS;
        case Outcome::ReaderGone:
            return IFD_NO_SUCH_DEVICE;
        case Outcome::BufferTooSmall:
            return IFD_ERROR_INSUFFICIENT_BUFFER;
        case Outcome::ProtocolRefused:
            return IFD_PROTOCOL_NOT_SUPPORTED;
        case Outcome::NegotiationFailed:
            return IFD_ERROR_PTS_FAILURE;
        case Outcome::NotSupported:
            return kind == EntryKind::Capabilities ? IFD_ERROR_TAG
                   : kind == EntryKind::Control    ? IFD_ERROR_NOT_SUPPORTED
                                                   : IFD_NOT_SUPPORTED;
        case Outcome::NoCard:
            return kind == EntryKind::Power ? IFD_ERROR_POWER_ACTION : IFD_ICC_NOT_PRESENT;
        case Outcome::Timeout:
            return kind == EntryKind::Power ? IFD_ERROR_POWER_ACTION : IFD_RESPONSE_TIMEOUT;
        case Outcome::Failed:
            return kind == EntryKind::Power ? IFD_ERROR_POWER_ACTION : IFD_COMMUNICATION_ERROR;
    }
    // Reached only by a value that is none of the named enumerators, which is answered as a
    // communication error.
    return IFD_COMMUNICATION_ERROR;
}
