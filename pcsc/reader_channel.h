// One reader of the handler (a pcscd Lun): a ReaderSession on the port its DEVICENAME names,
// the simulated reader's control FIFO when asked for, and the requests the IFDH entry points
// make, each turned into an Outcome. Free of pcsc-lite's and the kernel's headers, so both
// sides can include it.
//
// Threads: every member may be called from any thread, several at once (pcscd's event thread
// waits in WaitForCardEvent while a client transmits). Shutdown ends a wait, waits for the
// calls in progress and tears the reader down; calls after it find the reader gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "pcsc/device_name.h"
#include "pcsc/outcome.h"

class ReaderSession;
class SimControl;
namespace nt::hosted {
class PendingRequest;
}

class ReaderChannel {
  public:
    enum class PowerAction { Down, ColdReset, WarmReset };
    enum class Protocol { T0, T1, Raw };

    // Brings the reader up with the driver module at driverPath; null with *error on failure.
    static std::unique_ptr<ReaderChannel> Open(const DeviceName& name,
                                               const std::string& driverPath, std::string* error);
    ~ReaderChannel();
    ReaderChannel(const ReaderChannel&) = delete;
    ReaderChannel& operator=(const ReaderChannel&) = delete;

    // Powers the card down, or resets it and gives its ATR (a warm reset of an unpowered card
    // is a cold one).
    Outcome Power(PowerAction action, std::vector<std::uint8_t>* atr);
    // Selects the protocol; the driver negotiates the parameters from the ATR.
    Outcome SelectProtocol(Protocol protocol);
    // Sends a command APDU and writes at most *answerLength bytes of the answer (data and
    // status words), setting *answerLength to what was written (0 on failure). A card reset
    // but without a protocol yet gets the one asked for first.
    Outcome Transmit(Protocol protocol, const std::uint8_t* command, std::size_t commandLength,
                     std::uint8_t* answer, std::size_t* answerLength);
    // Reads one of the driver's attributes (SCARD_ATTR_* value) into at most *length bytes.
    Outcome Attribute(std::uint32_t tag, std::uint8_t* value, std::size_t* length);
    // Writes an attribute; the driver keeps none writable (NotSupported).
    Outcome SetAttribute(std::uint32_t tag, const std::uint8_t* value, std::size_t length);
    // Sends a vendor request (function number of the smart-card control code, 2048 and up)
    // and writes at most `room` bytes of its answer.
    Outcome Vendor(std::uint32_t function, const std::uint8_t* input, std::size_t inputLength,
                   std::uint8_t* output, std::size_t room, std::size_t* returned);
    // Whether a card is in the reader; remembered as what pcscd last learnt.
    Outcome Presence(bool* present);
    // Returns Ok when the card's presence differs from what Presence last reported, after
    // timeoutMs (negative: no limit) or once stopped; ReaderGone when the reader goes.
    Outcome WaitForCardEvent(int timeoutMs);
    // Ends the current and every later WaitForCardEvent at once.
    void StopWaiting();
    // Stops everything (see above); the destructor does it too.
    void Shutdown();

    bool EventPresence() const { return eventPresence_; }
    // How many readers the driver serves at once.
    static int ReaderLimit();

  private:
    ReaderChannel() = default;
    // Judges a failed request: the reader's loss and the card's absence come first.
    Outcome Judge(int status);
    Outcome CardState(std::uint32_t* state);
    Outcome CardPresent(bool* present);
    Outcome AwaitChange(bool present, long timeLeftMs, bool* changed);
    Outcome SelectProtocolLocked(Protocol protocol);

    std::shared_mutex use_;                   // shared by calls, unique for Shutdown
    std::unique_ptr<ReaderSession> session_;  // under use_
    std::unique_ptr<SimControl> control_;     // under use_
    bool eventPresence_ = true;

    std::mutex stateLock_;
    bool stopping_ = false;                          // StopWaiting called
    bool shutDown_ = false;                          // Shutdown began
    bool reportedPresent_ = false;                   // what Presence last answered
    nt::hosted::PendingRequest* pending_ = nullptr;  // the wait in progress
};
