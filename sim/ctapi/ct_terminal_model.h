// A card terminal behind the CT-API: terminal numbers, the terminal's own objects selected by
// a two-byte identifier and read whole, and configurable failures.
//
// Configuration text, one setting per line ("#" starts a comment, blanks are ignored):
//   init = <n>                 result of CT_init (default 0)
//   close = <n>                result of CT_close once open (default 0)
//   fail = <step>[,<step>...]  steps that return -1: select1, read1, select2, read2
//   object.<hhhh> = <hex>      contents of object hhhh (hex bytes, blanks allowed)
//   overstate = <n>            added to the response length reported by reads
// Unknown keys and malformed values make Configure fail and leave the model unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sim::ctapi {

struct TerminalConfig {
    std::int8_t initResult = 0;
    std::int8_t closeResult = 0;
    std::set<std::string> failingSteps;
    std::map<std::uint16_t, std::vector<std::uint8_t>> objects;
    std::uint16_t overstate = 0;
};

// Parses configuration text; false on any error.
bool ParseTerminalConfig(std::string_view text, TerminalConfig& config);

// The default terminal: an identity in object FF10 (tag 1) and a version in object 0020
// (tag 15).
TerminalConfig DefaultTerminalConfig();

// CT-API error codes used by the model.
inline constexpr std::int8_t kErrInvalid = -1;
inline constexpr std::int8_t kErrMemory = -11;

class TerminalModel {
  public:
    void Configure(TerminalConfig config);

    std::int8_t Init(std::uint16_t ctn, std::uint16_t pn);
    std::int8_t Data(std::uint16_t ctn, std::uint8_t* dad, std::uint8_t* sad, std::uint16_t lenc,
                     const std::uint8_t* command, std::uint16_t* lenr, std::uint8_t* response);
    std::int8_t Close(std::uint16_t ctn);

    bool IsOpen() const { return open_; }

  private:
    bool Fails(const char* step) const;

    TerminalConfig config_ = DefaultTerminalConfig();
    bool open_ = false;
    int selected_ = -1;  // object identifier, -1 for none
    int selects_ = 0;    // selects since opening, to name the steps
};

}  // namespace sim::ctapi
