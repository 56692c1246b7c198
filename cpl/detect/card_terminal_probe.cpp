/*
 * Asks the card-terminal library whether terminal 0 can be opened and, if so, reads an
 * identification from it. The library is reused when already loaded and released only when loaded
 * here; CT_init, CT_close and CT_data are looked up in turn. Two objects are each selected and
 * read, FindTlvTag takes the text of one tag from each, and the two texts are joined as "<first>
 * F<second>". `found` reports the open alone, even when both reads fail.
 */
#include "cpl/detect/card_terminal_probe.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "cpl/detect/ct_api.h"
#include "cpl/detect/tlv.h"

namespace rdprobe {
namespace {

constexpr std::size_t kResponseSize = 256;
constexpr std::array<std::uint8_t, 7> kSelectFirstObject = {0x00, 0xA4, 0x00, 0x00,
                                                            0x02, 0xFF, 0x10};
constexpr std::array<std::uint8_t, 7> kSelectSecondObject = {0x00, 0xA4, 0x00, 0x00,
                                                             0x02, 0x00, 0x20};
constexpr std::array<std::uint8_t, 5> kReadObject = {0x00, 0xB0, 0x00, 0x00, 0x00};

// Diagnostics go to the debug output only; the user never sees them.
__attribute__((format(printf, 2, 3))) void Diagnose(host::DebugOutput& debug, const char* format,
                                                    ...) {
    // Longer diagnostics are cut to 95 characters.
    char line[96];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    debug.Write(line);
    debug.Write("\n");
}

// Filled in order; a pointer stays null when its own lookup, or an earlier one, failed.
struct CtFunctions {
    CtInitFunction init = nullptr;
    CtDataFunction data = nullptr;
    CtCloseFunction close = nullptr;
};

// One command to the terminal itself; the addresses and the response room are set afresh, as
// the library may change them.
template <std::size_t N>
std::int8_t SendToTerminal(const CtFunctions& ct, const std::array<std::uint8_t, N>& command,
                           std::array<std::uint8_t, kResponseSize>& response,
                           std::uint16_t& responseLength) {
    // The library gets a writable pointer, so it is handed a copy and the constant commands stay
    // untouched.
    std::array<std::uint8_t, N> bytes = command;
    std::uint8_t destination = kCtAddressTerminal;
    std::uint8_t source = kCtAddressHost;
    // In: the room offered; out: the bytes the library returned.
    responseLength = kResponseSize;
    return ct.data(0, &destination, &source, static_cast<std::uint16_t>(N), bytes.data(),
                   &responseLength, response.data());
}

// Selects and reads one object and returns the text of tag `tag` in it.
std::optional<std::string> ReadTaggedText(const CtFunctions& ct,
                                          const std::array<std::uint8_t, 7>& select,
                                          std::uint16_t tag, host::DebugOutput& debug) {
    std::array<std::uint8_t, kResponseSize> response{};
    std::uint16_t responseLength = 0;
    const std::int8_t selected = SendToTerminal(ct, select, response, responseLength);
    std::int8_t read = 0;
    // The read goes out only after a successful select, and its response replaces the select's in
    // the same buffer.
    if (selected == 0) read = SendToTerminal(ct, kReadObject, response, responseLength);
    if (selected != 0 || read != 0) {
        Diagnose(debug, "Error CT_data1 %d ", static_cast<int>(selected));
        return std::nullopt;
    }
    // The library's count is not trusted beyond the room it was given.
    const std::size_t searched = std::min<std::size_t>(responseLength, kResponseSize);
    std::array<std::uint8_t, kTlvValueCapacity> value{};
    std::uint16_t found = 0;
    std::uint16_t valueLength = 0;
    const std::uint16_t result = FindTlvTag(
        std::span<const std::uint8_t>(response.data(), searched), tag, found, value, valueLength);
    // found is 0 when the tag is absent from the response.
    if (result != kTlvOk || found == 0) {
        Diagnose(debug, "Tag Missing %d ", 0);
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(value.data()), valueLength);
    // Cut at the first NUL: a value "AB\0C" gives "AB".
    return text.substr(0, text.find('\0'));
}

}  // namespace

void ProbeCardTerminal(host::Libraries& libraries, host::DebugOutput& debug, std::uint16_t& found,
                       std::string& identification) {
    found = 0;
    identification.clear();

    bool loadedHere = false;
    // A library that is already loaded is used as it is and left loaded.
    host::LibraryHandle library = libraries.FindLoaded(kCardTerminalLibrary);
    if (library == nullptr) {
        std::uint32_t error = 0;
        library = libraries.Load(kCardTerminalLibrary, error);
        if (library == nullptr) {
            Diagnose(debug, "Error Load library %ld", static_cast<long>(error));
            return;
        }
        loadedHere = true;
    }
    auto releaseIfLoadedHere = [&] {
        if (loadedHere) libraries.Release(library);
    };

    CtFunctions ct;
    std::uint32_t error = 0;
    ct.init = reinterpret_cast<CtInitFunction>(libraries.Symbol(library, "CT_init", error));
    if (ct.init != nullptr) {
        ct.close = reinterpret_cast<CtCloseFunction>(libraries.Symbol(library, "CT_close", error));
    }
    if (ct.close != nullptr) {
        ct.data = reinterpret_cast<CtDataFunction>(libraries.Symbol(library, "CT_data", error));
    }
    if (ct.init == nullptr || ct.close == nullptr || ct.data == nullptr) {
        Diagnose(debug, "Error GetProcAddress %ld", static_cast<long>(error));
        releaseIfLoadedHere();
        return;
    }

    // Its result is ignored; init then opens terminal 0 afresh.
    ct.close(0);  // a terminal left open by an earlier user
    // A failed init leaves found 0 and needs no close.
    if (ct.init(0, 0) != 0) {
        releaseIfLoadedHere();
        return;
    }
    found = 1;

    if (auto first = ReadTaggedText(ct, kSelectFirstObject, kIdentityTag, debug)) {
        identification = first->substr(0, kFirstFieldLength);
    }
    // First "ABC" and second "12" give "ABC F12"; with only the second read, " F12".
    if (auto second = ReadTaggedText(ct, kSelectSecondObject, kVersionTag, debug)) {
        identification += " F";
        identification += *second;
    }
    // Never longer than kIdentificationBuffer - 1 characters, whatever the reads returned.
    identification.resize(std::min(identification.size(), kIdentificationBuffer - 1));

    // A failed close is only traced; the identification already gathered is kept.
    const std::int8_t closed = ct.close(0);
    if (closed != 0) Diagnose(debug, "Error CT_close %d", static_cast<int>(closed));
    releaseIfLoadedHere();
}

}  // namespace rdprobe
