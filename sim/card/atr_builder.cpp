#include "card/atr_builder.h"

#include <array>
#include <optional>

namespace oxl::sim {
namespace {

constexpr std::uint8_t kDefaultIfsc = 32;
constexpr std::uint8_t kDefaultCwi = 13;
constexpr std::uint8_t kDefaultBwi = 4;
constexpr std::uint8_t kDefaultWi = 10;
constexpr std::size_t kMaxHistorical = 15;

// TA, TB, TC, TD of one level; the TD's high nibble is filled in once the next level is known.
using Level = std::array<std::optional<std::uint8_t>, 4>;

std::uint8_t Presence(const Level& level) {
    std::uint8_t y = 0;
    for (unsigned k = 0; k < 4; ++k) {
        if (level[k]) y = static_cast<std::uint8_t>(y | (0x10u << k));
    }
    return y;
}

bool HasT1Parameters(const CardConfig& c) {
    return c.ifsc != kDefaultIfsc || c.cwi != kDefaultCwi || c.bwi != kDefaultBwi || c.crc;
}

}  // namespace

std::vector<std::uint8_t> BuildAtr(const CardConfig& c) {
    if (c.atr) return *c.atr;

    // The protocol each TD indicates: TD1 the preferred one, then the other one of a dual
    // card; T=1 parameters need a level i >= 3 opened by a TD indicating T=1.
    std::vector<std::uint8_t> tds{c.protocol};
    if (c.dual) tds.push_back(c.protocol == 0 ? 1 : 0);
    const bool offers_t1 = c.protocol == 1 || c.dual;
    const bool t1_parameters = offers_t1 && HasT1Parameters(c);
    if (t1_parameters && !(tds.size() >= 2 && tds[1] == 1)) tds.push_back(1);
    const bool level2_bytes = c.specific_mode || c.wi != kDefaultWi;
    if (tds.size() == 1 && c.protocol == 0 && !level2_bytes) tds.clear();

    std::vector<Level> levels(tds.size() + 1);
    if (c.ta1) levels[0][0] = *c.ta1;
    if (c.n != 0) levels[0][2] = c.n;
    if (levels.size() > 1) {
        if (c.specific_mode) levels[1][0] = static_cast<std::uint8_t>(0x80 | c.protocol);
        if (c.wi != kDefaultWi) levels[1][2] = c.wi;
    }
    bool t1_placed = false;
    for (std::size_t i = 2; i < levels.size(); ++i) {
        if (tds[i - 1] != 1 || !t1_parameters || t1_placed) continue;
        if (c.ifsc != kDefaultIfsc) levels[i][0] = c.ifsc;
        if (c.cwi != kDefaultCwi || c.bwi != kDefaultBwi) {
            levels[i][1] = static_cast<std::uint8_t>(c.bwi << 4 | (c.cwi & 0x0F));
        }
        if (c.crc) levels[i][2] = 0x01;
        t1_placed = true;
    }
    // Backwards, so each TD sees the next level complete with its own TD.
    for (std::size_t i = tds.size(); i-- > 0;) {
        levels[i][3] = static_cast<std::uint8_t>(Presence(levels[i + 1]) | tds[i]);
    }

    const std::size_t historical =
        c.historical.size() < kMaxHistorical ? c.historical.size() : kMaxHistorical;
    std::vector<std::uint8_t> atr{c.convention == Convention::Direct ? std::uint8_t{0x3B}
                                                                     : std::uint8_t{0x3F}};
    atr.push_back(static_cast<std::uint8_t>(Presence(levels[0]) | historical));
    for (const Level& level : levels) {
        for (const auto& byte : level) {
            if (byte) atr.push_back(*byte);
        }
    }
    atr.insert(atr.end(), c.historical.begin(),
               c.historical.begin() + static_cast<std::ptrdiff_t>(historical));
    if (offers_t1) {
        std::uint8_t tck = 0;
        for (std::size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
        atr.push_back(tck);
    }
    return atr;
}

}  // namespace oxl::sim
