// Devices by name through CreateFileA and DeviceIoControl. A device opened for overlapped
// I/O has each control request waited for before Control returns, so callers see one
// synchronous call on either kind of handle.
#pragma once

#include "cpl/host/device_io.h"

namespace platform::win32 {

class Win32DeviceIo : public rdprobe::host::DeviceIo {
  public:
    std::unique_ptr<rdprobe::host::Device> Open(std::string_view name, std::uint32_t access,
                                                std::uint32_t shareMode, std::uint32_t flags,
                                                std::uint32_t& error) override;
};

}  // namespace platform::win32
