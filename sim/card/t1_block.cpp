/*
 * Provides the T=1 block codecs. Lrc and Crc16 compute the epilogue, the PCB helpers build and
 * classify control bytes, EncodeBlock assembles a block and DecodeFrame checks one. T1FrameReader
 * buffers bytes until LEN shows the frame is whole, decodes it and resets. OnIdle turns a partial
 * frame into an error. A damaged flag on any byte of a frame makes the whole frame an EDC or
 * parity error.
 */
#include "card/t1_block.h"

namespace oxl::sim {
namespace {

constexpr std::uint8_t kLenUnframable = 0xFF;

}  // namespace

std::uint8_t Lrc(std::span<const std::uint8_t> bytes) {
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            // 0x8408 is the bit-reversed form of 0x1021, which matches processing the least
            // significant bit first.
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return static_cast<std::uint16_t>(~crc);
}

std::size_t EdcSize(T1Edc edc) {
    return edc == T1Edc::Crc ? 2 : 1;
}

BlockKind KindOf(std::uint8_t pcb) {
    if ((pcb & kPcbIBlockMask) == 0) return BlockKind::I;
    // Bit 7 clear marks an I-block. With bit 7 set, bit 6 separates R (clear) from S (set).
    return (pcb & 0x40) == 0 ? BlockKind::R : BlockKind::S;
}

std::uint8_t IPcb(unsigned ns, bool more) {
    return static_cast<std::uint8_t>((ns != 0 ? kPcbNs : 0) | (more ? kPcbMore : 0));
}

std::uint8_t RPcb(unsigned nr, RError error) {
    return static_cast<std::uint8_t>(kPcbR | (nr != 0 ? kPcbNr : 0) |
                                     static_cast<std::uint8_t>(error));
}

std::uint8_t SPcb(SType type, bool response) {
    return static_cast<std::uint8_t>(kPcbS | (response ? kPcbSResponse : 0) |
                                     static_cast<std::uint8_t>(type));
}

std::vector<std::uint8_t> EncodeBlock(std::uint8_t nad, std::uint8_t pcb,
                                      std::span<const std::uint8_t> inf, T1Edc edc) {
    std::vector<std::uint8_t> block;
    block.reserve(3 + inf.size() + EdcSize(edc));
    block.push_back(nad);
    block.push_back(pcb);
    // Only the low byte of the size is written, so inf must stay below 256 bytes for LEN to match.
    block.push_back(static_cast<std::uint8_t>(inf.size()));
    block.insert(block.end(), inf.begin(), inf.end());
    if (edc == T1Edc::Lrc) {
        block.push_back(Lrc(block));
    } else {
        const std::uint16_t crc = Crc16(block);
        block.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        block.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    return block;
}

DecodedFrame DecodeFrame(std::span<const std::uint8_t> frame, bool corrupted, T1Edc edc) {
    DecodedFrame decoded;
    const std::size_t edc_size = EdcSize(edc);
    // With LRC, a LEN of 4 needs exactly 3 + 4 + 1 = 8 bytes. Any other size, or a LEN of FF, is a
    // framing error found before the EDC is checked.
    if (frame.size() < 3 + edc_size || frame[2] == kLenUnframable ||
        frame.size() != 3 + frame[2] + edc_size) {
        decoded.error = FrameError::Other;
        return decoded;
    }
    const std::span<const std::uint8_t> body = frame.first(frame.size() - edc_size);
    bool edc_ok;
    if (edc == T1Edc::Lrc) {
        edc_ok = Lrc(body) == frame.back();
    } else {
        const std::uint16_t crc = Crc16(body);
        edc_ok = frame[frame.size() - 2] == (crc & 0xFF) && frame.back() == (crc >> 8);
    }
    // A damaged byte makes the frame an EDC error even when the check happens to match.
    if (corrupted || !edc_ok) {
        decoded.error = FrameError::EdcOrParity;
        return decoded;
    }
    decoded.block.nad = frame[0];
    decoded.block.pcb = frame[1];
    decoded.block.inf.assign(body.begin() + 3, body.end());
    return decoded;
}

std::optional<DecodedFrame> T1FrameReader::OnByte(std::uint8_t byte, bool corrupted) {
    corrupted_ = corrupted_ || corrupted;
    // After a LEN of FF the rest is swallowed, not stored, until the line falls quiet.
    if (bytes_.size() >= 3 && bytes_[2] == kLenUnframable) return std::nullopt;
    bytes_.push_back(byte);
    if (bytes_.size() < 3 || bytes_[2] == kLenUnframable) return std::nullopt;
    // Because LEN FF never gets past this point, the buffer holds at most 3 + 254 + 2 bytes.
    if (bytes_.size() < 3 + bytes_[2] + EdcSize(edc_)) return std::nullopt;
    DecodedFrame frame = DecodeFrame(bytes_, corrupted_, edc_);
    Reset();
    return frame;
}

std::optional<DecodedFrame> T1FrameReader::OnIdle() {
    if (bytes_.empty()) return std::nullopt;
    DecodedFrame frame;
    // A damaged byte takes precedence, so a short frame with one gives EdcOrParity and otherwise
    // Other.
    frame.error = corrupted_ ? FrameError::EdcOrParity : FrameError::Other;
    Reset();
    return frame;
}

void T1FrameReader::Reset() {
    bytes_.clear();
    corrupted_ = false;
}

}  // namespace oxl::sim
