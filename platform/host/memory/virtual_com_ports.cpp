/*
 * Open binds a VirtualComPort to the entry of an added port that is not open. The port logs its
 * operations with the current tick and passes line settings, modem lines and written bytes to the
 * attached model. It reads by pulling bytes from the model, holding one aside when WaitForInput
 * finds it. Waiting advances the shared clock one millisecond per try. The log lives in the
 * owner's map, so it outlives the port.
 */
#include "platform/host/memory/virtual_com_ports.h"

#include "cpl/host/com_definition.h"

namespace platform::memory {
namespace host = rdprobe::host;

namespace {

// Parity becomes a letter picked by the enum's numeric value, so the table relies on host::Parity
// counting from zero in this letter order. Any stop-bit value other than One or OneAndHalf becomes
// Two.
sim::detect::LineParams ToLineParams(const host::LineSettings& s) {
    sim::detect::LineParams line;
    line.baudRate = s.baudRate;
    line.dataBits = s.byteSize;
    static constexpr char kParity[] = {'n', 'o', 'e', 'm', 's'};
    line.parity = kParity[static_cast<int>(s.parity)];
    line.stopBits = s.stopBits == host::StopBits::One          ? sim::detect::StopBits::One
                    : s.stopBits == host::StopBits::OneAndHalf ? sim::detect::StopBits::OneAndHalf
                                                               : sim::detect::StopBits::Two;
    return line;
}

}  // namespace

class VirtualComPort : public host::ComPort {
  public:
    VirtualComPort(VirtualComPorts& owner, int number)
        : owner_(owner), entry_(owner.ports_.at(number)) {
        entry_.open = true;
        ++entry_.log.opens;
        Note(PortOperation::Open, 0);
    }

    ~VirtualComPort() override {
        Note(PortOperation::Close, 0);
        entry_.open = false;
    }

    bool SetupQueues(std::uint32_t inputSize, std::uint32_t outputSize) override {
        Note(PortOperation::SetupQueues, inputSize);
        entry_.log.inputQueue = inputSize;
        entry_.log.outputQueue = outputSize;
        return true;
    }

    bool SetTimeouts(const host::CommTimeouts& timeouts) override {
        Note(PortOperation::SetTimeouts, 0);
        entry_.log.timeouts = timeouts;
        return true;
    }

    bool GetState(host::LineSettings& settings) override {
        Note(PortOperation::GetState, 0);
        settings = entry_.log.settings;
        return true;
    }

    bool SetState(const host::LineSettings& settings) override {
        Note(PortOperation::SetState, settings.baudRate);
        entry_.log.settings = settings;
        if (entry_.device != nullptr) entry_.device->SetLine(ToLineParams(settings));
        // SetLine runs first, so the model sees the new line parameters before the modem-line
        // change.
        SetLines(settings.dtrControl != host::LineControl::Disable,
                 settings.rtsControl != host::LineControl::Disable);
        return true;
    }

    bool EscapeFunction(host::Escape function) override {
        Note(PortOperation::Escape, static_cast<std::uint32_t>(function));
        // Starting from the logged levels means only the named line changes, while the model is
        // still told both.
        bool dtr = entry_.log.dtr;
        bool rts = entry_.log.rts;
        switch (function) {
            case host::Escape::SetDtr:
                dtr = true;
                break;
            case host::Escape::ClearDtr:
                dtr = false;
                break;
            case host::Escape::SetRts:
                rts = true;
                break;
            case host::Escape::ClearRts:
                rts = false;
                break;
        }
        SetLines(dtr, rts);
        return true;
    }

    bool Purge(std::uint8_t flags) override {
        Note(PortOperation::Purge, flags);
        // Only a receive purge acts. It drops the held byte and drains the model until it sends
        // nothing more at this tick. A transmit purge is only logged.
        if ((flags & host::kPurgeRxClear) != 0) {
            pending_.reset();
            std::uint8_t discarded = 0;
            while (Pull(discarded)) {
            }
        }
        return true;
    }

    bool ClearErrors(std::uint32_t& errors) override {
        Note(PortOperation::ClearErrors, 0);
        errors = 0;
        return true;
    }

    bool ReadByte(std::uint8_t& byte) override {
        if (Take(byte)) return true;
        const host::CommTimeouts& t = entry_.log.timeouts;
        const bool immediate = t.readInterval == host::kMaxTimeout && t.readTotalMultiplier == 0 &&
                               t.readTotalConstant == 0;
        if (immediate) return false;
        // The interval is not used for waiting. The wait is the multiplier plus the constant, one
        // tick per try; for example, 10 and 100 allow 110 ticks. A limit of zero gives up after
        // the first try.
        const std::uint32_t limit = t.readTotalMultiplier + t.readTotalConstant;
        for (std::uint32_t waited = 0; waited < limit; ++waited) {
            owner_.clock_.Advance(1);
            if (Take(byte)) return true;
        }
        return false;
    }

    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        Note(PortOperation::Write, static_cast<std::uint32_t>(bytes.size()));
        entry_.log.written.insert(entry_.log.written.end(), bytes.begin(), bytes.end());
        if (entry_.device != nullptr) {
            // All bytes of one write reach the model stamped with the same tick, since writing
            // never advances the clock.
            for (std::uint8_t b : bytes) entry_.device->Receive(b, Now());
        }
        return bytes.size();
    }

    void WaitForInput(std::uint32_t ms) override {
        for (std::uint32_t waited = 0; waited < ms; ++waited) {
            // A held byte, or one the model hands over, ends the wait without advancing the clock,
            // and it stays in pending_ for the next read. Otherwise pending_ is cleared and the
            // clock moves on, so the wait lasts at most ms ticks.
            if (pending_ || Pull(pending_.emplace())) return;
            pending_.reset();
            owner_.clock_.Advance(1);
        }
    }

  private:
    std::uint32_t Now() { return owner_.clock_.TickCount(); }

    void Note(PortOperation operation, std::uint32_t value) {
        entry_.log.events.push_back(PortEvent{Now(), operation, value});
    }

    void SetLines(bool dtr, bool rts) {
        entry_.log.dtr = dtr;
        entry_.log.rts = rts;
        if (entry_.device != nullptr) entry_.device->SetModemLines(dtr, rts, Now());
    }

    bool Pull(std::uint8_t& byte) {
        return entry_.device != nullptr && entry_.device->Transmit(byte, Now());
    }

    bool Take(std::uint8_t& byte) {
        if (pending_) {
            byte = *pending_;
            pending_.reset();
            return true;
        }
        return Pull(byte);
    }

    VirtualComPorts& owner_;
    VirtualComPorts::PortEntry& entry_;
    std::optional<std::uint8_t> pending_;  // a byte seen while waiting, not yet read
};

std::unique_ptr<host::ComPort> VirtualComPorts::Open(std::string_view name) {
    const int number = host::ComPortNumber(name);
    const auto port = ports_.find(number);
    if (port == ports_.end() || port->second.open) return nullptr;
    return std::make_unique<VirtualComPort>(*this, number);
}

void VirtualComPorts::Add(int number, sim::detect::ByteStreamDevice* device) {
    // Adding a port again replaces its device but keeps its log and open flag.
    ports_[number].device = device;
}

}  // namespace platform::memory
