// A reader that speaks the framed ASCII-hexadecimal protocol: frames of header, length,
// payload and XOR check byte, each byte as two hexadecimal characters, ended by a raw ETX
// (0x03). It listens only at its own speed with 8 data bits and no parity; at any other
// setting what it receives is noise to it and it stays silent.
//
// It answers:
// - the lone resynchronisation byte (an ETX outside a frame) with a lone ETX;
// - the identify command (0x6E 0x01 0x00 0x00) with its status and device code, for the node
//   of the reader itself (0) and for each addressed peripheral it carries;
// - the after-identify command (0x4D) with status 0x00.
// Frames with a bad check byte or addressed to no node it has go unanswered. The answer's
// header echoes the request's.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/detect/answer_queue.h"
#include "sim/detect/byte_stream_device.h"

namespace sim::detect {

struct IdentifyAnswer {
    std::uint8_t status = 0x00;
    std::uint8_t deviceCode = 0x16;
};

enum class BusyMode : std::uint8_t {
    Never,    // answers at once
    Once,     // the first identify command of each node gets status 0xF7
    Forever,  // every identify command gets status 0xF7
};

struct FramedReaderOptions {
    std::uint32_t baudRate = 9600;
    IdentifyAnswer reader;                      // node 0
    std::map<int, IdentifyAnswer> peripherals;  // addressed peripherals by node
    bool lowerCaseHex = false;
    bool wrongCheckByte = false;
    BusyMode busy = BusyMode::Never;
    bool silent = false;         // hears everything, answers nothing
    bool neverSendsEtx = false;  // answers without the closing ETX
    std::uint32_t answerDelayMs = 5;
};

class FramedReader : public ByteStreamDevice {
  public:
    explicit FramedReader(FramedReaderOptions options = {});

    void SetLine(const LineParams& line) override;
    void SetModemLines(bool dtr, bool rts, std::uint32_t nowMs) override;
    void Receive(std::uint8_t byte, std::uint32_t nowMs) override;
    bool Transmit(std::uint8_t& byte, std::uint32_t nowMs) override;

    int IdentifyCommands() const { return identifyCommands_; }
    int AfterIdentifyCommands() const { return afterIdentifyCommands_; }
    int Resynchronisations() const { return resynchronisations_; }

  private:
    void HandleFrame(std::uint32_t nowMs);
    void SendFrame(std::uint8_t header, const std::vector<std::uint8_t>& payload,
                   std::uint32_t nowMs);
    const IdentifyAnswer* AnswerFor(std::uint8_t header) const;

    FramedReaderOptions options_;
    bool lineMatches_ = false;
    std::vector<std::uint8_t> received_;
    std::map<std::uint8_t, int> busyAnswersByHeader_;
    int identifyCommands_ = 0;
    int afterIdentifyCommands_ = 0;
    int resynchronisations_ = 0;
    AnswerQueue queue_;
};

// The header byte that frames to `node` carry.
std::uint8_t HeaderForNode(int node);

}  // namespace sim::detect
