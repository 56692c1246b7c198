// The Windows 95 reader driver as its device "\\.\SCRKV5T" answers: it accepts the close-ports
// command (control code 0x3101BC with the 100-byte request carrying "KV5_CLOSE_PORTS_COMMAND")
// and answers success once it has closed its ports; it can be scripted not to open or to refuse
// the command. Every request is recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpl/host/device_io.h"

namespace platform::memory {

inline constexpr std::uint32_t kClosePortsCode = 0x3101BC;

struct ReaderDriverModel {
    // Script.
    bool opens = true;
    bool acceptsClosePorts = true;
    // Record.
    int opensSeen = 0;
    std::uint32_t openAccess = 0;
    std::uint32_t openShareMode = 0;
    std::uint32_t openFlags = 0;
    std::vector<std::uint32_t> codes;
    std::vector<std::uint8_t> lastInput;
    std::size_t lastOutputSize = 0;
    bool portsClosed = false;
    bool open = false;
};

// A device over the model (not owned; it must outlive the device).
std::unique_ptr<rdprobe::host::Device> OpenReaderDriver(ReaderDriverModel& model);

}  // namespace platform::memory
