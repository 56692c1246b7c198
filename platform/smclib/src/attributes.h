// Answers to attribute reads, from the vendor attributes and the reader and card capabilities.
#pragma once

#include "smclib/smclib.h"

// Writes the attribute's value to the reply buffer of the request in progress (IoRequest) and
// its length to *IoRequest.Information. STATUS_BUFFER_TOO_SMALL when it does not fit,
// STATUS_NOT_SUPPORTED for an attribute the reader does not have, STATUS_INVALID_DEVICE_STATE
// for a card attribute while no card is in the state it needs.
NTSTATUS GetAttribute(PSMARTCARD_EXTENSION ext, ULONG tag);
