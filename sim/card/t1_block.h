#pragma once
// T=1 blocks, ISO/IEC 7816-3: prologue (NAD, PCB, LEN), information field, epilogue (EDC).
//
// - EDC: LRC is the XOR of all bytes. CRC is the 16-bit frame check sequence of ISO/IEC 13239
//   (polynomial x^16 + x^12 + x^5 + 1, processed least significant bit first, preset FFFF,
//   complemented; "123456789" gives 906E) and is sent low byte first.
// - T1FrameReader cuts a byte stream into frames by the LEN byte. Input is untrusted: a frame
//   never grows past 3 + 254 + 2 bytes, and a LEN of FF, which can never be framed, leaves
//   the frame open until the line falls quiet (OnIdle).
// Pure data and small value classes; single-threaded.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace oxl::sim {

enum class T1Edc : std::uint8_t { Lrc, Crc };

std::uint8_t Lrc(std::span<const std::uint8_t> bytes);
std::uint16_t Crc16(std::span<const std::uint8_t> bytes);
std::size_t EdcSize(T1Edc edc);

// PCB coding.
inline constexpr std::uint8_t kPcbIBlockMask = 0x80;  // clear for I-blocks
inline constexpr std::uint8_t kPcbNs = 0x40;          // I: send sequence number
inline constexpr std::uint8_t kPcbMore = 0x20;        // I: more data follows
inline constexpr std::uint8_t kPcbR = 0x80;           // R: 10xN0000 + error bits
inline constexpr std::uint8_t kPcbNr = 0x10;          // R: number of the expected I-block
inline constexpr std::uint8_t kPcbS = 0xC0;           // S: 11rxxxxx
inline constexpr std::uint8_t kPcbSResponse = 0x20;

enum class BlockKind : std::uint8_t { I, R, S };
enum class SType : std::uint8_t { Resynch = 0, Ifs = 1, Abort = 2, Wtx = 3 };
enum class RError : std::uint8_t { None = 0, EdcOrParity = 1, Other = 2 };

BlockKind KindOf(std::uint8_t pcb);
std::uint8_t IPcb(unsigned ns, bool more);
std::uint8_t RPcb(unsigned nr, RError error);
std::uint8_t SPcb(SType type, bool response);

// A complete block on the wire: prologue, information, EDC.
std::vector<std::uint8_t> EncodeBlock(std::uint8_t nad, std::uint8_t pcb,
                                      std::span<const std::uint8_t> inf, T1Edc edc);

struct T1Block {
    std::uint8_t nad = 0;
    std::uint8_t pcb = 0;
    std::vector<std::uint8_t> inf;
};

enum class FrameError : std::uint8_t {
    None,
    EdcOrParity,  // a byte arrived damaged or the check failed
    Other,        // cannot be framed (LEN FF, cut short)
};

struct DecodedFrame {
    FrameError error = FrameError::None;
    T1Block block;  // valid when error is None
};

// Checks one frame's length and EDC; `corrupted` says a byte of it arrived damaged.
DecodedFrame DecodeFrame(std::span<const std::uint8_t> frame, bool corrupted, T1Edc edc);

class T1FrameReader {
  public:
    explicit T1FrameReader(T1Edc edc) : edc_(edc) {}

    // Adds a byte; returns the frame it completes.
    std::optional<DecodedFrame> OnByte(std::uint8_t byte, bool corrupted);
    // No byte for a character waiting time: a partial frame ends as an error.
    std::optional<DecodedFrame> OnIdle();
    void Reset();

  private:
    T1Edc edc_;
    std::vector<std::uint8_t> bytes_;
    bool corrupted_ = false;
};

}  // namespace oxl::sim
