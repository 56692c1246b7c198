// Cuts arbitrary bytes from a vpcd peer into frames, fed in pieces whose sizes come from the
// first input byte. Every frame taken out must encode back to exactly the bytes it came from,
// in order, and what is left pending must be the rest of the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "vpcd/frame.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0];
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    oxl::sim::vpcd::FrameReader reader;
    std::vector<std::uint8_t> again;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        reader.Feed(stream.subspan(at, std::min(piece, stream.size() - at)));
        while (auto frame = reader.Next()) {
            const auto encoded = oxl::sim::vpcd::EncodeFrame(*frame);
            Require(encoded.has_value());
            again.insert(again.end(), encoded->begin(), encoded->end());
        }
    }
    Require(again.size() + reader.Pending() == stream.size());
    Require(std::equal(again.begin(), again.end(), stream.begin()));
    return 0;
}
