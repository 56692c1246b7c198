// The serial link: every byte and every line setting goes to the port through SerialIo.
#pragma once

#include "orvioxl3.h"

// Sends one request (or, for a write with a guard time, one request per byte) to the port:
// the code in ReaderExtension->SerialIoControlCode, input from SmartcardRequest, output to
// SmartcardReply, whose BufferLength becomes the count of bytes the port transferred. Passive
// level. STATUS_TIMEOUT from a read is success-class: the bytes that arrived are there.
NTSTATUS SerialIo(PSMARTCARD_EXTENSION smartcardExtension);

// Applies speed, line control, special characters, time-outs and flow control of the reader
// extension, then break off, DTR and RTS (card mode). Stops at the first failing step.
NTSTATUS ConfigurePort(PSMARTCARD_EXTENSION smartcardExtension);

// Sets the read time-outs of the reader extension from the selected protocol's card times,
// raised to a floor of five clock ticks; does not apply them.
void SetCardTimeouts(PSMARTCARD_EXTENSION smartcardExtension);

// SetCardTimeouts, then ConfigurePort.
NTSTATUS ApplyCardTimeouts(PSMARTCARD_EXTENSION smartcardExtension);

// Sends one request with the code and an input block of its own: the library's request buffer
// is pointed at `input` for the call and given back after. Output goes to the reply buffer
// with its current BufferLength, as for SerialIo.
NTSTATUS SerialControl(PSMARTCARD_EXTENSION smartcardExtension, ULONG code, void* input,
                       ULONG inputLength);
