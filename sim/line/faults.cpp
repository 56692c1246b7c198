#include "line/faults.h"

namespace oxl::sim {

// SplitMix64: fully specified here, so a seed replays the same on every compiler and library.
std::uint64_t FaultInjector::Random() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

FaultDecision FaultInjector::Next(std::uint8_t data_bits) {
    if (plan_.lost_per_mille + plan_.corrupted_per_mille + plan_.late_per_mille == 0) return {};
    std::uint64_t roll = Random() % 1000;
    if (roll < plan_.lost_per_mille) return {FaultKind::Lost, 0};
    roll -= plan_.lost_per_mille;
    if (roll < plan_.corrupted_per_mille) {
        return {FaultKind::Corrupted, static_cast<std::uint8_t>(Random() % data_bits)};
    }
    roll -= plan_.corrupted_per_mille;
    if (roll < plan_.late_per_mille) return {FaultKind::Late, 0};
    return {};
}

}  // namespace oxl::sim
