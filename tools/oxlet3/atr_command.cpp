/*
 * Implements the atr command. The hex text is turned into bytes and handed to the ATR parser, and
 * the result is shown either as the library's JSON or as a text table of the parsed fields. The
 * exit code comes from the parser's status, not from what was printed.
 */
#include "atr_command.h"

#include <cstdio>

#include "atr/atr.h"
#include "atr/atr_json.h"
#include "atr/hex.h"

namespace {

std::string OptionalHex(const std::optional<std::uint8_t>& byte) {
    // An interface byte that the ATR leaves out shows as -- so the columns stay aligned.
    if (!byte) return "--";
    char text[4];
    std::snprintf(text, sizeof text, "%02x", *byte);
    return text;
}

void PrintText(const oxl::smclib::Atr& atr) {
    using oxl::smclib::ToHex;
    std::printf("ATR            %s\n", ToHex(atr.Raw()).c_str());
    std::printf("convention     %s\n",
                atr.convention == oxl::smclib::Convention::Direct ? "direct" : "inverse");
    for (size_t i = 0; i < atr.level_count; ++i) {
        const auto& level = atr.levels[i];
        std::printf("level %-2zu       TA %s  TB %s  TC %s  TD %s\n", i + 1,
                    OptionalHex(level.ta).c_str(), OptionalHex(level.tb).c_str(),
                    OptionalHex(level.tc).c_str(), OptionalHex(level.td).c_str());
    }
    std::printf("historical     %s\n", ToHex(atr.Historical()).c_str());
    std::printf("protocols     ");
    // Scans T=0 to T=15 and lists, after the fixed-width label, each protocol the ATR offers.
    for (unsigned t = 0; t < 16; ++t) {
        if (atr.Offers(t)) std::printf(" T=%u", t);
    }
    std::printf("\nFi/Di          %u/%u (fmax %u kHz)\n", atr.fi, atr.di, atr.fmax_khz);
    std::printf("N, WI          %u, %u\n", atr.n, atr.wi);
    std::printf("T=1            IFSC %u, CWI %u, BWI %u, %s\n", atr.t1.ifsc, atr.t1.cwi,
                atr.t1.bwi, atr.t1.edc == oxl::smclib::Edc::Crc ? "CRC" : "LRC");
    std::printf("specific mode  %s\n", atr.specific_mode ? "yes" : "no");
}

}  // namespace

int RunAtr(const std::string& hex, bool json) {
    auto bytes = oxl::smclib::ParseHex(hex);
    if (!bytes) {
        std::fprintf(stderr, "oxlet3: not a hexadecimal byte string: %s\n", hex.c_str());
        return 2;
    }
    oxl::smclib::Atr atr = oxl::smclib::ParseAtr(*bytes);
    bool valid = atr.status == oxl::smclib::AtrStatus::Valid;
    if (json) {
        // JSON is printed from the raw bytes even for an ATR the parser refuses. Text needs a
        // complete structure, so a truncated ATR prints nothing before the error.
        std::printf("%s\n", oxl::smclib::AtrToJson(*bytes).c_str());
    } else if (atr.structure_complete) {
        PrintText(atr);
    }
    // The refusal is reported after any output, with exit code 1.
    if (!valid) {
        std::fprintf(stderr, "oxlet3: not a valid ATR: %s\n", atr.reason);
        return 1;
    }
    return 0;
}
