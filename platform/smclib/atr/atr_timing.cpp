/*
 * Turns Fi, Di, a reader clock in kHz and the ATR's integers into microsecond waits, bit rates and
 * a PTS choice. Each wait goes through CeilUs, which rounds up once and saturates. ChoosePts uses
 * BitRate and ReaderDataRate to match TA1's rate to a speed the reader lists, or else keeps Fl =
 * Dl = 1.
 */
#include "atr/atr_timing.h"

#include <cstdint>
#include <limits>

namespace oxl::smclib {
namespace {

// The second term of BWT is counted at this Fi, whatever TA1 says.
constexpr std::uint64_t kDefaultFi = 372;

// ceil(numerator / denominator) in microseconds, saturated to 32 bits.
std::uint32_t CeilUs(std::uint64_t numerator, std::uint64_t denominator) {
    // A zero Di or clock gives 0 instead of dividing; adding denominator − 1 rounds up, so 372000
    // / 3571 gives 105, not 104.
    if (denominator == 0) return 0;
    const std::uint64_t value = (numerator + denominator - 1) / denominator;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value > kMax ? kMax : value);
}

// `etus` elementary time units in µs: etus x Fi x 1000 / (Di x f kHz).
std::uint32_t EtusUs(std::uint64_t etus, std::uint32_t fi, std::uint32_t di,
                     std::uint32_t clock_khz) {
    if (fi == 0) return 0;
    return CeilUs(etus * fi * 1000u, static_cast<std::uint64_t>(di) * clock_khz);
}

}  // namespace

double EtuMicroseconds(std::uint32_t fi, std::uint32_t di, std::uint32_t clock_khz) {
    if (di == 0 || clock_khz == 0) return 0.0;
    return static_cast<double>(fi) * 1000.0 / (static_cast<double>(di) * clock_khz);
}

std::uint32_t ExtraGuardTimeUs(std::uint8_t n, std::uint32_t fi, std::uint32_t di,
                               std::uint32_t clock_khz) {
    if (n == 255) return 0;
    return EtusUs(n, fi, di, clock_khz);
}

std::uint32_t WorkWaitingTimeUs(std::uint8_t wi, std::uint32_t fi, std::uint32_t clock_khz) {
    if (clock_khz == 0) return 0;
    // Di does not enter WT: WI 10, Fi 372 and 3571 kHz give 3571200000 / 3571, rounded up to
    // 1000057 µs.
    return CeilUs(960ull * wi * fi * 1000u, clock_khz);
}

std::uint32_t CharacterWaitingTimeUs(std::uint8_t cwi, std::uint32_t fi, std::uint32_t di,
                                     std::uint32_t clock_khz) {
    // Only the low four bits of cwi count, so the shift stays below 16; CWI 13 gives 11 + 8192 =
    // 8203 etu.
    return EtusUs(11u + (1ull << (cwi & 0x0F)), fi, di, clock_khz);
}

std::uint32_t BlockWaitingTimeUs(std::uint8_t bwi, std::uint32_t fi, std::uint32_t di,
                                 std::uint32_t clock_khz) {
    if (fi == 0 || di == 0 || clock_khz == 0) return 0;
    // Both terms over the common denominator Di x f, so only one rounding happens.
    const std::uint64_t denominator = static_cast<std::uint64_t>(di) * clock_khz;
    // The BWI term is multiplied by di so that it shares the denominator.
    const std::uint64_t numerator =
        11ull * fi * 1000u + (1ull << (bwi & 0x0F)) * 960u * kDefaultFi * 1000u * di;
    return CeilUs(numerator, denominator);
}

std::uint32_t BitRate(std::uint32_t fi, std::uint32_t di, std::uint32_t clock_khz) {
    if (fi == 0) return 0;
    return static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(clock_khz) * 1000u * di + fi / 2) / fi);
}

std::uint32_t ReaderDataRate(std::uint32_t fi, std::uint32_t di, const ReaderClock& reader) {
    const std::uint64_t wanted = BitRate(fi, di, reader.clock_khz);
    if (wanted == 0) return 0;
    std::uint32_t best = 0;
    std::uint64_t best_distance = 0;
    for (std::uint32_t rate : reader.data_rates) {
        const std::uint64_t distance = rate > wanted ? rate - wanted : wanted - rate;
        // For a wanted 9599 b/s, a rate 95 away passes and one 96 away fails.
        if (distance * 100 > wanted) continue;  // more than 1 % away
        // best 0 means none is chosen yet; the strict < keeps the earlier of two equally close
        // rates.
        if (best == 0 || distance < best_distance) {
            best = rate;
            best_distance = distance;
        }
    }
    return best;
}

std::uint8_t StopBitsFor(const Atr& atr, unsigned protocol) {
    return atr.n == 255 && protocol == 1 ? 1 : 2;
}

PtsData ChoosePts(const Atr& atr, PtsType wanted, unsigned protocol, const ReaderClock& reader) {
    PtsData pts;
    pts.StopBits = StopBitsFor(atr, protocol);
    const bool ta1_usable =
        atr.levels[0].ta && atr.fi != 0 && atr.di != 0 && reader.clock_khz <= atr.fmax_khz;
    // This is read while pts.Fl and pts.Dl still hold 1 and 1, so TA1 is compared against Fi 372,
    // Di 1 before the Optimal branch overwrites them.
    const bool ta1_is_default = atr.fi == FiFromCode(pts.Fl) && atr.di == DiFromCode(pts.Dl);
    if (wanted == PtsType::Optimal && ta1_usable && !ta1_is_default) {
        const std::uint32_t rate = ReaderDataRate(atr.fi, atr.di, reader);
        if (rate != 0) {
            pts.Type = PtsType::Optimal;
            pts.Fl = atr.fi_code;
            pts.Dl = atr.di_code;
            pts.DataRate = rate;
            return pts;
        }
    }
    pts.DataRate = ReaderDataRate(FiFromCode(pts.Fl), DiFromCode(pts.Dl), reader);
    return pts;
}

}  // namespace oxl::smclib
