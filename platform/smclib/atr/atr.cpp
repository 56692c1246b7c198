/*
 * Parses an answer-to-reset byte sequence into an Atr, then checks the values it read. The bytes
 * are first decoded according to the TS byte, then the chain of interface-byte levels linked by TD
 * is walked, then the historical bytes and TCK are taken, and then the interface values are
 * interpreted. The result is Incomplete when more bytes are needed, Malformed with a reason, or
 * Valid. The code tables map FI and DI codes to values, and Refusal treats a zero value as a
 * reserved code.
 */
#include "atr/atr.h"

#include <bit>

namespace oxl::smclib {
namespace {

constexpr std::array<std::uint16_t, 16> kFi = {372, 372, 558, 744,  1116, 1488, 1860, 0,
                                               0,   512, 768, 1024, 1536, 2048, 0,    0};
constexpr std::array<std::uint32_t, 16> kFmaxKhz = {
    4000, 5000, 6000, 8000, 12000, 16000, 20000, 0, 0, 5000, 7500, 10000, 15000, 20000, 0, 0};
// DI = 7 (Di = 64) is defined by the 2006 edition of the standard; older ones reserved it.
constexpr std::array<std::uint8_t, 16> kDi = {0, 1, 2, 4, 8, 16, 32, 64, 12, 20, 0, 0, 0, 0, 0, 0};

constexpr std::uint8_t kTsDirect = 0x3B;
constexpr std::uint8_t kTsInverse = 0x3F;
// With this form, every byte, TS included, goes through InverseConventionCode before parsing.
constexpr std::uint8_t kTsInverseUndecoded = 0x03;

// Sets the status and reason and returns the same Atr, so that each exit is a single return; the
// reason is a pointer to a string literal.
Atr& Stop(Atr& atr, AtrStatus status, const char* reason) {
    atr.status = status;
    atr.reason = reason;
    return atr;
}

Atr& Incomplete(Atr& atr) {
    return Stop(atr, AtrStatus::Incomplete, "more bytes needed");
}

// T=1 parameters live in the first TAi/TBi/TCi (i >= 3) of a level that a TD indicating T=1
// introduced; each of the three is looked up on its own, and levels of other protocols are
// skipped.
void ReadT1Parameters(Atr& atr) {
    // Only the first occurrence of each parameter counts; for example, a TA in a second T=1 level
    // is ignored.
    bool ifsc_seen = false, times_seen = false, edc_seen = false;
    // Starts at the third level; each level is taken only when the TD of the level before it has
    // low nibble 1.
    for (std::size_t index = 2; index < atr.level_count; ++index) {
        const auto& intro = atr.levels[index - 1].td;
        if (!intro || (*intro & 0x0F) != 1) continue;
        const InterfaceBytes& level = atr.levels[index];
        if (level.ta && !ifsc_seen) {
            atr.t1.ifsc = *level.ta;
            ifsc_seen = true;
        }
        if (level.tb && !times_seen) {
            // The high nibble is BWI and the low nibble is CWI; TB 0x45 gives bwi 4 and cwi 5.
            atr.t1.bwi = static_cast<std::uint8_t>(*level.tb >> 4);
            atr.t1.cwi = static_cast<std::uint8_t>(*level.tb & 0x0F);
            times_seen = true;
        }
        if (level.tc && !edc_seen) {
            // Bit 0 of TC selects CRC; clear means LRC.
            atr.t1.edc = (*level.tc & 0x01) != 0 ? Edc::Crc : Edc::Lrc;
            edc_seen = true;
        }
    }
}

// Takes the values of the interface bytes of a structurally complete ATR.
void Interpret(Atr& atr) {
    // The first two levels are read whether or not they were present; absence is shown by the
    // empty optionals.
    const InterfaceBytes& level1 = atr.levels[0];
    const InterfaceBytes& level2 = atr.levels[1];
    if (level1.ta) {
        // TA1 0x11 gives fi_code 1 and di_code 1, which are then looked up in the tables.
        atr.fi_code = static_cast<std::uint8_t>(*level1.ta >> 4);
        atr.di_code = static_cast<std::uint8_t>(*level1.ta & 0x0F);
        atr.fi = FiFromCode(atr.fi_code);
        atr.fmax_khz = FmaxKhzFromCode(atr.fi_code);
        atr.di = DiFromCode(atr.di_code);
    }
    if (level1.tc) atr.n = *level1.tc;
    if (level2.tc) atr.wi = *level2.tc;
    // A present TA2 means specific mode. Bit 4 clear means TA1's values apply, and bit 7 clear
    // means the mode can be changed.
    if (level2.ta) {
        atr.specific_mode = true;
        atr.specific_protocol = static_cast<std::uint8_t>(*level2.ta & 0x0F);
        atr.specific_uses_ta1 = (*level2.ta & 0x10) == 0;
        atr.specific_changeable = (*level2.ta & 0x80) == 0;
    }
    ReadT1Parameters(atr);
}

// The reason why the values make the ATR unusable, or null.
const char* Refusal(const Atr& atr) {
    // These checks run only on a structurally complete ATR, after Interpret.
    if (atr.wi == 0) return "WI 0 is reserved";
    if (atr.specific_mode && atr.specific_uses_ta1 && (atr.fi == 0 || atr.di == 0)) {
        return "specific mode with reserved FI or DI in TA1";
    }
    if (atr.t1.ifsc == 0) return "IFSC 0 is reserved";
    if (atr.t1.ifsc == 255) return "IFSC 255 is reserved";
    return nullptr;
}

}  // namespace

// Reverses the bit order, then complements: 0x03 reverses to 0xC0, which complements to 0x3F.
std::uint8_t InverseConventionCode(std::uint8_t byte) {
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((byte & (1u << bit)) != 0)
            reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
    }
    return static_cast<std::uint8_t>(~reversed);
}

