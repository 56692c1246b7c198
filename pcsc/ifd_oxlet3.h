// libifd-oxlet3.so: the pcscd reader handler (IFD handler API v3) of the Oxlet3 serial reader.
//
// It runs the whole driver stack inside pcscd: the hosted kernel, the reader driver module
// orvioxl3.so and a port driver, one reader device per channel (Lun), and talks to each reader
// only through its interface with the standard smart-card requests, as a resource manager
// does. Only the IFDH* entry points are exported (ifd-oxlet3.map).
//
// DEVICENAME (reader.conf) chooses the port of a reader, and may add options:
//   /dev/ttyS0, /dev/ttyUSB0, ...   a real serial port, through termios
//   sim:CARD                        the built-in simulated reader with a card of a type of
//                                   sim/card/card_types.h (t0, t1, dual, inverse, none, mute,
//                                   vicc, vicc-t0, vicc:PORT, vicc-t0:PORT); a vicc or vicc-t0
//                                   card starts its vicc as a child of pcscd while the channel
//                                   is created and ends it when the channel closes
// Each option follows as ":NAME=VALUE" (pcscd's reader.conf takes no commas, spaces or
// quotes in a DEVICENAME; a colon it takes, and a name with one is not checked for existence):
//   control=PATH    (simulated reader only) a FIFO, made when missing and removed at the close
//                   if the handler made it, that takes reader events for the simulated reader,
//                   one line at a time, in the reader-script form of `oxlet3 watch --script`
//                   (sim/oxlet3/script.h) with the time made optional (no time: at once):
//                   "insert", "insert:t0", "remove", "unplug", "plug",
//                   "insert:t1@0.5,remove@2". A bad line is logged and ignored. PATH has no
//                   colon.
//   presence=poll   no event-driven presence: pcscd polls IFDHICCPresence every 400 ms
//                   instead of waiting in the polling function (presence=events, the
//                   default, offers TAG_IFD_POLLING_THREAD_WITH_TIMEOUT).
// For example: sim:t1:control=/run/oxlet3-events, /dev/ttyUSB0:presence=poll.
// IFDHCreateChannel(Lun, n), for a reader.conf entry with CHANNELID and no DEVICENAME, opens
// /dev/ttyS<n-1> (COM n).
//
// The driver module: $OXLET3_DRIVER when set, else oxlet3/orvioxl3.so beside the handler (the
// installed layout: the handler's private libraries are in that folder too), else
// orvioxl3.so beside the handler (the build tree's lib/).
//
// Channels share the process's one hosted kernel: the first open starts it, the last close
// stops it (client/driver_stack.h). The driver serves at most four readers.
//
// Results, from the driver's status to the IFD code (outcome.h names the middle step):
//   the reader's interface withdrawn (DSR dropped), STATUS_DEVICE_REMOVED,
//   STATUS_NO_SUCH_DEVICE, STATUS_DEVICE_NOT_CONNECTED, STATUS_DELETE_PENDING
//                                        -> ReaderGone      -> IFD_NO_SUCH_DEVICE
//   STATUS_BUFFER_TOO_SMALL, STATUS_BUFFER_OVERFLOW, STATUS_INVALID_BUFFER_SIZE
//                                        -> BufferTooSmall  -> IFD_ERROR_INSUFFICIENT_BUFFER
//   STATUS_NOT_SUPPORTED, STATUS_INVALID_DEVICE_REQUEST
//                                        -> NotSupported    -> IFD_NOT_SUPPORTED (capabilities:
//                                           IFD_ERROR_TAG; control: IFD_ERROR_NOT_SUPPORTED)
//   STATUS_NO_MEDIA, STATUS_MEDIA_CHANGED, or any other failure while the card is out
//                                        -> NoCard          -> IFD_ICC_NOT_PRESENT
//   STATUS_IO_TIMEOUT, STATUS_TIMEOUT    -> Timeout         -> IFD_RESPONSE_TIMEOUT
//   anything else                        -> Failed          -> IFD_COMMUNICATION_ERROR
// with two requests of their own: protocol selection (STATUS_INVALID_DEVICE_REQUEST: the
// card does not offer it -> IFD_PROTOCOL_NOT_SUPPORTED; STATUS_DEVICE_PROTOCOL_ERROR: the PTS
// failed -> IFD_ERROR_PTS_FAILURE) and power (NoCard, Timeout and Failed ->
// IFD_ERROR_POWER_ACTION, as pcscd expects of a failed reset). Output lengths are zero on
// every error, and nothing is written past *RxLength, *Length or *AtrLength.
//
// Threads: pcscd calls the entry points from its main thread, its clients' threads and one
// event thread per reader; calls for different Luns run in parallel, calls for one Lun may
// overlap (the polling function runs beside the others). IFDHCloseChannel stops a waiting
// polling function, waits for calls in progress on that Lun and tears its reader down before
// it returns.
#pragma once

// pcsc-lite declares the entry points without C linkage of their own.
extern "C" {
#include <PCSC/ifdhandler.h>
}

// The event-driven presence that TAG_IFD_POLLING_THREAD_WITH_TIMEOUT hands to pcscd's event
// thread: returns IFD_SUCCESS as soon as the card was inserted or removed since pcscd last
// asked IFDHICCPresence, when timeoutMs (negative: no limit) has passed, or when the wait was
// stopped; IFD_NO_SUCH_DEVICE once the reader is gone.
RESPONSECODE OxletWaitForCardEvent(DWORD Lun, int timeoutMs);
// TAG_IFD_STOP_POLLING_THREAD: makes a waiting OxletWaitForCardEvent of the Lun return at once,
// and every later one, until the channel is closed.
RESPONSECODE OxletStopCardEvents(DWORD Lun);
