// Opening and closing the serial port below a reader.
#pragma once

#include "orvioxl3.h"

// Sends a create or close request to the port with a request of the driver's own and waits
// for it. STATUS_NO_MEMORY when no request could be allocated.
NTSTATUS SendPortFileRequest(PDEVICE_OBJECT deviceObject, UCHAR majorFunction);
