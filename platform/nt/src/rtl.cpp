// Run-time library helpers.
#include <cstring>

#include "internal.h"

// Points a counted string at a null-terminated buffer without copying it, and gives a string's
// buffer back to pool.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    size_t length = 0;
    if (source != nullptr) {
        while (source[length] != 0) ++length;
    }
    destination->Buffer = const_cast<PWSTR>(source);
    // Sizes are in bytes: "AB" gives Length 4 and MaximumLength 6, which counts the terminator.
    destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    destination->MaximumLength =
        static_cast<USHORT>(source == nullptr ? 0 : (length + 1) * sizeof(WCHAR));
}

void RtlFreeUnicodeString(PUNICODE_STRING string) {
    // The buffer has to come from pool; a null buffer is skipped, so no null free is reported.
    if (string->Buffer != nullptr) ExFreePool(string->Buffer);
    string->Buffer = nullptr;
    string->Length = 0;
    string->MaximumLength = 0;
}

void RtlZeroMemory(PVOID destination, SIZE_T length) { std::memset(destination, 0, length); }

void RtlCopyMemory(PVOID destination, const void* source, SIZE_T length) {
    std::memcpy(destination, source, length);
}
