// The module's message table: the kernel shows these texts for the driver's event codes.
#include "event_log.h"
#include "orvioxl3.h"

// Each event code from event_log.h appears here exactly once, in no numeric order. The pair of
// zero code and null text ends the table, so a new entry goes above it. Every text ends in CRLF,
// the same as its neighbours.
DRIVER_EXPORT const MESSAGE_TABLE_ENTRY DriverMessageTable[] = {
    {ORVIOXL3_CANT_CREATE_MORE_DEVICES,
     "The maximum number of devices has already been created. \r\nA new device cannot be "
     "created.\r\n"},
    {ORVIOXL3_INSUFFICIENT_RESOURCES,
     "A new device cannot be created due to an system call failure.\r\n"},
    {ORVIOXL3_NO_MEMORY, "The system does not have enough memory.\r\n"},
    {ORVIOXL3_INCOMPATIBLE_DEVICE,
     "The version of the dependency driver smclib.sys is not compatbile to this driver.\r\n"},
    {ORVIOXL3_CANT_CONNECT_TO_ASSIGNED_PORT,
     "Internal error: Cannot connect to assigned serial port.\r\n"},
    {ORVIOXL3_CANT_SHARE_IRQ,
     "The current serial port cannot be used because it uses a shared interrupt which is "
     "already in use.\r\nPlease connect the smart card reader to a different serial port.\r\n"},
    {ORVIOXL3_BUFFER_TOO_SMALL, "An internal i/o buffer is too small.\r\n"},
    {0, nullptr},
};
