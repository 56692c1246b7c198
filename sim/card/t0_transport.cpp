/*
 * Drives the card's T=0 side. OnByte gathers five header bytes into command_. OnHeader then
 * answers at once, prompts for P3 data bytes, or serves GET RESPONSE from waiting_. Execute hands
 * the command to the application, and Outgoing or Status shapes the result into procedure byte,
 * data and status. Surplus data stays in waiting_, with its real status in waiting_sw_. Every
 * reply passes through WithNulls, so configured null bytes come first. Reset drops partial
 * headers, data and waiting answers.
 */
#include "card/t0_transport.h"

#include <algorithm>

namespace oxl::sim {
namespace {

constexpr std::uint8_t kNullByte = 0x60;
constexpr std::uint16_t kSwMoreData = 0x6100;
constexpr std::uint16_t kSwWrongLe = 0x6C00;

bool IsInvalidIns(std::uint8_t ins) {
    return (ins & 0xF0) == 0x60 || (ins & 0xF0) == 0x90;
}

// SW2 counts bytes; 00 stands for 256 or more.
std::uint16_t WithCount(std::uint16_t sw, std::size_t count) {
    // For example, 300 bytes give 6100 and 20 bytes give 6114.
    return static_cast<std::uint16_t>(sw | (count >= 256 ? 0 : count));
}

}  // namespace

void T0Transport::Reset() {
    header_.clear();
    data_.clear();
    receiving_data_ = false;
    waiting_.clear();
    waiting_sw_ = kSwOk;
}

Emissions T0Transport::OnByte(std::uint8_t byte) {
    if (receiving_data_) {
        data_.push_back(byte);
        // In byte-by-byte mode each data byte but the last is prompted with ~INS. The last one
        // triggers execution instead.
        if (data_.size() < command_[4]) {
            if (config_.procedure == T0Procedure::ByteByByte) {
                return WithNulls({}, {static_cast<std::uint8_t>(~command_[1])});
            }
            return {};
        }
        receiving_data_ = false;
        return Execute();
    }
    header_.push_back(byte);
    if (header_.size() < command_.size()) return {};
    std::copy(header_.begin(), header_.end(), command_.begin());
    header_.clear();
    return OnHeader();
}

Emissions T0Transport::OnHeader() {
    const std::uint8_t cla = command_[0];
    const std::uint8_t ins = command_[1];
    const std::uint8_t p3 = command_[4];
    if (IsInvalidIns(ins)) return Status(kSwInsNotSupported);
    if (cla == 0x00 && ins == kInsGetResponse && !waiting_.empty()) {
        // P3 of 0 asks for 256 bytes here too, and the saved status goes out with the data.
        return Outgoing(std::move(waiting_), waiting_sw_, p3 == 0 ? 256 : p3);
    }
    // Any other command discards answer data that was never fetched.
    waiting_.clear();
    if (application_.TakesData(cla, ins) && p3 != 0) {
        receiving_data_ = true;
        data_.clear();
        const std::uint8_t procedure =
            config_.procedure == T0Procedure::ByteByByte ? static_cast<std::uint8_t>(~ins) : ins;
        return WithNulls({}, {procedure});
    }
    return Execute();
}

Emissions T0Transport::Execute() {
    CommandApdu command{command_[0], command_[1], command_[2], command_[3], std::move(data_), 0};
    data_.clear();
    if (application_.TakesData(command.cla, command.ins)) {
        // Case 3 or 4: T=0 cannot tell them apart, so any answer data waits behind 61xx.
        command.ne = 65536;
        command.le_omitted = true;
        ResponseApdu response = application_.Process(command);
        // Without data the application's status goes out alone. Otherwise 61xx tells the reader
        // how many bytes to fetch.
        if (response.data.empty()) return Status(response.sw);
        waiting_ = std::move(response.data);
        waiting_sw_ = response.sw;
        return Status(WithCount(kSwMoreData, waiting_.size()));
    }
    command.ne = command_[4] == 0 ? 256 : command_[4];
    ResponseApdu response = application_.Process(command);
    return Outgoing(std::move(response.data), response.sw, command.ne);
}

Emissions T0Transport::Outgoing(std::vector<std::uint8_t> data, std::uint16_t sw,
                                std::uint32_t le) {
    waiting_.clear();
    if (data.empty()) return Status(sw);
    // For example, Le 10 with 4 data bytes answers 6C04 and keeps the data, so a GET RESPONSE with
    // Le 4 can still collect it.
    if (data.size() < le) {
        const std::uint16_t wrong_le = WithCount(kSwWrongLe, data.size());
        waiting_ = std::move(data);
        waiting_sw_ = sw;
        return Status(wrong_le);
    }
    const auto end = data.begin() + static_cast<std::ptrdiff_t>(le);
    std::vector<std::uint8_t> answer{command_[1]};
    answer.insert(answer.end(), data.begin(), end);
    // For example, 300 bytes with Le 256 send 256 bytes and 612C, keeping 44 bytes and the real
    // status for GET RESPONSE.
    if (data.size() > le) {
        waiting_.assign(end, data.end());
        waiting_sw_ = sw;
        sw = WithCount(kSwMoreData, waiting_.size());
    }
    answer.push_back(static_cast<std::uint8_t>(sw >> 8));
    answer.push_back(static_cast<std::uint8_t>(sw & 0xFF));
    return WithNulls(config_.processing_time, std::move(answer));
}

Emissions T0Transport::Status(std::uint16_t sw) const {
    return WithNulls(config_.processing_time,
                     {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw & 0xFF)});
}

Emissions T0Transport::WithNulls(std::chrono::microseconds delay,
                                 std::vector<std::uint8_t> bytes) const {
    Emissions out;
    for (unsigned i = 0; i < config_.null_bytes; ++i) {
        out.push_back({config_.null_byte_interval, {kNullByte}});
    }
    out.push_back({delay, std::move(bytes)});
    return out;
}

}  // namespace oxl::sim
