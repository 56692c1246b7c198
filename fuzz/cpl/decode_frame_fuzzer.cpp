// Any received answer decodes without reading or writing outside the buffer, and a void answer
// leaves length 0; any payload that fits survives encoding and decoding unchanged.
#include <cstdlib>
#include <cstring>

#include "cpl/detect/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using rdprobe::ProbeLink;
    const std::size_t answerSize = std::min(size, rdprobe::kProbeBufferSize);
    ProbeLink answer;
    if (answerSize > 0) std::memcpy(answer.buffer.data(), data, answerSize);
    answer.length = static_cast<std::int32_t>(answerSize);
    rdprobe::DecodeFrame(answer);
    const std::int32_t pairs = answerSize > 0 ? static_cast<std::int32_t>(answerSize - 1) / 2 : 0;
    if (answer.length < 0 || (answer.length > 0 && answer.length > pairs - 3)) std::abort();

    const std::size_t payloadSize = std::min<std::size_t>(size, rdprobe::kMaxFramePayload);
    ProbeLink link;
    link.node = size > 0 ? data[0] : 0;
    if (payloadSize > 0) std::memcpy(link.buffer.data(), data, payloadSize);
    link.length = static_cast<std::int32_t>(payloadSize);
    rdprobe::EncodeFrame(link);
    if (link.length != static_cast<std::int32_t>(2 * payloadSize + 7)) std::abort();
    rdprobe::DecodeFrame(link);
    if (link.length != static_cast<std::int32_t>(payloadSize)) std::abort();
    if (payloadSize > 0 && std::memcmp(link.buffer.data(), data, payloadSize) != 0) std::abort();
    return 0;
}
