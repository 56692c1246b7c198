/*
 * Queues the configured answer, due delayMs later, each time DTR and RTS become high together;
 * lowering either line re-arms it, and line settings and received bytes are ignored.
 */
#include "sim/detect/power_on_reader.h"

#include <utility>

namespace sim::detect {

PowerOnReader::PowerOnReader(PowerOnReaderOptions options) : options_(std::move(options)) {}

void PowerOnReader::SetLine(const LineParams&) {}

void PowerOnReader::SetModemLines(bool dtr, bool rts, std::uint32_t nowMs) {
    const bool powered = dtr && rts;
    if (powered && !powered_) {
        ++powerOns_;
        queue_.Push(options_.answer, nowMs + options_.delayMs);
    }
    powered_ = powered;
}

void PowerOnReader::Receive(std::uint8_t, std::uint32_t) {}

bool PowerOnReader::Transmit(std::uint8_t& byte, std::uint32_t nowMs) {
    return queue_.Pop(byte, nowMs);
}

}  // namespace sim::detect
