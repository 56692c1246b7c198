// The smart-card driver library: the per-reader context a reader driver embeds first in its
// device extension, and the calls the driver makes.
//
// Threads and levels: SmartcardDeviceControl runs at passive level in the client's thread and
// calls the driver's reader callbacks one at a time per reader. The card state
// (ReaderCapabilities.CurrentState) is read and written under OsData->SpinLock, which card
// tracking takes at up to DISPATCH_LEVEL. Ownership: the library allocates OsData and the
// request and reply buffers in SmartcardInitialize and frees them in SmartcardExit.
#pragma once

#include "nt/wdm.h"

// ---- Protocols, card states, power operations ----
inline constexpr ULONG SCARD_PROTOCOL_UNDEFINED = 0x00000000;
inline constexpr ULONG SCARD_PROTOCOL_T0 = 0x00000001;
inline constexpr ULONG SCARD_PROTOCOL_T1 = 0x00000002;
inline constexpr ULONG SCARD_PROTOCOL_RAW = 0x00010000;
inline constexpr ULONG SCARD_PROTOCOL_DEFAULT = 0x80000000;

inline constexpr ULONG SCARD_UNKNOWN = 0;
inline constexpr ULONG SCARD_ABSENT = 1;
inline constexpr ULONG SCARD_PRESENT = 2;
inline constexpr ULONG SCARD_SWALLOWED = 3;
inline constexpr ULONG SCARD_POWERED = 4;
inline constexpr ULONG SCARD_NEGOTIABLE = 5;
inline constexpr ULONG SCARD_SPECIFIC = 6;

inline constexpr ULONG SCARD_POWER_DOWN = 0;
inline constexpr ULONG SCARD_COLD_RESET = 1;
inline constexpr ULONG SCARD_WARM_RESET = 2;

// ---- Requests ----
constexpr ULONG SCARD_CTL_CODE(ULONG code) {
    return CTL_CODE(FILE_DEVICE_SMARTCARD, code, METHOD_BUFFERED, FILE_ANY_ACCESS);
}
inline constexpr ULONG IOCTL_SMARTCARD_POWER = SCARD_CTL_CODE(1);
inline constexpr ULONG IOCTL_SMARTCARD_GET_ATTRIBUTE = SCARD_CTL_CODE(2);
inline constexpr ULONG IOCTL_SMARTCARD_SET_ATTRIBUTE = SCARD_CTL_CODE(3);
inline constexpr ULONG IOCTL_SMARTCARD_CONFISCATE = SCARD_CTL_CODE(4);
inline constexpr ULONG IOCTL_SMARTCARD_TRANSMIT = SCARD_CTL_CODE(5);
inline constexpr ULONG IOCTL_SMARTCARD_EJECT = SCARD_CTL_CODE(6);
inline constexpr ULONG IOCTL_SMARTCARD_SWALLOW = SCARD_CTL_CODE(7);
inline constexpr ULONG IOCTL_SMARTCARD_IS_PRESENT = SCARD_CTL_CODE(10);
inline constexpr ULONG IOCTL_SMARTCARD_IS_ABSENT = SCARD_CTL_CODE(11);
inline constexpr ULONG IOCTL_SMARTCARD_SET_PROTOCOL = SCARD_CTL_CODE(12);
inline constexpr ULONG IOCTL_SMARTCARD_GET_STATE = SCARD_CTL_CODE(14);
inline constexpr ULONG IOCTL_SMARTCARD_GET_LAST_ERROR = SCARD_CTL_CODE(15);
// Request codes from this function number up belong to the reader's vendor.
inline constexpr ULONG SCARD_VENDOR_FUNCTION_FIRST = 2048;
constexpr bool IsVendorRequest(ULONG code) {
    return (code >> 16) == FILE_DEVICE_SMARTCARD && ((code >> 2) & 0xFFF) >= SCARD_VENDOR_FUNCTION_FIRST;
}

// Codes a reader driver keeps in its own state to mean "write these bytes" and "read bytes"
// when it talks to its port; they never reach a client.
inline constexpr ULONG SMARTCARD_READ = SCARD_CTL_CODE(1000);
inline constexpr ULONG SMARTCARD_WRITE = SCARD_CTL_CODE(1001);

