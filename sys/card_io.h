// Card traffic in card mode. The reader passes bytes between the line and the card as they are
// on the wire, and echoes what it is sent. An inverse-convention card's bytes are coded on the
// wire (inverted, bit order reversed), so they are coded on the way out and decoded on the way
// in: everything above sees the card's logical bytes.
#pragma once

#include "orvioxl3.h"

// Empties the port's receive buffer, writes `length` bytes from `bytes` (left as they were)
// and reads their echo into `echo`, which may be the same place. A missing echo ends with the
// read's status; an echo that differs from the bytes written with STATUS_DEVICE_PROTOCOL_ERROR.
// At most MIN_BUFFER_SIZE bytes (else STATUS_INVALID_BUFFER_SIZE).
NTSTATUS CardWriteWithEcho(PSMARTCARD_EXTENSION smartcardExtension, PUCHAR bytes, ULONG length,
                           PUCHAR echo);

// Reads up to `count` bytes of the card into `into`; *received tells how many came.
NTSTATUS CardRead(PSMARTCARD_EXTENSION smartcardExtension, PUCHAR into, ULONG count,
                  ULONG* received);
