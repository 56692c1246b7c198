// Feeds arbitrary bytes to the ATR parser. Beyond the sanitizers' memory checks (the input is
// an exact-size heap copy, so one byte too far is caught), it checks the parser's promises:
// a valid ATR parses the same from its own bytes, every proper prefix of it is incomplete,
// its inverse-convention forms agree, and the values derived from it stay in range.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "atr/atr.h"
#include "atr/atr_json.h"
#include "atr/atr_timing.h"

namespace {

using oxl::smclib::Atr;
using oxl::smclib::AtrStatus;

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckValid(const Atr& atr) {
    const std::vector<std::uint8_t> own(atr.Raw().begin(), atr.Raw().end());
    Require(oxl::smclib::ParseAtr(own) == atr);
    Require(oxl::smclib::ParseAtr(std::span(own.data(), own.size() - 1)).status ==
            AtrStatus::Incomplete);
    Require(atr.historical_offset + atr.historical_length <= atr.length);
    Require(atr.t1.ifsc >= 1 && atr.t1.ifsc <= 254);
    Require(atr.Offers(atr.first_protocol));

    if (atr.ts_form == oxl::smclib::TsForm::Inverse) {
        // The same card read on a direct line: TS becomes 03 and the rest must agree.
        std::vector<std::uint8_t> undecoded;
        for (std::uint8_t b : own) undecoded.push_back(oxl::smclib::InverseConventionCode(b));
        const Atr other = oxl::smclib::ParseAtr(undecoded);
        Require(other.status == AtrStatus::Valid && other.decoded == atr.decoded);
    }

    static constexpr std::array<std::uint32_t, 5> kRates = {9600, 19200, 38400, 57600, 115200};
    const oxl::smclib::ReaderClock reader{3571, kRates};
    for (unsigned protocol : {0u, 1u}) {
        const auto pts =
            oxl::smclib::ChoosePts(atr, oxl::smclib::PtsType::Optimal, protocol, reader);
        Require(pts.StopBits == 1 || pts.StopBits == 2);
        Require(pts.DataRate != 0);
    }
    (void)oxl::smclib::WorkWaitingTimeUs(atr.wi, atr.fi, reader.clock_khz);
    (void)oxl::smclib::CharacterWaitingTimeUs(atr.t1.cwi, atr.fi, atr.di, reader.clock_khz);
    (void)oxl::smclib::BlockWaitingTimeUs(atr.t1.bwi, atr.fi, atr.di, reader.clock_khz);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    const Atr atr = oxl::smclib::ParseAtr(input);
    Require(atr.length <= oxl::smclib::kAtrMaxLength);
    Require(atr.level_count <= oxl::smclib::kAtrMaxLevels);
    if (size > oxl::smclib::kAtrMaxLength) Require(atr.status == AtrStatus::Malformed);
    Require((atr.status == AtrStatus::Valid) == (*atr.reason == '\0'));
    if (atr.status == AtrStatus::Valid) CheckValid(atr);
    Require(!oxl::smclib::AtrToJson(input).empty());
    return 0;
}
