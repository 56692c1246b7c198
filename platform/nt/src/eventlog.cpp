// The event log: packets written by drivers, resolved against the writing driver's message
// table.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "nt/hosted/eventlog.h"

using namespace nt::internal;

namespace {

// gLogLock guards gLog. Every function that reads, appends to or clears the log takes it first.
std::mutex gLogLock;
std::vector<nt::hosted::EventLogEntry> gLog;

// This header sits directly before each packet that IoAllocateErrorLogEntry hands out.
// IoWriteErrorLogEntry steps back sizeof(PacketHeader) bytes from the packet pointer to reach it,
// so it can only be given pointers that IoAllocateErrorLogEntry returned.
struct PacketHeader {
    PVOID object;
    SIZE_T size;
};

}  // namespace

namespace nt::internal {
void ResetEventLog() {
    std::lock_guard lock(gLogLock);
    gLog.clear();
}
}  // namespace nt::internal

// The packet is preceded by a small header naming its object and size.
PVOID IoAllocateErrorLogEntry(PVOID ioObject, UCHAR entrySize) {
    if (ioObject == nullptr || entrySize < sizeof(IO_ERROR_LOG_PACKET) ||
        entrySize > ERROR_LOG_MAXIMUM_SIZE) {
        return nullptr;
    }
    // calloc zeroes the packet, so any field the driver leaves unset, such as NumberOfStrings or
    // DumpDataSize, reads as zero when the packet is written.
    auto* raw = static_cast<char*>(std::calloc(1, sizeof(PacketHeader) + entrySize));
    if (raw == nullptr) return nullptr;
    auto* header = reinterpret_cast<PacketHeader*>(raw);
    header->object = ioObject;
    header->size = entrySize;
    return raw + sizeof(PacketHeader);
}

void IoWriteErrorLogEntry(PVOID elEntry) {
    auto* raw = static_cast<char*>(elEntry) - sizeof(PacketHeader);
    auto* header = reinterpret_cast<PacketHeader*>(raw);
    auto* packet = static_cast<PIO_ERROR_LOG_PACKET>(elEntry);
    nt::hosted::EventLogEntry entry;
    entry.code = packet->ErrorCode;
    entry.object = header->object;
    size_t dumpOffset = offsetof(IO_ERROR_LOG_PACKET, DumpData);
    // DumpDataSize is rounded down to whole ULONGs. The check below makes sure the last of them
    // still ends inside the packet; if it does not, no dump data is kept.
    size_t dumpCount = packet->DumpDataSize / sizeof(ULONG);
    if (dumpOffset + dumpCount * sizeof(ULONG) > header->size) {
        Fault("event log packet %p claims %u dump bytes beyond its size", elEntry,
              packet->DumpDataSize);
        dumpCount = 0;
    }
    for (size_t i = 0; i < dumpCount; ++i) entry.dumpData.push_back(packet->DumpData[i]);
    size_t offset = packet->StringOffset;
    // Strings are read as consecutive NUL-terminated UTF-16 strings starting at StringOffset.
    // Reading never passes the packet's end, so a string without a terminator is cut off there and
    // the remaining strings come out empty.
    for (USHORT s = 0; s < packet->NumberOfStrings && offset < header->size; ++s) {
        std::u16string text;
        while (offset + sizeof(WCHAR) <= header->size) {
            WCHAR c;
            // memcpy is used because StringOffset can be odd, which would make a direct WCHAR read
            // misaligned.
            std::memcpy(&c, static_cast<char*>(elEntry) + offset, sizeof c);
            offset += sizeof c;
            if (c == 0) break;
            text += c;
        }
        entry.insertionStrings.push_back(text);
    }
    // The first CSHORT of the object is read as its type tag, to tell a device from a driver.
    auto* object = static_cast<const CSHORT*>(header->object);
    PDRIVER_OBJECT driver = nullptr;
    if (*object == IO_TYPE_DEVICE) {
        driver = static_cast<PDEVICE_OBJECT>(header->object)->DriverObject;
    } else if (*object == IO_TYPE_DRIVER) {
        driver = static_cast<PDRIVER_OBJECT>(header->object);
    } else {
        Fault("event logged for object %p, which is neither a device nor a driver",
              header->object);
    }
    if (driver != nullptr) DriverMessages(driver, &entry.source, &entry.text, entry.code);
    // The packet and its header are freed before the lock is taken, because the entry already
    // holds copies of everything it needs.
    std::free(raw);
    std::lock_guard lock(gLogLock);
    gLog.push_back(std::move(entry));
}

namespace nt::hosted {

std::vector<EventLogEntry> EventLog() {
    std::lock_guard lock(gLogLock);
    // A copy is returned, so callers can read it without holding the lock.
    return gLog;
}

void ClearEventLog() { ResetEventLog(); }

}  // namespace nt::hosted
