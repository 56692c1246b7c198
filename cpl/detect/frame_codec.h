// The probe link's frames: header (node x 8 OR 0x60), length, payload and XOR check byte, each
// byte as two hexadecimal characters, then one raw ETX (0x03). Both operations work in place on
// a ProbeLink's buffer.
#pragma once

#include "cpl/detect/probe_link.h"

namespace rdprobe {

// Turns the payload in the first `length` bytes of `buffer` into the frame for `node`, with
// upper-case digits; `length` becomes 2L + 7. A payload longer than 253 bytes (or a negative
// length) is not encoded and leaves `length` 0.
void EncodeFrame(ProbeLink& link);

// Turns the raw answer in the first `length` bytes (its last byte being the ETX) into its
// payload at the start of `buffer`; `length` becomes the payload length. Digits of either case
// are accepted; the header and the length byte are not examined. A non-hexadecimal character,
// fewer than 3 decoded bytes or a wrong check byte make the answer void: `length` 0.
void DecodeFrame(ProbeLink& link);

}  // namespace rdprobe
