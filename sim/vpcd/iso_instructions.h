#pragma once
// Which ISO/IEC 7816-4 instructions carry command data, for a T=0 card that must tell from the
// header alone whether P3 is Lc or Le without knowing the application behind it.
#include <cstdint>

namespace oxl::sim::vpcd {

// True for the interindustry instructions whose command data field is present (or may be, and
// then comes with P3 as Lc): VERIFY, CHANGE / RESET RETRY / ENABLE / DISABLE of reference data,
// MANAGE SECURITY ENVIRONMENT, PERFORM SECURITY OPERATION, the authentications, SELECT,
// SEARCH, the odd (data object) forms of READ BINARY / READ RECORD / GET DATA, the WRITE,
// UPDATE, APPEND, ERASE and PUT DATA forms, CREATE / DELETE / ACTIVATE / DEACTIVATE /
// TERMINATE FILE, ENVELOPE and GENERAL AUTHENTICATE. False for the rest (READ BINARY, READ
// RECORD, GET DATA, GET CHALLENGE, GET RESPONSE, MANAGE CHANNEL...), where P3 is Le.
bool InstructionTakesData(std::uint8_t ins);

}  // namespace oxl::sim::vpcd
