#include "pcsc/status_outcome.h"

// Maps a driver status to the Outcome the handler reports, grouping related statuses and sending
// any unlisted failure to Failed.
Outcome OutcomeOfStatus(NTSTATUS status) {
    // NT_SUCCESS also passes informational statuses, while warning statuses such as
    // STATUS_BUFFER_OVERFLOW fail it and reach the switch.
    if (NT_SUCCESS(status)) return Outcome::Ok;
    switch (status) {
        case STATUS_DEVICE_REMOVED:
        case STATUS_NO_SUCH_DEVICE:
        case STATUS_DEVICE_NOT_CONNECTED:
        case STATUS_DELETE_PENDING:
            return Outcome::ReaderGone;
        case STATUS_BUFFER_TOO_SMALL:
        case STATUS_BUFFER_OVERFLOW:
        case STATUS_INVALID_BUFFER_SIZE:
            return Outcome::BufferTooSmall;
        case STATUS_NOT_SUPPORTED:
        case STATUS_INVALID_DEVICE_REQUEST:
            return Outcome::NotSupported;
        case STATUS_NO_MEDIA:
        case STATUS_MEDIA_CHANGED:
            return Outcome::NoCard;
        case STATUS_IO_TIMEOUT:
        case STATUS_TIMEOUT:
            return Outcome::Timeout;
        default:
            return Outcome::Failed;
    }
}
