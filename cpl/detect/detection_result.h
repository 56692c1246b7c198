// The outcome of a detection run: one PortRecord per probed COM port plus one for the card
// terminal, each with the list of logical items of the reader recognised there. Plain C layout,
// since outside callers receive it through the library's C exports.
//
// Ownership: the DetectionResult itself belongs to the caller. `records` and every LogicalItem
// are heap blocks made with AllocateRecords and AppendItem and released only by CleanUp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdprobe {

enum ItemKind : std::int32_t { Card = 1, CardPresence = 2, Peripheral = 3 };

struct LogicalItem {
    char name[52];
    std::int32_t kind;  // an ItemKind
    char modeLetter;    // 'u' for Card and Peripheral, 's' for CardPresence
    char libraryName[23];
    std::int32_t codeConfig;
    char address[4];
    char portText[10];
    char ownerName[50];
    char description[100];
    LogicalItem* next;
};

struct PortRecord {
    // Null when nothing was recognised; the other fields are then unusable, so every consumer
    // tests this first.
    LogicalItem* items;
    std::uint32_t speed;
    std::int32_t port;  // 1 ... n for COMn, 0 for the card terminal
    char readerKind[100];
    char terminalInfo[100];
    char driverName[20];
};

struct DetectionResult {
    PortRecord* records;
    std::int32_t count;
};

// `count` zero-filled records (null items), or null for a count below 1.
PortRecord* AllocateRecords(std::int32_t count);

// A zero-filled item appended at the tail of the record's list; the record owns it.
LogicalItem* AppendItem(PortRecord& record);

// Copies `text` into a fixed field, cut to leave room for the terminating zero.
template <std::size_t N>
void CopyText(char (&field)[N], const char* text) {
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < N; ++i) field[i] = text[i];
    field[i] = '\0';
}

}  // namespace rdprobe

// Releases every record's item list and the record array, then empties the result so that a
// second call does nothing. A null result or null `records` is accepted.
extern "C" void CleanUp(rdprobe::DetectionResult* result);
