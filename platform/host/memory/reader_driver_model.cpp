/*
 * Models the reader driver's device over a ReaderDriverModel. The model's open flag is true while
 * a device object exists. Each Control call records its code, input and output size before
 * deciding. Only the close-ports code with a well-formed request, on a model scripted to accept
 * it, succeeds. Every other call fails as not supported.
 */
#include "platform/host/memory/reader_driver_model.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cpl/host/error_codes.h"

namespace platform::memory {
namespace {

constexpr std::string_view kClosePortsCommand = "KV5_CLOSE_PORTS_COMMAND";
constexpr std::size_t kRequestSize = 100;
constexpr std::size_t kCommandOffset = 9;

// A request counts only if it is exactly 100 bytes, the 32-bit word at offset 4 (host byte order)
// equals the command's length of 23, and the text at offset 9 is that command followed by a zero
// byte, so bytes 9 to 32 are checked.
bool IsClosePortsRequest(std::span<const std::uint8_t> input) {
    if (input.size() != kRequestSize) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, input.data() + 4, sizeof length);
    if (length != kClosePortsCommand.size()) return false;
    const std::string_view text(reinterpret_cast<const char*>(input.data()) + kCommandOffset,
                                kClosePortsCommand.size() + 1);
    return text.substr(0, kClosePortsCommand.size()) == kClosePortsCommand && text.back() == '\0';
}

class ReaderDriverDevice : public rdprobe::host::Device {
  public:
    // Open state follows the device's lifetime, so with two devices over one model, destroying
    // either one clears the flag.
    explicit ReaderDriverDevice(ReaderDriverModel& model) : model_(model) { model_.open = true; }
    ~ReaderDriverDevice() override { model_.open = false; }
    ReaderDriverDevice(const ReaderDriverDevice&) = delete;
    ReaderDriverDevice& operator=(const ReaderDriverDevice&) = delete;

    bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
                 std::span<std::uint8_t> output, std::uint32_t& error) override {
        model_.codes.push_back(code);
        model_.lastInput.assign(input.begin(), input.end());
        model_.lastOutputSize = output.size();
        if (code != kClosePortsCode || !IsClosePortsRequest(input) || !model_.acceptsClosePorts) {
            error = rdprobe::host::kErrorNotSupported;
            return false;
        }
        model_.portsClosed = true;
        // The answer: a zero status word in front of the request echoed back.
        std::copy(input.begin(), input.begin() + std::min(input.size(), output.size()),
                  output.begin());
        // This overwrites the first four echoed bytes rather than shifting the echo. A 100-byte
        // output holds zeros in bytes 0-3 and request bytes 4-99, and an output shorter than four
        // bytes is all zeros.
        std::fill(output.begin(), output.begin() + std::min<std::size_t>(4, output.size()), 0);
        error = rdprobe::host::kErrorSuccess;
        return true;
    }

  private:
    ReaderDriverModel& model_;
};

}  // namespace

std::unique_ptr<rdprobe::host::Device> OpenReaderDriver(ReaderDriverModel& model) {
    return std::make_unique<ReaderDriverDevice>(model);
}

}  // namespace platform::memory
