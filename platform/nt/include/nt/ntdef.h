// Basic types, status codes and helpers of the hosted kernel, named as the platform names
// them so that driver code reads as it would on the platform.
#pragma once

#include <cstddef>
#include <cstdint>

using UCHAR = std::uint8_t;
using CHAR = char;
using CCHAR = char;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using CSHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using BOOLEAN = std::uint8_t;
using PVOID = void*;
using PUCHAR = UCHAR*;
using PULONG = ULONG*;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using NTSTATUS = LONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// 64-bit signed quantity; times are in 100-ns units (negative = relative).
struct LARGE_INTEGER {
    LONGLONG QuadPart;
};

// Statuses whose top bit is clear are non-negative as a LONG, so success and informational codes
// both pass. For example, STATUS_PENDING (0x103) and STATUS_OBJECT_NAME_EXISTS pass, while
// STATUS_BUFFER_OVERFLOW (0x80000005) is negative and fails.
constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }
// Severity is the top two bits. The cast to ULONG makes the shift logical, so 0x40000000 >> 30
// gives 1 (information), 0x80000005 gives 2 (warning) and 0xC0000001 gives 3 (error).
constexpr bool NT_INFORMATION(NTSTATUS status) { return (static_cast<ULONG>(status) >> 30) == 1; }
constexpr bool NT_WARNING(NTSTATUS status) { return (static_cast<ULONG>(status) >> 30) == 2; }
constexpr bool NT_ERROR(NTSTATUS status) { return (static_cast<ULONG>(status) >> 30) == 3; }

// Turns a 32-bit literal with the top bit set into the same bit pattern as a signed NTSTATUS. For
// example, 0xC0000001 becomes a negative LONG, which is what NT_SUCCESS relies on.
constexpr NTSTATUS MakeStatus(ULONG value) { return static_cast<NTSTATUS>(value); }

inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
// Equal to STATUS_SUCCESS, so a wait that is satisfied reads as success to callers that test
// NT_SUCCESS.
inline constexpr NTSTATUS STATUS_WAIT_0 = 0x00000000;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_OBJECT_NAME_EXISTS = 0x40000000;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = MakeStatus(0x80000005);
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = MakeStatus(0x80000011);
inline constexpr NTSTATUS STATUS_MEDIA_CHANGED = MakeStatus(0x8000001C);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = MakeStatus(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = MakeStatus(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = MakeStatus(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = MakeStatus(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = MakeStatus(0xC0000010);
inline constexpr NTSTATUS STATUS_UNRECOGNIZED_MEDIA = MakeStatus(0xC0000014);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = MakeStatus(0xC0000016);
inline constexpr NTSTATUS STATUS_NO_MEMORY = MakeStatus(0xC0000017);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = MakeStatus(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = MakeStatus(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = MakeStatus(0xC0000034);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = MakeStatus(0xC0000056);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = MakeStatus(0xC000009A);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = MakeStatus(0xC000009D);
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = MakeStatus(0xC00000B5);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = MakeStatus(0xC00000BB);
inline constexpr NTSTATUS STATUS_CANCELLED = MakeStatus(0xC0000120);
inline constexpr NTSTATUS STATUS_SHARED_IRQ_BUSY = MakeStatus(0xC000016C);
inline constexpr NTSTATUS STATUS_NO_MEDIA = MakeStatus(0xC0000178);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = MakeStatus(0xC0000184);
inline constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = MakeStatus(0xC0000185);
inline constexpr NTSTATUS STATUS_DEVICE_PROTOCOL_ERROR = MakeStatus(0xC0000186);
inline constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = MakeStatus(0xC0000206);
inline constexpr NTSTATUS STATUS_DEVICE_REMOVED = MakeStatus(0xC00002B6);

// Counted UTF-16 string; Length and MaximumLength are in bytes.
struct UNICODE_STRING {
    // Byte count of the text in Buffer; no terminator is counted or required. Ten bytes means five
    // characters (Length / sizeof(WCHAR)), which is how device names are read.
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
};

// Compares field by field, including each of the eight Data4 bytes, and returns false at the first
// difference.
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}

// Forward (Flink) and backward (Blink) links of a doubly linked list.
struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};

// Control codes: device type, access, function and transfer method packed in 32 bits.
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
    // Layout from the low bits up: method in bits 0-1, function in bits 2-13, access in bits
    // 14-15, device type from bit 16. The fields are not masked, so callers keep function below
    // 0x1000 and access and method below 4. Example: CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800,
    // METHOD_BUFFERED, FILE_ANY_ACCESS) = 0x220000 | 0x2000 = 0x222000.
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr ULONG METHOD_BUFFERED = 0;
inline constexpr ULONG METHOD_IN_DIRECT = 1;
inline constexpr ULONG METHOD_OUT_DIRECT = 2;
inline constexpr ULONG METHOD_NEITHER = 3;
inline constexpr ULONG FILE_ANY_ACCESS = 0;
// Recovers the transfer method from the low two bits. For example, 0x222000 & 3 = 0, which is
// METHOD_BUFFERED.
constexpr ULONG METHOD_FROM_CTL_CODE(ULONG code) { return code & 3; }

using DEVICE_TYPE = ULONG;
inline constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;
inline constexpr DEVICE_TYPE FILE_DEVICE_SERIAL_PORT = 0x1B;
inline constexpr DEVICE_TYPE FILE_DEVICE_SMARTCARD = 0x31;

// Four-character pool tag as it shows in pool listings ("SCO3" -> bytes 'S','C','O','3').
constexpr ULONG MakePoolTag(const char (&text)[5]) {
    // Each char goes through UCHAR first, so a byte above 0x7F cannot sign-extend into the higher
    // bytes. The array parameter of size 5 only accepts a four-character literal with its
    // terminator.
    return static_cast<ULONG>(static_cast<UCHAR>(text[0])) |
           static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 |
           static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

// C linkage keeps these kernel entry points unmangled, so driver code built against these
// declarations links to them by their plain names.
#define NTKERNELAPI extern "C"

NTKERNELAPI void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Frees a string whose buffer the kernel allocated from pool (such as an interface name).
NTKERNELAPI void RtlFreeUnicodeString(PUNICODE_STRING string);
NTKERNELAPI void RtlZeroMemory(PVOID destination, SIZE_T length);
NTKERNELAPI void RtlCopyMemory(PVOID destination, const void* source, SIZE_T length);
