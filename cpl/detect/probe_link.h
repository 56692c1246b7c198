// The serial probe link: the utility's own conversation with a reader on a COM port during a
// detection. It opens a port, tests for a reader that answers when its control lines are
// raised (the power-on test), and reads a reader's device code through ASCII-hexadecimal
// frames (the identify command).
//
// Everything runs on the caller's thread and blocks it. Time is the host's tick counter; the
// limits below are measured on it, and while a wait runs the thread sleeps or blocks on the
// port in short slices instead of spinning. Nothing reports an error other than through
// `length` and the returned device code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "cpl/host/clock.h"
#include "cpl/host/com_ports.h"

namespace rdprobe {

inline constexpr std::size_t kProbeBufferSize = 600;
inline constexpr std::uint32_t kProbeQueueSize = 600;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::int32_t kMaxFramePayload = 253;
inline constexpr std::uint32_t kWriteTimeoutMs = 1000;
inline constexpr std::uint32_t kPowerOnAnswerLimitMs = 500;  // reached at this many ms
inline constexpr std::uint32_t kAnswerLimitMs = 1500;        // passed beyond this many ms
// Longest single block while polling, so the tick counter is looked at regularly.
inline constexpr std::uint32_t kPollSliceMs = 10;
// Answers "busy" (status 0xF7) after which the identify command is no longer repeated.
inline constexpr int kMaxBusyRepeats = 5;

// The identify command's payload and the answers it accepts.
inline constexpr std::array<std::uint8_t, 4> kIdentifyPayload = {0x6E, 0x01, 0x00, 0x00};
inline constexpr std::uint8_t kAfterIdentifyCommand = 0x4D;
inline constexpr std::uint8_t kStatusBusy = 0xF7;

// State of one open port during probing. One instance serves a whole detection run, port after
// port; it owns the open port.
struct ProbeLink {
    std::unique_ptr<host::ComPort> handle;
    // Used in place: the payload to send, then the encoded frame, then the raw answer, then
    // the answer's decoded payload.
    std::array<std::uint8_t, kProbeBufferSize> buffer{};
    // Valid bytes in `buffer` for its current use; 0 after a failed or empty answer.
    std::int32_t length = 0;
    // Node address of the reader; frames carry the low 8 bits of node x 8 in their header.
    std::int32_t node = 0;
};

// Opens "COM<port>" exclusively with 600-byte queues, immediate reads and a 1 s write limit.
// False when the port cannot be opened (the link then holds no port).
bool OpenProbePort(ProbeLink& link, host::ComPorts& ports, int port);

// Closes the link's port, if any.
void CloseProbePort(ProbeLink& link);

// Returns once at least `ms` milliseconds have passed on the tick counter (wrap-safe).
void WaitMilliseconds(host::Clock& clock, std::uint32_t ms);

// True when a reader of the power-on kind answers on the open port: with the line at
// 9600,n,8,1, DTR and RTS are dropped and raised again, and the first byte to arrive within
// 500 ms is 0x3B or 0x03.
bool TestPowerOnAnswer(ProbeLink& link, host::Clock& clock, int port);

// Sets the line for the identification at `speed` baud: no parity, 8 data bits, 1 stop bit,
// DTR and RTS under handshake control, no abort on error; port errors are cleared first.
void ConfigureLine(ProbeLink& link, int port, std::uint32_t speed);

// Reads the raw answer into `buffer` up to and including its ETX, or until nothing has arrived
// for more than 1.5 s since the read began. An answer that fills the buffer without an ETX is
// not one this link speaks; the read then ends there and leaves `length` 0.
void ReadAnswer(ProbeLink& link, host::Clock& clock);

// Encodes the payload in `buffer`, sends it, reads the answer and decodes it.
void ExchangeFrame(ProbeLink& link, host::Clock& clock);

// Sends the lone resynchronisation byte (ETX) and reads and discards the answer.
void Resynchronise(ProbeLink& link, host::Clock& clock);

// Evaluates the decoded answer to the identify command in `buffer` and returns the device
// code: the answer's second payload byte as a signed 8-bit value, or 0 for no device.
// Accepted statuses are 0x00 (after which the after-identify command is sent), 0xFB, 0xA2 and
// 0xE2. Status 0xF7 has the identify command sent again, at most kMaxBusyRepeats times. An
// accepted answer without a device byte counts as no device.
int IdentifyDevice(ProbeLink& link, host::Clock& clock);

// The identification conversation with the reader at `node`, on the line as configured:
// resynchronisation, then the identify command. Returns the device code, 0 for none.
int QueryDeviceCode(ProbeLink& link, host::Clock& clock, int node);

}  // namespace rdprobe
