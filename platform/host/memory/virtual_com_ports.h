// COM ports in memory, each optionally wired to a device model from sim/ (the model is not
// owned and must outlive the port). A port exists once it is added; a second open of a port
// that is open fails, as with exclusive access on the platform.
//
// The port keeps the platform's meaning of its operations on the model's side: SetState
// passes the line settings and drives DTR and RTS as the controls say (enabled and handshake
// lines are raised), EscapeFunction moves them, a receive purge throws away what the model had
// sent by then, writes reach the model at once. Reads return at once when the time-outs ask
// for that; with a total read time-out they wait for it on the clock. Time is the shared
// ManualClock: waiting for input advances it a millisecond at a time until the model sends.
//
// Every operation but reads is logged with its tick, so tests can check order and timing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cpl/host/com_ports.h"
#include "platform/host/memory/manual_clock.h"
#include "sim/detect/byte_stream_device.h"

namespace platform::memory {

enum class PortOperation : std::uint8_t {
    Open,
    SetupQueues,
    SetTimeouts,
    GetState,
    SetState,
    Escape,
    Purge,
    ClearErrors,
    Write,
    Close
};

struct PortEvent {
    std::uint32_t tick;
    PortOperation operation;
    std::uint32_t value;  // Escape: the Escape value; Purge: the flags; Write: the byte count
};

// What happened on one port; kept after the port is closed.
struct PortLog {
    std::vector<PortEvent> events;
    std::vector<std::uint8_t> written;
    rdprobe::host::LineSettings settings;
    rdprobe::host::CommTimeouts timeouts;
    std::uint32_t inputQueue = 0;
    std::uint32_t outputQueue = 0;
    bool dtr = false;
    bool rts = false;
    int opens = 0;
};

class VirtualComPorts : public rdprobe::host::ComPorts {
  public:
    explicit VirtualComPorts(ManualClock& clock) : clock_(clock) {}

    std::unique_ptr<rdprobe::host::ComPort> Open(std::string_view name) override;

    // Makes COM<number> exist, wired to `device` (null: a port with nothing attached).
    void Add(int number, sim::detect::ByteStreamDevice* device = nullptr);
    // The log of COM<number>; it exists once the port was added.
    const PortLog& Log(int number) const { return ports_.at(number).log; }
    bool IsOpen(int number) const { return ports_.at(number).open; }

  private:
    friend class VirtualComPort;
    struct PortEntry {
        sim::detect::ByteStreamDevice* device = nullptr;
        bool open = false;
        PortLog log;
    };

    ManualClock& clock_;
    std::map<int, PortEntry> ports_;
};

}  // namespace platform::memory
