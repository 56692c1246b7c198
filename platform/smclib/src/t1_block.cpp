/*
 * Builds and checks T=1 blocks. The PCB helpers compose and classify control bytes. EncodeBlock
 * lays out prologue, information field and epilogue in a caller buffer. DecodeFrame validates a
 * received block's length and epilogue before exposing its fields. Lrc and Crc compute the
 * epilogue over prologue plus information bytes, and EdcLength sizes it the same way for both
 * sides, so encoding and decoding agree.
 */
#include "t1_block.h"

#include <cstring>

namespace oxl::smclib::t1 {

// Bit 8 clear marks an I-block; otherwise both top bits set means S and only bit 8 set means R, so
// 0x92 classifies as R and 0xC1 as S.
Kind KindOf(UCHAR pcb) {
    if ((pcb & kPcbNotI) == 0) return Kind::I;
    return (pcb & kPcbS) == kPcbS ? Kind::S : Kind::R;
}

UCHAR IPcb(UCHAR ns, bool more) {
    return static_cast<UCHAR>((ns != 0 ? kINs : 0) | (more ? kIMore : 0));
}

UCHAR RPcb(UCHAR nr, RError error) {
    return static_cast<UCHAR>(kPcbNotI | (nr != 0 ? kRNr : 0) | static_cast<UCHAR>(error));
}

UCHAR SPcb(SType type, bool response) {
    return static_cast<UCHAR>(kPcbS | (response ? kSResponse : 0) | static_cast<UCHAR>(type));
}

UCHAR Lrc(const UCHAR* bytes, ULONG length) {
    UCHAR lrc = 0;
    for (ULONG i = 0; i < length; ++i) lrc ^= bytes[i];
    return lrc;
}

USHORT Crc(const UCHAR* bytes, ULONG length) {
    USHORT crc = 0xFFFF;
    for (ULONG i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Reflected form: shifting right and folding in 0x8408 processes each byte least
            // significant bit first.
            crc = (crc & 1u) != 0 ? static_cast<USHORT>((crc >> 1) ^ 0x8408)
                                  : static_cast<USHORT>(crc >> 1);
        }
    }
    return static_cast<USHORT>(~crc);
}

ULONG EdcLength(bool crc) {
    return crc ? 2 : 1;
}

ULONG EncodeBlock(UCHAR nad, UCHAR pcb, const UCHAR* inf, ULONG infLength, bool crc, PUCHAR out,
                  ULONG size) {
    const ULONG total = kPrologue + infLength + EdcLength(crc);
    // Nothing is written unless the whole block fits, and infLength above 254 could not be carried
    // by the one-byte LEN.
    if (infLength > kMaxInf || out == nullptr || size < total) return 0;
    out[0] = nad;
    out[1] = pcb;
    out[2] = static_cast<UCHAR>(infLength);
    if (infLength != 0) std::memcpy(out + kPrologue, inf, infLength);
    const ULONG body = kPrologue + infLength;
    if (crc) {
        const USHORT value = Crc(out, body);
        out[body] = static_cast<UCHAR>(value & 0xFF);
        out[body + 1] = static_cast<UCHAR>(value >> 8);
    } else {
        out[body] = Lrc(out, body);
    }
    return total;
}

Frame DecodeFrame(const UCHAR* bytes, ULONG length, bool crc) {
    Frame frame;
    if (length == 0) {
        frame.error = FrameError::Missing;
        return frame;
    }
    const ULONG edc = EdcLength(crc);
    // The short-length test runs first, so bytes[2] is read only once at least prologue plus
    // epilogue bytes are present; with LRC, LEN 1 needs exactly 3+1+1 = 5 bytes.
    if (bytes == nullptr || length < kPrologue + edc || bytes[2] == kLenInvalid ||
        length != kPrologue + bytes[2] + edc) {
        frame.error = FrameError::Other;
        return frame;
    }
    const ULONG body = length - edc;
    bool edcOk;
    if (crc) {
        const USHORT value = Crc(bytes, body);
        edcOk = bytes[body] == (value & 0xFF) && bytes[body + 1] == (value >> 8);
    } else {
        edcOk = bytes[body] == Lrc(bytes, body);
    }
    if (!edcOk) {
        frame.error = FrameError::Edc;
        return frame;
    }
    frame.nad = bytes[0];
    frame.pcb = bytes[1];
    frame.inf = bytes + kPrologue;
    frame.infLength = bytes[2];
    return frame;
}

}  // namespace oxl::smclib::t1
