#pragma once
// Seeded fault injection for one direction of the line: each character sent is, with the
// plan's odds, lost, corrupted (one data bit flipped after the parity bit was computed, so a
// receiver checking parity sees a parity error) or late (it and everything behind it arrive
// `late_by` later). Decisions depend only on the seed and the order of the characters, so the
// same traffic with the same seed meets the same faults. Not thread-safe: the line guards it.
#include <chrono>
#include <cstdint>

namespace oxl::sim {

struct FaultPlan {
    std::uint64_t seed = 0;
    unsigned lost_per_mille = 0;
    unsigned corrupted_per_mille = 0;
    unsigned late_per_mille = 0;
    std::chrono::microseconds late_by{20'000};
};

enum class FaultKind : std::uint8_t { None, Lost, Corrupted, Late };

struct FaultDecision {
    FaultKind kind = FaultKind::None;
    std::uint8_t bit = 0;  // the flipped data bit of a corrupted character
};

class FaultInjector {
  public:
    FaultInjector() = default;  // injects nothing
    explicit FaultInjector(const FaultPlan& plan) : plan_(plan), state_(plan.seed) {}

    const FaultPlan& Plan() const { return plan_; }
    // The fate of the next character, which has `data_bits` data bits.
    FaultDecision Next(std::uint8_t data_bits);

  private:
    std::uint64_t Random();

    FaultPlan plan_;
    std::uint64_t state_ = 0;
};

}  // namespace oxl::sim