// Device interface class of smart-card readers.
inline constexpr GUID GUID_DEVINTERFACE_SMARTCARD_READER = {
    0x50DD5230, 0xBA8A, 0x11D1, {0xBF, 0x5D, 0x00, 0x00, 0xF8, 0x05, 0xF5, 0x30}};

// Header of a transmit request and reply; the command or answer bytes follow it.
struct SCARD_IO_REQUEST {
    ULONG dwProtocol;
    ULONG cbPciLength;  // length of this header and any protocol data that follows it
};

// ---- Attributes ----
constexpr ULONG SCARD_ATTR_VALUE(ULONG attrClass, ULONG tag) { return (attrClass << 16) | tag; }
inline constexpr ULONG SCARD_CLASS_VENDOR_INFO = 1;
inline constexpr ULONG SCARD_CLASS_COMMUNICATIONS = 2;
inline constexpr ULONG SCARD_CLASS_PROTOCOL = 3;
inline constexpr ULONG SCARD_CLASS_POWER_MGMT = 4;
inline constexpr ULONG SCARD_CLASS_MECHANICAL = 6;
inline constexpr ULONG SCARD_CLASS_IFD_PROTOCOL = 8;
inline constexpr ULONG SCARD_CLASS_ICC_STATE = 9;
inline constexpr ULONG SCARD_CLASS_SYSTEM = 0x7FFF;

inline constexpr ULONG SCARD_ATTR_VENDOR_NAME = SCARD_ATTR_VALUE(SCARD_CLASS_VENDOR_INFO, 0x0100);
inline constexpr ULONG SCARD_ATTR_VENDOR_IFD_TYPE = SCARD_ATTR_VALUE(SCARD_CLASS_VENDOR_INFO, 0x0101);
inline constexpr ULONG SCARD_ATTR_VENDOR_IFD_VERSION = SCARD_ATTR_VALUE(SCARD_CLASS_VENDOR_INFO, 0x0102);
inline constexpr ULONG SCARD_ATTR_VENDOR_IFD_SERIAL_NO = SCARD_ATTR_VALUE(SCARD_CLASS_VENDOR_INFO, 0x0103);
inline constexpr ULONG SCARD_ATTR_CHANNEL_ID = SCARD_ATTR_VALUE(SCARD_CLASS_COMMUNICATIONS, 0x0110);
inline constexpr ULONG SCARD_ATTR_PROTOCOL_TYPES = SCARD_ATTR_VALUE(SCARD_CLASS_PROTOCOL, 0x0120);
inline constexpr ULONG SCARD_ATTR_DEFAULT_CLK = SCARD_ATTR_VALUE(SCARD_CLASS_PROTOCOL, 0x0121);
inline constexpr ULONG SCARD_ATTR_MAX_CLK = SCARD_ATTR_VALUE(SCARD_CLASS_PROTOCOL, 0x0122);
inline constexpr ULONG SCARD_ATTR_DEFAULT_DATA_RATE = SCARD_ATTR_VALUE(SCARD_CLASS_PROTOCOL, 0x0123);
inline constexpr ULONG SCARD_ATTR_MAX_DATA_RATE = SCARD_ATTR_VALUE(SCARD_CLASS_PROTOCOL, 0x0124);
inline constexpr ULONG SCARD_ATTR_MAX_IFSD = SCARD_ATTR_VALUE(SCARD_CLASS_PROTOCOL, 0x0125);
// This library's own attribute: the list of data rates the reader supports, as 32-bit values.
inline constexpr ULONG SCARD_ATTR_SUPPORTED_DATA_RATES = SCARD_ATTR_VALUE(SCARD_CLASS_PROTOCOL, 0x01A0);
inline constexpr ULONG SCARD_ATTR_POWER_MGMT_SUPPORT = SCARD_ATTR_VALUE(SCARD_CLASS_POWER_MGMT, 0x0131);
inline constexpr ULONG SCARD_ATTR_CHARACTERISTICS = SCARD_ATTR_VALUE(SCARD_CLASS_MECHANICAL, 0x0150);
inline constexpr ULONG SCARD_ATTR_CURRENT_PROTOCOL_TYPE = SCARD_ATTR_VALUE(SCARD_CLASS_IFD_PROTOCOL, 0x0201);
inline constexpr ULONG SCARD_ATTR_CURRENT_N = SCARD_ATTR_VALUE(SCARD_CLASS_IFD_PROTOCOL, 0x0205);
inline constexpr ULONG SCARD_ATTR_CURRENT_IFSC = SCARD_ATTR_VALUE(SCARD_CLASS_IFD_PROTOCOL, 0x0207);
inline constexpr ULONG SCARD_ATTR_CURRENT_IFSD = SCARD_ATTR_VALUE(SCARD_CLASS_IFD_PROTOCOL, 0x0208);
inline constexpr ULONG SCARD_ATTR_CURRENT_BWT = SCARD_ATTR_VALUE(SCARD_CLASS_IFD_PROTOCOL, 0x0209);
inline constexpr ULONG SCARD_ATTR_CURRENT_CWT = SCARD_ATTR_VALUE(SCARD_CLASS_IFD_PROTOCOL, 0x020A);
inline constexpr ULONG SCARD_ATTR_CURRENT_EBC_ENCODING = SCARD_ATTR_VALUE(SCARD_CLASS_IFD_PROTOCOL, 0x020B);
inline constexpr ULONG SCARD_ATTR_ICC_PRESENCE = SCARD_ATTR_VALUE(SCARD_CLASS_ICC_STATE, 0x0300);
inline constexpr ULONG SCARD_ATTR_ICC_INTERFACE_STATUS = SCARD_ATTR_VALUE(SCARD_CLASS_ICC_STATE, 0x0301);
inline constexpr ULONG SCARD_ATTR_ATR_STRING = SCARD_ATTR_VALUE(SCARD_CLASS_ICC_STATE, 0x0303);
inline constexpr ULONG SCARD_ATTR_DEVICE_UNIT = SCARD_ATTR_VALUE(SCARD_CLASS_SYSTEM, 0x0001);

