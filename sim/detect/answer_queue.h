// Bytes a model has sent, each readable by the host from its due time on.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <utility>

#include "sim/detect/byte_stream_device.h"

namespace sim::detect {

class AnswerQueue {
  public:
    void Push(std::span<const std::uint8_t> bytes, std::uint32_t dueMs) {
        for (std::uint8_t b : bytes) bytes_.emplace_back(dueMs, b);
    }

    bool Pop(std::uint8_t& byte, std::uint32_t nowMs) {
        if (bytes_.empty() || !TimeReached(bytes_.front().first, nowMs)) return false;
        byte = bytes_.front().second;
        bytes_.pop_front();
        return true;
    }

  private:
    std::deque<std::pair<std::uint32_t, std::uint8_t>> bytes_;
};

}  // namespace sim::detect
