/*
 * Opens devices by name and issues control codes to them. Open passes the caller's access, share
 * mode and flags straight to CreateFileA and reports its error. It notes whether
 * FILE_FLAG_OVERLAPPED was requested, and Win32Device uses that to decide whether each Control
 * call needs an event and a wait. The device object owns the handle and closes it on destruction.
 */
#include "platform/host/win32/win32_device_io.h"

#include <windows.h>

#include <string>

namespace platform::win32 {
namespace host = rdprobe::host;

namespace {

class Win32Device : public host::Device {
  public:
    Win32Device(HANDLE device, bool overlapped) : device_(device), overlapped_(overlapped) {}
    ~Win32Device() override { CloseHandle(device_); }
    Win32Device(const Win32Device&) = delete;
    Win32Device& operator=(const Win32Device&) = delete;

    bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
                 std::span<std::uint8_t> output, std::uint32_t& error) override {
        OVERLAPPED pending{};
        if (overlapped_) {
            // A manual-reset event, created unsignalled, for this one request only; it is closed
            // before Control returns on every later path.
            pending.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (pending.hEvent == nullptr) {
                error = GetLastError();
                return false;
            }
        }
        DWORD returned = 0;
        // The input buffer is passed as non-const because the API signature asks for it.
        BOOL done = DeviceIoControl(device_, code, const_cast<std::uint8_t*>(input.data()),
                                    static_cast<DWORD>(input.size()), output.data(),
                                    static_cast<DWORD>(output.size()), &returned,
                                    overlapped_ ? &pending : nullptr);
        // A pending overlapped request is waited for to completion, so the returned byte count and
        // result are final.
        if (done == FALSE && overlapped_ && GetLastError() == ERROR_IO_PENDING) {
            done = GetOverlappedResult(device_, &pending, &returned, TRUE);
        }
        // error is written only on failure, and left untouched on success.
        if (done == FALSE) error = GetLastError();
        if (pending.hEvent != nullptr) CloseHandle(pending.hEvent);
        return done != FALSE;
    }

  private:
    HANDLE device_;
    bool overlapped_;
};

}  // namespace

std::unique_ptr<host::Device> Win32DeviceIo::Open(std::string_view name, std::uint32_t access,
                                                  std::uint32_t shareMode, std::uint32_t flags,
                                                  std::uint32_t& error) {
    HANDLE device = CreateFileA(std::string(name).c_str(), access, shareMode, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    // The overlapped mode is taken from the same flags given to CreateFileA.
    return std::make_unique<Win32Device>(device, (flags & FILE_FLAG_OVERLAPPED) != 0);
}

}  // namespace platform::win32
