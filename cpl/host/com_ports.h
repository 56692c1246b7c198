// Serial (COM) ports as the platform's communications functions present them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace rdprobe::host {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };
// How a control line is driven: held low, held high, or raised by the port while its input
// queue has room (handshake).
enum class LineControl : std::uint8_t { Disable, Enable, Handshake };

// The part of the port's device control block that the utility uses.
struct LineSettings {
    std::uint32_t baudRate = 9600;
    std::uint8_t byteSize = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    LineControl dtrControl = LineControl::Enable;
    LineControl rtsControl = LineControl::Enable;
    bool outxCtsFlow = false;
    bool outxDsrFlow = false;
    bool outX = false;  // XON/XOFF on output
    bool inX = false;   // XON/XOFF on input
    bool abortOnError = false;
};

inline constexpr std::uint32_t kMaxTimeout = 0xFFFFFFFFu;

// Read and write time-outs in milliseconds, with the platform's meaning. An interval of
// kMaxTimeout with both read totals 0 makes a read return at once with what has arrived.
struct CommTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

enum class Escape : std::uint8_t { SetDtr, ClearDtr, SetRts, ClearRts };

enum PurgeFlags : std::uint8_t { kPurgeTxClear = 1, kPurgeRxClear = 2 };

// One open port, held exclusively. Closing is releasing the object.
class ComPort {
  public:
    virtual ~ComPort() = default;

    virtual bool SetupQueues(std::uint32_t inputSize, std::uint32_t outputSize) = 0;
    virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;
    virtual bool GetState(LineSettings& settings) = 0;
    virtual bool SetState(const LineSettings& settings) = 0;
    virtual bool EscapeFunction(Escape function) = 0;
    virtual bool Purge(std::uint8_t flags) = 0;  // PurgeFlags combined
    // Clears the port's error state; `errors` receives the error word it had.
    virtual bool ClearErrors(std::uint32_t& errors) = 0;

    // Reads up to one byte under the time-outs set; returns whether a byte arrived.
    virtual bool ReadByte(std::uint8_t& byte) = 0;
    // Writes the bytes under the write time-outs; returns how many went out.
    virtual std::size_t Write(std::span<const std::uint8_t> bytes) = 0;

    // Blocks until input is waiting or about `ms` milliseconds have passed, whichever comes
    // first. Lets a caller that polls with immediate reads give up the processor in between;
    // it may return early, so callers keep their own account of time.
    virtual void WaitForInput(std::uint32_t ms) = 0;
};

class ComPorts {
  public:
    virtual ~ComPorts() = default;

    // Opens the port named like "COM3" for reading and writing, with no sharing: null when the
    // port does not exist or is already open.
    virtual std::unique_ptr<ComPort> Open(std::string_view name) = 0;
};

}  // namespace rdprobe::host
