/*
 * Simulates the framed hex reader over a ByteStreamDevice: Receive gathers characters while the
 * line settings match, and each ETX either answers a resynchronisation or ends a frame.
 * HandleFrame decodes the frame, checks its XOR byte, looks up the header's answer through
 * AnswerFor and replies through SendFrame. SendFrame encodes the reply the same way and queues it
 * for Transmit after the answer delay.
 */
#include "sim/detect/framed_reader.h"

#include <utility>

namespace sim::detect {
namespace {

constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kBusy = 0xF7;

int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Appends one byte for each pair of hex characters in either case. An odd count or a non-hex
// character fails, and the caller then drops the partly filled output.
bool Decode(const std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace

std::uint8_t HeaderForNode(int node) {
    // The node goes in bits 3 and up over 0x60: node 0 gives 0x60 and node 2 gives 0x70.
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(node) * 8u) | 0x60u);
}

FramedReader::FramedReader(FramedReaderOptions options) : options_(std::move(options)) {}

void FramedReader::SetLine(const LineParams& line) {
    // Stop bits are not compared, and any change of settings also drops a partly received frame.
    lineMatches_ = line.baudRate == options_.baudRate && line.dataBits == 8 && line.parity == 'n';
    received_.clear();
}

void FramedReader::SetModemLines(bool, bool, std::uint32_t) {}

void FramedReader::Receive(std::uint8_t byte, std::uint32_t nowMs) {
    if (!lineMatches_) return;
    if (byte != kEtx) {
        received_.push_back(byte);
        return;
    }
    if (received_.empty()) {
        ++resynchronisations_;
        if (!options_.silent)
            queue_.Push(std::span<const std::uint8_t>(&kEtx, 1), nowMs + options_.answerDelayMs);
        return;
    }
    HandleFrame(nowMs);
    received_.clear();
}

const IdentifyAnswer* FramedReader::AnswerFor(std::uint8_t header) const {
    if (header == HeaderForNode(0)) return &options_.reader;
    for (const auto& [node, answer] : options_.peripherals) {
        if (header == HeaderForNode(node)) return &answer;
    }
    return nullptr;
}

void FramedReader::HandleFrame(std::uint32_t nowMs) {
    std::vector<std::uint8_t> frame;
    if (!Decode(received_, frame) || frame.size() < 3) return;
    std::uint8_t check = 0;
    // Example: an identify to node 0 is 60 04 6E 01 00 00, whose XOR is 0x0B, so the frame must
    // end with 0B.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) check ^= frame[i];
    if (check != frame.back()) return;
    const std::uint8_t header = frame[0];
    // The length byte at frame[1] is skipped; the payload is everything between it and the check
    // byte.
    const std::vector<std::uint8_t> payload(frame.begin() + 2, frame.end() - 1);
    const IdentifyAnswer* answer = AnswerFor(header);
    if (answer == nullptr || payload.empty()) return;

    if (payload == std::vector<std::uint8_t>{0x6E, 0x01, 0x00, 0x00}) {
        ++identifyCommands_;
        // Counted per header, so with BusyMode::Once each node's first identify is busy and its
        // later ones get the real status.
        int& busyAnswers = busyAnswersByHeader_[header];
        const bool busy = options_.busy == BusyMode::Forever ||
                          (options_.busy == BusyMode::Once && busyAnswers == 0);
        ++busyAnswers;
        if (busy) {
            SendFrame(header, {kBusy, answer->deviceCode}, nowMs);
        } else {
            SendFrame(header, {answer->status, answer->deviceCode}, nowMs);
        }
    } else if (payload == std::vector<std::uint8_t>{0x4D}) {
        ++afterIdentifyCommands_;
        SendFrame(header, {0x00}, nowMs);
    }
}

void FramedReader::SendFrame(std::uint8_t header, const std::vector<std::uint8_t>& payload,
                             std::uint32_t nowMs) {
    if (options_.silent) return;
    std::vector<std::uint8_t> raw = {header, static_cast<std::uint8_t>(payload.size())};
    raw.insert(raw.end(), payload.begin(), payload.end());
    std::uint8_t check = 0;
    for (std::uint8_t b : raw) check ^= b;
    // XOR with 0x5A always changes the byte, so the check never matches. Example: status 0x00 and
    // device 0x16 to header 0x60 give 60 02 00 16 74, sent as "6002001674" and then ETX.
    raw.push_back(options_.wrongCheckByte ? static_cast<std::uint8_t>(check ^ 0x5A) : check);

    const char* digits = options_.lowerCaseHex ? "0123456789abcdef" : "0123456789ABCDEF";
    std::vector<std::uint8_t> wire;
    for (std::uint8_t b : raw) {
        wire.push_back(static_cast<std::uint8_t>(digits[b >> 4]));
        wire.push_back(static_cast<std::uint8_t>(digits[b & 0x0F]));
    }
    if (!options_.neverSendsEtx) wire.push_back(kEtx);
    queue_.Push(wire, nowMs + options_.answerDelayMs);
}

bool FramedReader::Transmit(std::uint8_t& byte, std::uint32_t nowMs) {
    return queue_.Pop(byte, nowMs);
}

}  // namespace sim::detect