// ---- The per-reader context ----
struct SMARTCARD_EXTENSION;
struct READER_EXTENSION;  // the reader driver's own context
using PSMARTCARD_EXTENSION = SMARTCARD_EXTENSION*;
using PREADER_EXTENSION = READER_EXTENSION*;
using PREADER_FUNCTION = NTSTATUS (*)(PSMARTCARD_EXTENSION smartcardExtension);

// Slots of SMARTCARD_EXTENSION::ReaderFunction. A slot left empty makes the library refuse
// the requests that need it with STATUS_NOT_SUPPORTED.
enum {
    RDF_CARD_POWER = 0,
    RDF_TRANSMIT,
    RDF_CARD_EJECT,
    RDF_READER_SWALLOW,
    RDF_CARD_TRACKING,
    RDF_SET_PROTOCOL,
    RDF_CARD_CONFISCATE,
    RDF_IOCTL_VENDOR,
    RDF_MAXIMUM
};

inline constexpr ULONG SMCLIB_VERSION = 0x150;
inline constexpr ULONG SMCLIB_VERSION_REQUIRED = 0x100;
inline constexpr ULONG MAXIMUM_ATTR_STRING_LENGTH = 32;
inline constexpr ULONG MAXIMUM_ATR_LENGTH = 33;
inline constexpr ULONG MIN_BUFFER_SIZE = 288;

struct ATTR_STRING {
    USHORT Length;
    UCHAR Buffer[MAXIMUM_ATTR_STRING_LENGTH];
};

struct VENDOR_ATTR {
    ATTR_STRING VendorName;
    ATTR_STRING IfdType;
    ATTR_STRING IfdSerialNo;
    ULONG UnitNo;
    ULONG IfdVersion;
};

