// COM ports over KERNEL32's communications functions: CreateFileA on the port's name
// (exclusive, no sharing), SetupComm, SetCommTimeouts, GetCommState and SetCommState,
// EscapeCommFunction, PurgeComm, ClearCommError, and byte-wise ReadFile and WriteFile.
// A port object belongs to one thread at a time.
#pragma once

#include "cpl/host/com_ports.h"

namespace platform::win32 {

class Win32ComPorts : public rdprobe::host::ComPorts {
  public:
    // Only names of the form COMn (n from 1, any letter case) are opened; any other name, which
    // could reach another device, gives null.
    std::unique_ptr<rdprobe::host::ComPort> Open(std::string_view name) override;
};

}  // namespace platform::win32
