/*
 * Opens the in-memory reader driver device when it is attached and named, and records each
 * attempt's arguments for tests.
 */
#include "platform/host/memory/memory_devices.h"

#include "cpl/host/error_codes.h"
#include "platform/host/registry/registry_tree.h"

namespace platform::memory {

std::unique_ptr<rdprobe::host::Device> MemoryDevices::Open(std::string_view name,
                                                           std::uint32_t access,
                                                           std::uint32_t shareMode,
                                                           std::uint32_t flags,
                                                           std::uint32_t& error) {
    if (!attached_ || registry::FoldName(name) != registry::FoldName(kReaderDriverDevice)) {
        error = rdprobe::host::kErrorFileNotFound;
        return nullptr;
    }
    // The attempt and its arguments are recorded before the opens check, so a refused open is
    // still counted and visible to the test.
    ++readerDriver.opensSeen;
    readerDriver.openAccess = access;
    readerDriver.openShareMode = shareMode;
    readerDriver.openFlags = flags;
    if (!readerDriver.opens) {
        error = rdprobe::host::kErrorAccessDenied;
        return nullptr;
    }
    error = rdprobe::host::kErrorSuccess;
    return OpenReaderDriver(readerDriver);
}

}  // namespace platform::memory
