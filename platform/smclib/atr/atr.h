#pragma once
// Answer-to-reset (ATR) parser, ISO/IEC 7816-3.
//
// Contract
// - ParseAtr takes the bytes a card sent after reset, as they came off the line, and never
//   reads outside the span it is given. The result is a plain value owned by the caller; the
//   module keeps no state, allocates nothing and may be called from any thread at any level.
// - The bytes are untrusted. Every input gives one of three answers:
//     Valid       a complete ATR whose values can be used;
//     Incomplete  a prefix of a possibly valid ATR: read more bytes and parse again;
//     Malformed   can never become valid (reason says why); more bytes will not help.
//   An ATR has at most 33 bytes including TS; longer input is Malformed.
// - TS 0x3B is the direct convention. The inverse convention is accepted in both forms:
//   0x3F (the ATR written down with its logical values) and 0x03 (an inverse-convention card
//   read on a line set for the direct convention); in the 0x03 form every byte is decoded
//   (bits inverted and their order reversed) before it is interpreted.
// - Values reserved for future use decide as follows: a reserved IFSC (0 or 255) or WI (0)
//   makes the ATR Malformed, since no block size or waiting time can be derived from it; a
//   reserved FI or DI in TA1 leaves Fi/Di marked unusable (0) and the card is run at the
//   default rate, except in the specific mode where TA2 says TA1 applies: then the card
//   would talk at an unknown rate and the ATR is Malformed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace oxl::smclib {

inline constexpr std::size_t kAtrMaxLength = 33;
// Every interface level after the first is introduced by a TD byte; TS, T0 and 31 TD bytes
// already fill 33 bytes, so no ATR has more levels than this.
inline constexpr std::size_t kAtrMaxLevels = 32;

enum class AtrStatus : std::uint8_t { Valid, Incomplete, Malformed };

enum class Convention : std::uint8_t { Direct, Inverse };

// How TS was seen on the line.
enum class TsForm : std::uint8_t {
    Direct,            // 0x3B
    Inverse,           // 0x3F: logical values, nothing to decode
    InverseUndecoded,  // 0x03: raw inverse-convention bytes, decoded by the parser
};

enum class Edc : std::uint8_t { Lrc, Crc };

// One interface level i (TAi, TBi, TCi, TDi); absent bytes are empty.
struct InterfaceBytes {
    std::optional<std::uint8_t> ta;
    std::optional<std::uint8_t> tb;
    std::optional<std::uint8_t> tc;
    std::optional<std::uint8_t> td;

    bool operator==(const InterfaceBytes&) const = default;
};

// T=1 parameters with the defaults that hold when the ATR does not give them.
struct T1Parameters {
    std::uint8_t ifsc = 32;
    std::uint8_t cwi = 13;
    std::uint8_t bwi = 4;
    Edc edc = Edc::Lrc;

    bool operator==(const T1Parameters&) const = default;
};

struct Atr {
    AtrStatus status = AtrStatus::Incomplete;
    const char* reason = "";          // static text, empty when Valid
    bool structure_complete = false;  // every byte was read; the fields below are all set

    std::array<std::uint8_t, kAtrMaxLength> raw{};      // bytes as received
    std::array<std::uint8_t, kAtrMaxLength> decoded{};  // logical values (TS = 3B or 3F)
    std::size_t length = 0;                             // bytes held in raw and decoded

    TsForm ts_form = TsForm::Direct;
    Convention convention = Convention::Direct;
    std::uint8_t t0 = 0;
    std::array<InterfaceBytes, kAtrMaxLevels> levels{};  // levels[0] is level 1
    std::size_t level_count = 0;                         // levels that carry at least one byte
    std::size_t historical_offset = 0;
    std::size_t historical_length = 0;
    std::optional<std::uint8_t> tck;
    bool tck_ok = false;  // meaningful only when tck is present

    std::uint16_t protocols = 0;  // bit t set when T=t is indicated (T=0 when TD1 is absent)
    std::uint8_t first_protocol = 0;

    // TA1 (defaults FI = 1, DI = 1). fi, di and fmax_khz are 0 for a reserved code.
    std::uint8_t fi_code = 1;
    std::uint8_t di_code = 1;
    std::uint16_t fi = 372;
    std::uint8_t di = 1;
    std::uint32_t fmax_khz = 5000;

    std::uint8_t n = 0;    // TC1, extra guard time; 255 = minimum character distance
    std::uint8_t wi = 10;  // TC2, T=0 waiting time integer
    T1Parameters t1;

    // TA2: the card runs in the specific mode and takes no PTS.
    bool specific_mode = false;
    std::uint8_t specific_protocol = 0;
    bool specific_uses_ta1 = false;    // bit 5 of TA2 clear: Fi/Di of TA1 apply
    bool specific_changeable = false;  // bit 8 of TA2 clear: a warm reset may leave the mode

    bool Offers(unsigned protocol) const {
        return protocol < 16 && (protocols & (1u << protocol)) != 0;
    }
    bool operator==(const Atr&) const = default;  // reason compares as the same static text
    std::span<const std::uint8_t> Raw() const { return {raw.data(), length}; }
    std::span<const std::uint8_t> Historical() const {
        return {decoded.data() + historical_offset, historical_length};
    }
};

// Parses one ATR; see the contract above.
Atr ParseAtr(std::span<const std::uint8_t> bytes);

// The inverse convention's coding of a byte: bits inverted and their order reversed. It is its
// own inverse, so it both encodes and decodes.
std::uint8_t InverseConventionCode(std::uint8_t byte);

// ISO/IEC 7816-3 tables. Reserved codes give 0. Codes are the 4-bit FI and DI values.
std::uint16_t FiFromCode(std::uint8_t fi_code);
std::uint32_t FmaxKhzFromCode(std::uint8_t fi_code);
std::uint8_t DiFromCode(std::uint8_t di_code);

}  // namespace oxl::smclib
