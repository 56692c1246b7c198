// Names of the status codes the stack uses, for tools and test messages.
#include <cstdio>

#include "internal.h"

namespace nt::hosted {

// Maps a status code to the name of its constant by linear search of a fixed table, and falls back
// to eight hex digits when the code is not in the table.
std::string StatusName(NTSTATUS status) {
    struct Named {
        NTSTATUS status;
        const char* name;
    };
    // NAMED pairs each constant with its own spelling, so a name cannot drift from its value.
    static constexpr Named kNames[] = {
#define NAMED(s) {s, #s}
        NAMED(STATUS_SUCCESS), NAMED(STATUS_TIMEOUT), NAMED(STATUS_PENDING),
        NAMED(STATUS_OBJECT_NAME_EXISTS), NAMED(STATUS_BUFFER_OVERFLOW),
        NAMED(STATUS_DEVICE_BUSY), NAMED(STATUS_MEDIA_CHANGED),
        NAMED(STATUS_UNSUCCESSFUL), NAMED(STATUS_NOT_IMPLEMENTED),
        NAMED(STATUS_INVALID_PARAMETER), NAMED(STATUS_NO_SUCH_DEVICE),
        NAMED(STATUS_INVALID_DEVICE_REQUEST), NAMED(STATUS_UNRECOGNIZED_MEDIA),
        NAMED(STATUS_MORE_PROCESSING_REQUIRED), NAMED(STATUS_NO_MEMORY),
        NAMED(STATUS_ACCESS_DENIED), NAMED(STATUS_BUFFER_TOO_SMALL),
        NAMED(STATUS_OBJECT_NAME_NOT_FOUND), NAMED(STATUS_DELETE_PENDING),
        NAMED(STATUS_INSUFFICIENT_RESOURCES), NAMED(STATUS_DEVICE_NOT_CONNECTED),
        NAMED(STATUS_IO_TIMEOUT), NAMED(STATUS_NOT_SUPPORTED), NAMED(STATUS_CANCELLED),
        NAMED(STATUS_SHARED_IRQ_BUSY), NAMED(STATUS_NO_MEDIA), NAMED(STATUS_INVALID_DEVICE_STATE),
        NAMED(STATUS_IO_DEVICE_ERROR), NAMED(STATUS_DEVICE_PROTOCOL_ERROR),
        NAMED(STATUS_INVALID_BUFFER_SIZE), NAMED(STATUS_DEVICE_REMOVED),
#undef NAMED
    };
    // If two constants share a value, the one listed first wins.
    for (const Named& named : kNames) {
        if (named.status == status) return named.name;
    }
    // Sixteen bytes hold "0x", eight digits and the terminator; a value of 255 with no listed name
    // prints as 0x000000FF.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

}  // namespace nt::hosted
