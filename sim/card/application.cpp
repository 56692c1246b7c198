/*
 * Serves the built-in card's commands from an in-memory map of transparent files keyed by
 * identifier, plus a remembered current EF. Process sends each command by class and instruction to
 * one handler, which returns a single ResponseApdu. SELECT sets or clears the current EF. READ
 * BINARY and UPDATE BINARY then act on that file's bytes at a P1P2 offset.
 */
#include "card/application.h"

#include <algorithm>

namespace oxl::sim {
namespace {

constexpr std::uint16_t kMasterFile = 0x3F00;

// Byte i is i mod 256 through the cast, so a 1024-byte file repeats 00..FF four times.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

ResponseApdu Status(std::uint16_t sw) {
    return ResponseApdu{{}, sw};
}

// Bit 8 of P1 is left out, giving a 15-bit offset; both callers reject that bit first. Example:
// P1=01, P2=10 gives 0x0110 = 272.
std::size_t Offset(const CommandApdu& command) {
    return static_cast<std::size_t>(command.p1 & 0x7F) << 8 | command.p2;
}

}  // namespace

// Only these three identifiers ever become keys of files_. UpdateBinary changes contents, not
// keys, so at() on a selected EF always finds its file.
Application::Application() {
    files_[0x2F00] = Pattern(32);
    files_[0x0001] = Pattern(256);
    files_[0x0002] = Pattern(1024);
}

// files_ is left untouched, so UPDATE BINARY writes outlive resets and power-off.
void Application::OnReset(ResetKind /*kind*/) {
    current_ef_.reset();
}

void Application::OnPowerOff() {
    current_ef_.reset();
}

bool Application::TakesData(std::uint8_t /*cla*/, std::uint8_t ins) const {
    return ins == kInsSelect || ins == kInsUpdateBinary || ins == kInsEcho;
}

ResponseApdu Application::Process(const CommandApdu& command) {
    // The proprietary class is checked first, so TEST DATA and ECHO exist only under CLA 80, and
    // any other INS there gives 6D00.
    if (command.cla == kClaProprietary) {
        if (command.ins == kInsTestData) return TestData(command);
        if (command.ins == kInsEcho) return Echo(command);
        return Status(kSwInsNotSupported);
    }
    if (command.cla != 0x00) return Status(kSwClaNotSupported);
    switch (command.ins) {
        case kInsSelect:
            return Select(command);
        case kInsReadBinary:
            return ReadBinary(command);
        case kInsUpdateBinary:
            return UpdateBinary(command);
        case kInsGetResponse:
            return Status(kSwConditionsNotSatisfied);
        default:
            return Status(kSwInsNotSupported);
    }
}

ResponseApdu Application::Select(const CommandApdu& command) {
    if (command.p1 != 0x00 || (command.p2 != 0x00 && command.p2 != 0x0C)) {
        return Status(kSwWrongP1P2);
    }
    if (command.data.empty()) {
        current_ef_.reset();
        return Status(kSwOk);
    }
    if (command.data.size() != 2) return Status(kSwWrongLength);
    const auto id = static_cast<std::uint16_t>(command.data[0] << 8 | command.data[1]);
    // The MF holds no data here, so selecting it clears the EF and a later READ BINARY answers
    // 6986.
    if (id == kMasterFile) {
        current_ef_.reset();
        return Status(kSwOk);
    }
    // Only identifiers present in files_ can become current.
    if (files_.count(id) == 0) return Status(kSwFileNotFound);
    current_ef_ = id;
    return Status(kSwOk);
}

ResponseApdu Application::ReadBinary(const CommandApdu& command) {
    if ((command.p1 & 0x80) != 0) return Status(kSwFunctionNotSupported);
    if (!current_ef_) return Status(kSwNoCurrentEf);
    if (command.ne == 0) return Status(kSwWrongLength);
    const std::vector<std::uint8_t>& file = files_.at(*current_ef_);
    const std::size_t offset = Offset(command);
    // An offset equal to the file size passes: available is 0, count is 0, and the answer is 6282
    // with no data. Example: a 256-byte file, offset 240 and Le 32 give available 16, count 16 and
    // status 6282.
    if (offset > file.size()) return Status(kSwWrongOffset);
    const std::size_t available = file.size() - offset;
    const std::size_t count = available < command.ne ? available : command.ne;
    ResponseApdu response;
    response.data.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                         file.begin() + static_cast<std::ptrdiff_t>(offset + count));
    response.sw = count < command.ne ? kSwEndOfFile : kSwOk;
    return response;
}

ResponseApdu Application::UpdateBinary(const CommandApdu& command) {
    if ((command.p1 & 0x80) != 0) return Status(kSwFunctionNotSupported);
    if (!current_ef_) return Status(kSwNoCurrentEf);
    std::vector<std::uint8_t>& file = files_.at(*current_ef_);
    const std::size_t offset = Offset(command);
    if (offset > file.size()) return Status(kSwWrongOffset);
    // The subtraction cannot wrap because offset <= size was checked above. A write that does not
    // fit is refused whole, so nothing is partly written. Example: a 32-byte file, offset 30 and 3
    // bytes give 3 > 2, so 6700.
    if (command.data.empty() || command.data.size() > file.size() - offset) {
        return Status(kSwWrongLength);
    }
    std::copy(command.data.begin(), command.data.end(),
              file.begin() + static_cast<std::ptrdiff_t>(offset));
    return Status(kSwOk);
}

ResponseApdu Application::TestData(const CommandApdu& command) const {
    // All 16 bits of P1P2 form the length, and ne is never read. P1=10, P2=00 asks for 4096 bytes
    // and is accepted; 4097 gives 6A86.
    const std::size_t length = static_cast<std::size_t>(command.p1) << 8 | command.p2;
    if (length > kTestDataMax) return Status(kSwWrongP1P2);
    return ResponseApdu{Pattern(length), kSwOk};
}

}  // namespace oxl::sim

namespace oxl::sim {

ResponseApdu Application::Echo(const CommandApdu& command) {
    // Ne caps the echo: ne 0 answers 9000 with no data, and 5 data bytes with Ne 3 return the
    // first 3.
    const std::size_t count = command.data.size() < command.ne ? command.data.size() : command.ne;
    return ResponseApdu{
        std::vector<std::uint8_t>(command.data.begin(),
                                  command.data.begin() + static_cast<std::ptrdiff_t>(count)),
        kSwOk};
}

}  // namespace oxl::sim