// Masking to the low nibble keeps every index inside the 16 entries.
std::uint16_t FiFromCode(std::uint8_t fi_code) {
    return kFi[fi_code & 0x0F];
}
std::uint32_t FmaxKhzFromCode(std::uint8_t fi_code) {
    return kFmaxKhz[fi_code & 0x0F];
}
std::uint8_t DiFromCode(std::uint8_t di_code) {
    return kDi[di_code & 0x0F];
}

Atr ParseAtr(std::span<const std::uint8_t> bytes) {
    Atr atr;
    // raw keeps at most the first kAtrMaxLength bytes, even when the input is longer and is
    // refused.
    atr.length = bytes.size() < kAtrMaxLength ? bytes.size() : kAtrMaxLength;
    for (std::size_t i = 0; i < atr.length; ++i) atr.raw[i] = bytes[i];
    // An empty input is Incomplete rather than Malformed.
    if (bytes.empty()) return Incomplete(atr);
    if (bytes.size() > kAtrMaxLength) {
        return Stop(atr, AtrStatus::Malformed, "longer than 33 bytes");
    }

    switch (atr.raw[0]) {
        case kTsDirect:
            atr.ts_form = TsForm::Direct;
            break;
        case kTsInverse:
            atr.ts_form = TsForm::Inverse;
            break;
        case kTsInverseUndecoded:
            atr.ts_form = TsForm::InverseUndecoded;
            break;
        default:
            return Stop(atr, AtrStatus::Malformed, "TS is neither 3B, 3F nor 03");
    }
    // Both inverse forms use the inverse convention; they differ only in whether the bytes still
    // need decoding.
    atr.convention = atr.ts_form == TsForm::Direct ? Convention::Direct : Convention::Inverse;
    for (std::size_t i = 0; i < atr.length; ++i) {
        atr.decoded[i] = atr.ts_form == TsForm::InverseUndecoded ? InverseConventionCode(atr.raw[i])
                                                                 : atr.raw[i];
    }

    const std::uint8_t* b = atr.decoded.data();
    const std::size_t n = atr.length;
    std::size_t pos = 1;
    if (pos >= n) return Incomplete(atr);
    atr.t0 = b[pos++];
    // Bit 0 means TA, up to bit 3 for TD, matching the order of the slots below.
    unsigned present = atr.t0 >> 4;  // which of TA, TB, TC, TD follow
    const std::size_t historical = atr.t0 & 0x0F;
    bool tck_needed = false;
    bool td1_seen = false;

    while (present != 0) {
        // Refuse as soon as the announced bytes cannot fit, before reading any of them. This
        // also bounds the level index: every earlier level holds at least its TD byte, so
        // pos > level_count, and level 33 would need a 34th byte.
        const std::size_t at_least = pos + static_cast<std::size_t>(std::popcount(present)) +
                                     historical + (tck_needed ? 1 : 0);
        // For example, pos 2 with present 0xF (4 bytes), 15 historical bytes and a required TCK
        // gives 22, which fits.
        if (at_least > kAtrMaxLength) {
            return Stop(atr, AtrStatus::Malformed, "longer than 33 bytes");
        }
        // level_count is advanced before the bytes are read, so an Incomplete return leaves the
        // partial level counted.
        InterfaceBytes& level = atr.levels[atr.level_count++];
        std::optional<std::uint8_t>* slots[] = {&level.ta, &level.tb, &level.tc, &level.td};
        for (unsigned k = 0; k < 4; ++k) {
            if ((present & (1u << k)) == 0) continue;
            if (pos >= n) return Incomplete(atr);
            *slots[k] = b[pos++];
        }
        // A level without TD ends the chain.
        if (!level.td) break;
        const unsigned protocol = *level.td & 0x0F;
        // A level_count of 1 means the TD just read is TD1.
        if (atr.level_count == 1) {
            // T=15 carries global bytes and is not a protocol; it cannot be the first offer.
            if (protocol == 15) return Stop(atr, AtrStatus::Malformed, "TD1 indicates T=15");
            atr.first_protocol = static_cast<std::uint8_t>(protocol);
            td1_seen = true;
        }
        atr.protocols = static_cast<std::uint16_t>(atr.protocols | (1u << protocol));
        // Any TD offering a protocol other than T=0 makes TCK required.
        if (protocol != 0) tck_needed = true;
        present = *level.td >> 4;
    }
    // Without TD1, T=0 is implied.
    if (!td1_seen) atr.protocols = static_cast<std::uint16_t>(atr.protocols | 1u);

    // This check is repeated because the loop never runs when T0 announces no interface bytes; for
    // example, T0 0x0F needs only 2 + 15 bytes.
    if (pos + historical + (tck_needed ? 1 : 0) > kAtrMaxLength) {
        return Stop(atr, AtrStatus::Malformed, "longer than 33 bytes");
    }
    // The length check comes first, so an overlong announcement is Malformed even when few bytes
    // have arrived.
    if (pos + historical > n) return Incomplete(atr);
    atr.historical_offset = pos;
    atr.historical_length = historical;
    pos += historical;
    if (tck_needed) {
        if (pos >= n) return Incomplete(atr);
        atr.tck = b[pos++];
        std::uint8_t check = 0;
        // The XOR of T0 through TCK must be zero; TS is left out.
        for (std::size_t i = 1; i < pos; ++i) check ^= b[i];
        atr.tck_ok = check == 0;
    }
    if (pos < n) return Stop(atr, AtrStatus::Malformed, "bytes after the end of the ATR");
    atr.structure_complete = true;
    Interpret(atr);
    // Interpretation runs before this check, so an ATR refused for its TCK still carries its
    // values.
    if (atr.tck && !atr.tck_ok) return Stop(atr, AtrStatus::Malformed, "TCK mismatch");
    if (const char* refusal = Refusal(atr)) return Stop(atr, AtrStatus::Malformed, refusal);
    // A valid ATR gets an empty reason.
    return Stop(atr, AtrStatus::Valid, "");
}

}  // namespace oxl::smclib
