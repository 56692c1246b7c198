// Any response is searched safely: the result is one of the documented values, and a found
// value fits the caller's buffer and is a copy of bytes of the response.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "cpl/detect/tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint16_t wanted = static_cast<std::uint16_t>(data[0] * 256 + data[1]);
    const std::span<const std::uint8_t> response(data + 2, size - 2);
    std::array<std::uint8_t, 100> value{};
    std::uint16_t found = 7;
    std::uint16_t valueLength = 0;
    const std::uint16_t result = rdprobe::FindTlvTag(response, wanted, found, value, valueLength);
    if (result != rdprobe::kTlvOk && result != rdprobe::kTlvTruncated &&
        result != rdprobe::kTlvTooLong) {
        std::abort();
    }
    if (found > 1 || (found == 1 && result != rdprobe::kTlvOk)) std::abort();
    if (found == 1) {
        if (valueLength > value.size()) std::abort();
        const std::uint8_t* begin = value.data();
        if (valueLength > 0 && std::search(response.begin(), response.end(), begin,
                                           begin + valueLength) == response.end()) {
            std::abort();
        }
    }
    return 0;
}
