// A reader that announces itself when the host raises DTR and RTS: once both lines are high
// after not both having been, it sends its answer (by default 0x3B then three more bytes)
// after a short delay. It reacts to nothing else.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/detect/answer_queue.h"
#include "sim/detect/byte_stream_device.h"

namespace sim::detect {

struct PowerOnReaderOptions {
    std::vector<std::uint8_t> answer = {0x3B, 0x02, 0x14, 0x50};
    std::uint32_t delayMs = 20;  // from RTS and DTR both high to the first byte
};

class PowerOnReader : public ByteStreamDevice {
  public:
    explicit PowerOnReader(PowerOnReaderOptions options = {});

    void SetLine(const LineParams& line) override;
    void SetModemLines(bool dtr, bool rts, std::uint32_t nowMs) override;
    void Receive(std::uint8_t byte, std::uint32_t nowMs) override;
    bool Transmit(std::uint8_t& byte, std::uint32_t nowMs) override;

    int PowerOns() const { return powerOns_; }

  private:
    PowerOnReaderOptions options_;
    bool powered_ = false;
    int powerOns_ = 0;
    AnswerQueue queue_;
};

}  // namespace sim::detect
