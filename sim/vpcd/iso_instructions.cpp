#include "vpcd/iso_instructions.h"

#include <algorithm>
#include <iterator>

namespace oxl::sim::vpcd {

bool InstructionTakesData(std::uint8_t ins) {
    static constexpr std::uint8_t kWithData[] = {
        0x04,        // DEACTIVATE FILE
        0x0E, 0x0F,  // ERASE BINARY
        0x20, 0x21,  // VERIFY
        0x22,        // MANAGE SECURITY ENVIRONMENT
        0x24,        // CHANGE REFERENCE DATA
        0x26,        // DISABLE VERIFICATION REQUIREMENT
        0x28,        // ENABLE VERIFICATION REQUIREMENT
        0x2A,        // PERFORM SECURITY OPERATION
        0x2C,        // RESET RETRY COUNTER
        0x44,        // ACTIVATE FILE
        0x82,        // EXTERNAL AUTHENTICATE
        0x86, 0x87,  // GENERAL AUTHENTICATE
        0x88,        // INTERNAL AUTHENTICATE
        0xA0, 0xA1,  // SEARCH BINARY
        0xA2,        // SEARCH RECORD
        0xA4,        // SELECT
        0xA5,        // SELECT DATA
        0xB1,        // READ BINARY, offset data object
        0xB3,        // READ RECORD, data object
        0xC2, 0xC3,  // ENVELOPE
        0xCB,        // GET DATA, data object
        0xD0, 0xD1,  // WRITE BINARY
        0xD2,        // WRITE RECORD
        0xD6, 0xD7,  // UPDATE BINARY
        0xDA, 0xDB,  // PUT DATA
        0xDC, 0xDD,  // UPDATE RECORD
        0xE0,        // CREATE FILE
        0xE2,        // APPEND RECORD
        0xE4,        // DELETE FILE
        0xE6,        // TERMINATE DF
        0xE8,        // TERMINATE EF
    };
    return std::find(std::begin(kWithData), std::end(kWithData), ins) != std::end(kWithData);
}

}  // namespace oxl::sim::vpcd
