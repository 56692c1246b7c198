// Devices opened by their device name (for example "\\.\SCRKV5T") for control requests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace rdprobe::host {

inline constexpr std::uint32_t kFileFlagOverlapped = 0x40000000;
inline constexpr std::uint32_t kFileFlagDeleteOnClose = 0x04000000;

// One open device. Closing is releasing the object.
class Device {
  public:
    virtual ~Device() = default;

    // Sends one control request: `input` goes to the device, its answer is written into
    // `output` (at most its size). False with `error` set when the device refuses it.
    virtual bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output, std::uint32_t& error) = 0;
};

class DeviceIo {
  public:
    virtual ~DeviceIo() = default;

    // Opens the device with the given access, share mode and flags; null with `error` set when
    // there is no such device or it does not open.
    virtual std::unique_ptr<Device> Open(std::string_view name, std::uint32_t access,
                                         std::uint32_t shareMode, std::uint32_t flags,
                                         std::uint32_t& error) = 0;
};

}  // namespace rdprobe::host