struct SCARD_READER_CAPABILITIES {
    ULONG SupportedProtocols;
    ULONG ReaderType;
    ULONG MechProperties;
    ULONG CurrentState;  // under OsData->SpinLock
    ULONG Channel;
    struct {
        ULONG Default;
        ULONG Max;
    } CLKFrequency;  // kHz
    struct {
        ULONG Default;
        ULONG Max;
    } DataRate;  // bits per second
    struct {
        PULONG List;
        UCHAR Entries;
    } DataRatesSupported;
    ULONG MaxIFSD;
    ULONG PowerMgmtSupport;
};

inline constexpr UCHAR PTS_TYPE_DEFAULT = 0;
inline constexpr UCHAR PTS_TYPE_OPTIMAL = 1;
inline constexpr UCHAR PTS_TYPE_USER = 2;

struct PTS_DATA {
    UCHAR Type;
    UCHAR Fl;
    UCHAR Dl;
    ULONG CLKFrequency;
    ULONG DataRate;
    UCHAR StopBits;
};

struct SCARD_CARD_CAPABILITIES {
    BOOLEAN InversConvention;
    ULONG etu;
    struct {
        UCHAR Buffer[64];
        UCHAR Length;
    } ATR;
    struct {
        UCHAR Buffer[16];
        UCHAR Length;
    } HistoricalChars;
    UCHAR Fl;
    UCHAR Dl;
    UCHAR N;
    ULONG GT;  // guard time, µs
    struct {
        ULONG Supported;
        ULONG Selected;
    } Protocol;
    struct {
        ULONG WI;
        ULONG WT;  // µs
    } T0;
    struct {
        UCHAR IFSC;
        UCHAR CWI;
        UCHAR BWI;
        UCHAR EDC;  // bit 0 set: CRC
        ULONG CWT;  // µs
        ULONG BWT;  // µs
    } T1;
    PTS_DATA PtsData;
};

// Per-transfer T=0 and T=1 state kept by the protocol engines. A reader driver reads T0.Le
// (answer bytes the card will send after it acknowledges a T=0 command) and T1.Wtx; the rest
// belongs to the engines. SmartcardUpdateCardCapabilities starts T1 afresh for each card
// session (IFSC from the ATR, IFSD from ReaderCapabilities.MaxIFSD, everything else zero).
struct T0_DATA {
    ULONG Lc;  // command data bytes of the command being sent
    ULONG Le;  // answer data bytes expected: 0 to 256
};
struct T1_DATA {
    UCHAR IFSC;   // the card's information field size in force (1..254)
    UCHAR IFSD;   // ours (1..254), offered to the card once per session
    UCHAR NAD;    // node address byte of our blocks
    UCHAR SSN;    // N(S) of our I-block in flight
    UCHAR RSN;    // N(S) expected of the card's next I-block
    UCHAR State;  // engine phase; 0 = no command in progress
    UCHAR Wtx;    // waiting time multiplier asked by the card for the next block only
    UCHAR Retries;        // errors in the current block exchange
    ULONG BytesSent;      // command bytes the card has acknowledged
    ULONG BytesReceived;  // answer bytes received, counted also when they do not fit
    // Engine bookkeeping between a request and its reply.
    UCHAR Resynchs;          // S(RESYNCH request) blocks sent for the current command
    UCHAR CardRequests;      // S-requests from the card since the exchange last moved on
    BOOLEAN IfsdOffered;     // S(IFS request) sent in this card session
    BOOLEAN Awaiting;        // a block was handed out and its reply not consumed yet
    BOOLEAN CommandStarted;  // an I-block of the current command went out
    BOOLEAN ResynchFirst;    // the card's state is unknown: open the next command with RESYNCH
    BOOLEAN LastTimedOut;    // the last failed reply was empty (no block in time)
    UCHAR LastPcb;           // the block we sent last, kept to send it again
    UCHAR LastInf;           // its value byte, for S(IFS) and S(WTX)
    ULONG ChunkLength;       // command bytes in our I-block in flight (at BytesSent)
    ULONG CommandOffset;     // where the command starts in IoRequest.RequestBuffer
    ULONG CommandLength;
};

struct SMARTCARD_REQUEST {
    PUCHAR Buffer;
    ULONG BufferSize;
    ULONG BufferLength;
};
using SMARTCARD_REPLY = SMARTCARD_REQUEST;

