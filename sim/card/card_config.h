#pragma once
// How a card model behaves: what its ATR offers and how it answers PTS, T=0 and T=1.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "card/emission.h"

namespace oxl::sim {

enum class PtsBehaviour : std::uint8_t {
    Accept,  // echoes a valid request it can serve
    Refuse,  // answers without PTS1: a different answer, meaning the default Fi/Di
    Ignore,  // never answers a PTS
};

enum class T0Procedure : std::uint8_t {
    AllAtOnce,   // INS: the reader sends all command data
    ByteByByte,  // ~INS before each command data byte
};

struct CardConfig {
    bool present = true;  // false: no card in the reader; nothing powers or answers
    bool mute = false;    // inserted but never answers, not even with an ATR

    Convention convention = Convention::Direct;
    std::uint8_t protocol = 1;        // 0 or 1: offered first (TD1) and used without PTS
    bool dual = false;                // also offers the other of T=0 and T=1
    std::optional<std::uint8_t> ta1;  // FI/DI; absent means the defaults (FI 1, DI 1)
    std::uint8_t n = 0;               // TC1; 255 = shortest characters (one stop bit, T=1)
    std::uint8_t wi = 10;             // TC2 (T=0), sent when not 10
    bool specific_mode = false;       // TA2: `protocol`, TA1 applies; no PTS
    std::uint8_t ifsc = 32;           // TA3 for T=1, sent when not 32
    std::uint8_t cwi = 13;            // TB3 for T=1, sent when not the defaults
    std::uint8_t bwi = 4;
    bool crc = false;                      // TC3 for T=1: CRC instead of LRC
    std::vector<std::uint8_t> historical;  // at most 15 bytes; longer lists are cut
    // Sent instead of the ATR built from the fields above: any bytes, any length (also past
    // 33 bytes). The card still behaves as the fields say.
    std::optional<std::vector<std::uint8_t>> atr;

    PtsBehaviour pts = PtsBehaviour::Accept;
    T0Procedure procedure = T0Procedure::AllAtOnce;
    unsigned null_bytes = 0;  // T=0: null bytes (0x60) before each procedure byte or status
    std::chrono::microseconds null_byte_interval{10'000};
    std::chrono::microseconds processing_time{0};  // pause before each answer to a command
};

}  // namespace oxl::sim
