// Devices in memory: the reader driver model under "\\.\SCRKV5T" once it is attached, and
// nothing else. Names match without regard to case.
#pragma once

#include "cpl/host/device_io.h"
#include "platform/host/memory/reader_driver_model.h"

namespace platform::memory {

inline constexpr std::string_view kReaderDriverDevice = "\\\\.\\SCRKV5T";

class MemoryDevices : public rdprobe::host::DeviceIo {
  public:
    std::unique_ptr<rdprobe::host::Device> Open(std::string_view name, std::uint32_t access,
                                                std::uint32_t shareMode, std::uint32_t flags,
                                                std::uint32_t& error) override;

    // Makes the reader driver present (it opens only as its script says).
    void AttachReaderDriver() { attached_ = true; }
    ReaderDriverModel readerDriver;

  private:
    bool attached_ = false;
};

}  // namespace platform::memory