// The library's own state of a reader.
struct SMARTCARD_OS_DATA {
    PDEVICE_OBJECT DeviceObject;
    PIRP NotificationIrp;  // a pending presence or absence request, or none
    KSPIN_LOCK SpinLock;   // guards the card state
    KEVENT ReaderLock;     // one reader callback at a time (synchronization event)
    struct {
        LONG IoCount;      // 1 (the bias) + holds
        BOOLEAN Removed;
        KEVENT Idle;
    } RemoveLock;
};
using PSMARTCARD_OS_DATA = SMARTCARD_OS_DATA*;

struct SMARTCARD_EXTENSION {
    ULONG Version;
    VENDOR_ATTR VendorAttr;
    PREADER_FUNCTION ReaderFunction[RDF_MAXIMUM];
    SCARD_CARD_CAPABILITIES CardCapabilities;
    ULONG LastError;
    struct {
        PUCHAR RequestBuffer;
        ULONG RequestBufferLength;
        PUCHAR ReplyBuffer;
        ULONG ReplyBufferLength;
        ULONG_PTR* Information;
    } IoRequest;
    ULONG MajorIoControlCode;
    ULONG MinorIoControlCode;
    PSMARTCARD_OS_DATA OsData;
    SCARD_READER_CAPABILITIES ReaderCapabilities;
    PREADER_EXTENSION ReaderExtension;
    SMARTCARD_REPLY SmartcardReply;
    SMARTCARD_REQUEST SmartcardRequest;
    T0_DATA T0;
    T1_DATA T1;
};

#define SMCLIBAPI extern "C"

// Needs Version and both BufferSize members set (0 means MIN_BUFFER_SIZE). On success OsData
// and both buffers exist. A failure after OsData was set up leaves it for SmartcardExit.
SMCLIBAPI NTSTATUS SmartcardInitialize(PSMARTCARD_EXTENSION smartcardExtension);
SMCLIBAPI void SmartcardExit(PSMARTCARD_EXTENSION smartcardExtension);

// Serves a smart-card device-control request: completes it, or leaves a presence or absence
// request pending in OsData->NotificationIrp (marked pending, STATUS_PENDING returned).
SMCLIBAPI NTSTATUS SmartcardDeviceControl(PSMARTCARD_EXTENSION smartcardExtension, PIRP irp);

// Remove lock: holds are refused once removal has begun.
SMCLIBAPI NTSTATUS SmartcardAcquireRemoveLock(PSMARTCARD_EXTENSION smartcardExtension);
SMCLIBAPI void SmartcardReleaseRemoveLock(PSMARTCARD_EXTENSION smartcardExtension);
// Gives up the caller's hold, refuses new ones, and returns once no hold is left.
SMCLIBAPI void SmartcardReleaseRemoveLockAndWait(PSMARTCARD_EXTENSION smartcardExtension);

// Writes an event-log entry for a device or driver object, with one 32-bit dump value.
SMCLIBAPI void SmartcardLogError(PVOID object, NTSTATUS errorCode, PUNICODE_STRING insertion,
                                 ULONG dumpData);

// Codes bytes between an inverse-convention card's logical values and the line: bits inverted
// and their order reversed. The coding is its own inverse, so one call serves both ways.
SMCLIBAPI void SmartcardInverseConvention(PUCHAR bytes, ULONG length);

// Parses CardCapabilities.ATR; success only for a complete, well-formed answer-to-reset.
// PtsData asks for the fastest rate card and reader can both run (PTS_TYPE_OPTIMAL), or the
// default one when there is no faster; the card times are those of that rate.
SMCLIBAPI NTSTATUS SmartcardUpdateCardCapabilities(PSMARTCARD_EXTENSION smartcardExtension);
// Sets PtsData, and the card times with it, for the type asked (PTS_TYPE_DEFAULT after a card
// refused a faster rate), from the ATR in CardCapabilities.
SMCLIBAPI NTSTATUS SmartcardSelectPtsType(PSMARTCARD_EXTENSION smartcardExtension, UCHAR type);

