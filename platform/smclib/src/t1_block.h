// T=1 blocks on the wire (ISO/IEC 7816-3): prologue NAD PCB LEN, up to 254 information bytes,
// and the epilogue: LRC (XOR of all bytes) or CRC, the 16-bit frame check sequence of
// ISO/IEC 13239 (x^16 + x^12 + x^5 + 1, least significant bit first, preset FFFF, complemented;
// "123456789" gives 906E), sent low byte first. Pure functions on caller-owned bytes; the
// decoder takes untrusted input and reads nothing beyond the length it is given.
#pragma once

#include "smclib/smclib.h"

namespace oxl::smclib::t1 {

inline constexpr ULONG kPrologue = 3;
inline constexpr ULONG kMaxInf = 254;
inline constexpr UCHAR kLenInvalid = 0xFF;

// PCB coding.
inline constexpr UCHAR kPcbNotI = 0x80;  // clear for I-blocks
inline constexpr UCHAR kPcbS = 0xC0;     // both bits set for S-blocks
inline constexpr UCHAR kINs = 0x40;      // I: send sequence number
inline constexpr UCHAR kIMore = 0x20;    // I: more data follows
inline constexpr UCHAR kRNr = 0x10;      // R: number of the I-block asked for
inline constexpr UCHAR kRErrorMask = 0x03;
inline constexpr UCHAR kSResponse = 0x20;
inline constexpr UCHAR kSTypeMask = 0x1F;

enum class Kind : UCHAR { I, R, S };
enum class SType : UCHAR { Resynch = 0, Ifs = 1, Abort = 2, Wtx = 3 };
enum class RError : UCHAR { None = 0, Edc = 1, Other = 2 };

Kind KindOf(UCHAR pcb);
UCHAR IPcb(UCHAR ns, bool more);
UCHAR RPcb(UCHAR nr, RError error);
UCHAR SPcb(SType type, bool response);

UCHAR Lrc(const UCHAR* bytes, ULONG length);
USHORT Crc(const UCHAR* bytes, ULONG length);
ULONG EdcLength(bool crc);

// Writes a block into `out` (capacity `size`); returns its length, or 0 when it does not fit
// or `infLength` exceeds kMaxInf.
ULONG EncodeBlock(UCHAR nad, UCHAR pcb, const UCHAR* inf, ULONG infLength, bool crc, PUCHAR out,
                  ULONG size);

enum class FrameError : UCHAR {
    None,
    Missing,  // nothing arrived: a lost block
    Edc,      // the check failed
    Other,    // cannot be a block: too short, LEN FF, LEN other than the bytes that came
};

struct Frame {
    FrameError error = FrameError::None;
    UCHAR nad = 0;
    UCHAR pcb = 0;
    const UCHAR* inf = nullptr;  // into the decoded bytes
    ULONG infLength = 0;
};

// Checks the framing and the EDC of one received block.
Frame DecodeFrame(const UCHAR* bytes, ULONG length, bool crc);

}  // namespace oxl::smclib::t1
