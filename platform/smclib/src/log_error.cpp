// Event-log entries on behalf of a reader driver.
#include <cstring>

#include "smclib/smclib.h"

void SmartcardLogError(PVOID object, NTSTATUS errorCode, PUNICODE_STRING insertion,
                       ULONG dumpData) {
    size_t stringBytes = 0;
    if (insertion != nullptr && insertion->Buffer != nullptr) {
        // The insertion is stored with a terminating null WCHAR, so it takes Length plus 2 bytes;
        // a 20-byte string needs 22.
        stringBytes = insertion->Length + sizeof(WCHAR);
    }
    size_t size = sizeof(IO_ERROR_LOG_PACKET) + stringBytes;
    // The size is checked against ERROR_LOG_MAXIMUM_SIZE before it is narrowed to a UCHAR for the
    // allocation.
    if (size > ERROR_LOG_MAXIMUM_SIZE) {
        stringBytes = 0;  // an insertion too long for a packet is left out, not truncated
        size = sizeof(IO_ERROR_LOG_PACKET);
    }
    auto* packet = static_cast<PIO_ERROR_LOG_PACKET>(
        IoAllocateErrorLogEntry(object, static_cast<UCHAR>(size)));
    // Logging is best effort: when the allocation fails, no entry is written and no error is
    // reported.
    if (packet == nullptr) return;
    packet->ErrorCode = errorCode;
    // One ULONG of dump data carries dumpData.
    packet->DumpDataSize = sizeof(ULONG);
    packet->DumpData[0] = dumpData;
    if (stringBytes != 0) {
        packet->NumberOfStrings = 1;
        // The string is placed right after the fixed packet.
        packet->StringOffset = sizeof(IO_ERROR_LOG_PACKET);
        auto* strings = reinterpret_cast<UCHAR*>(packet) + packet->StringOffset;
        std::memcpy(strings, insertion->Buffer, insertion->Length);
        std::memset(strings + insertion->Length, 0, sizeof(WCHAR));
    }
    IoWriteErrorLogEntry(packet);
}