// ---- Protocol engines ----
// They run inside a transmit request: IoRequest.RequestBuffer holds a SCARD_IO_REQUEST header
// (cbPciLength bytes) and the command APDU behind it; the answer goes to IoRequest.ReplyBuffer
// as a SCARD_IO_REQUEST header {protocol, 8} and the answer (data, SW1, SW2), with
// *IoRequest.Information = the total length. The two buffers may be the same memory: the
// engines read what they need of the command before they write the answer. A request call
// fills SmartcardRequest.Buffer/BufferLength with the bytes to send; a reply call consumes
// SmartcardReply.Buffer/BufferLength (at most BufferSize bytes are looked at). Replies are
// untrusted card bytes: anything malformed is an error or a retry, never read past its length.
// On failure *IoRequest.Information is 0. They need no running kernel.

// T=0: builds the command header (P3 = 0 for case 1, Le for case 2 with 256 as 00, Lc for
// cases 3 and 4) and the command data; T0.Lc and T0.Le say what follows (Le 0 for case 4: the
// answer comes behind 61xx and GET RESPONSE is the caller's). Extended lengths and APDUs that
// do not add up: STATUS_INVALID_PARAMETER.
SMCLIBAPI NTSTATUS SmartcardT0Request(PSMARTCARD_EXTENSION smartcardExtension);
// T=0: hands SmartcardReply (answer data, SW1, SW2; at least 2 bytes, else
// STATUS_DEVICE_PROTOCOL_ERROR) to the client as it is, 61xx and 6Cxx included.
// STATUS_BUFFER_TOO_SMALL when it does not fit.
SMCLIBAPI NTSTATUS SmartcardT0Reply(PSMARTCARD_EXTENSION smartcardExtension);

// T=1 (ISO/IEC 7816-3 block protocol). One transmit is a loop the driver runs:
//   1. SmartcardT1Request: the block to send is in SmartcardRequest (3 + LEN + 1 or 2 bytes).
//   2. The driver sends it and reads the card's block: if T1.Wtx is not 0 it first waits
//      T1.Wtx x T1.BWT; it reads the prologue (3 bytes), then LEN + 1 (LRC) or LEN + 2 (CRC,
//      CardCapabilities.T1.EDC bit 0) bytes. A read that times out is handed over as an empty
//      reply (BufferLength 0): the engine counts it as a lost block.
//   3. SmartcardT1Reply: STATUS_MORE_PROCESSING_REQUIRED means "go to 1"; anything else ends
//      the transmit (STATUS_SUCCESS with the answer in the client's reply buffer).
// The first command of a card session is preceded by S(IFS request) with T1.IFSD. Errors are
// retried 3 times per block exchange, then S(RESYNCH request) is sent (at most 3 times per
// command), then the command fails: STATUS_IO_TIMEOUT when the card stopped answering,
// STATUS_DEVICE_PROTOCOL_ERROR otherwise. A successful resynchronisation fails the command if
// the card may have seen part of it (resending could execute it twice). The number of
// exchanges of one transmit is bounded whatever the card sends. A request call that follows a
// request call without a reply (the driver gave up on an exchange) starts a new command with
// S(RESYNCH request). T1.Wtx is set by a reply that answers S(WTX request) and cleared by the
// next reply. An answer longer than the client's buffer is still received to its end, to keep
// the card in step, and then fails with STATUS_BUFFER_TOO_SMALL.
SMCLIBAPI NTSTATUS SmartcardT1Request(PSMARTCARD_EXTENSION smartcardExtension);
SMCLIBAPI NTSTATUS SmartcardT1Reply(PSMARTCARD_EXTENSION smartcardExtension);

// Raw: the command goes out as it is; the reply bytes come back as they are (never more
// processing). STATUS_BUFFER_TOO_SMALL when either does not fit.
SMCLIBAPI NTSTATUS SmartcardRawRequest(PSMARTCARD_EXTENSION smartcardExtension);
SMCLIBAPI NTSTATUS SmartcardRawReply(PSMARTCARD_EXTENSION smartcardExtension);
