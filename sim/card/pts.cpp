/*
 * Collects a PTS request byte by byte and, once PCK arrives, decides the card's answer from
 * CardConfig. OnByte keeps the bytes in request_ and works out the request's length from PTS0,
 * then calls Decide and clears the buffer, so the next byte starts a new request. Decide checks
 * PCK, the protocol and the configured behaviour, then builds the answer and appends its own PCK
 * last.
 */
#include "card/pts.h"

#include <bit>

namespace oxl::sim {
namespace {

constexpr std::uint8_t kPts1Present = 0x10;
constexpr std::uint8_t kOptionalBytes = 0x70;  // PTS1, PTS2, PTS3

std::uint8_t Check(const std::vector<std::uint8_t>& bytes) {
    // XOR of every byte including PCK, so a well-formed request gives zero; on the answer it
    // yields the PCK to append.
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

// FI codes with the same Fi (0 and 1 are both 372) count as the same request.
bool SameRate(std::uint8_t a, std::uint8_t b) {
    const auto fi = [](std::uint8_t code) { return (code >> 4) <= 1 ? 1 : code >> 4; };
    return fi(a) == fi(b) && (a & 0x0F) == (b & 0x0F);
}

}  // namespace

std::optional<PtsDecision> PtsResponder::OnByte(std::uint8_t byte) {
    request_.push_back(byte);
    if (request_.size() < 2) return std::nullopt;
    // Length is PTSS, PTS0 and PCK plus one byte per bit set among 0x70. For example, PTS0 0x11
    // sets only 0x10, which gives a length of 4.
    const std::size_t length = 3 + static_cast<std::size_t>(std::popcount(
                                       static_cast<unsigned>(request_[1] & kOptionalBytes)));
    if (request_.size() < length) return std::nullopt;
    PtsDecision decision = Decide();
    request_.clear();
    return decision;
}

PtsDecision PtsResponder::Decide() const {
    PtsDecision decision;
    const std::uint8_t pts0 = request_[1];
    const std::uint8_t protocol = pts0 & 0x0F;
    const bool offered = protocol == config_.protocol || (config_.dual && protocol <= 1);
    if (Check(request_) != 0 || !offered || config_.pts == PtsBehaviour::Ignore) return decision;

    decision.protocol = protocol;
    const bool has_pts1 = (pts0 & kPts1Present) != 0;
    // A request without PTS1 is treated as asking for the default 0x11, so the answer never
    // carries PTS1.
    const std::uint8_t pts1 = has_pts1 ? request_[2] : 0x11;
    const bool can_run = SameRate(pts1, 0x11) || (config_.ta1 && SameRate(pts1, *config_.ta1));
    const bool confirm = has_pts1 && can_run && config_.pts == PtsBehaviour::Accept;
    decision.answer = {0xFF, static_cast<std::uint8_t>(protocol | (confirm ? kPts1Present : 0))};
    if (confirm) {
        decision.answer.push_back(pts1);
        decision.fi_code = static_cast<std::uint8_t>(pts1 >> 4);
        decision.di_code = static_cast<std::uint8_t>(pts1 & 0x0F);
    }
    decision.answer.push_back(Check(decision.answer));
    return decision;
}

}  // namespace oxl::sim
