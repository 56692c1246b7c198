/*
 * Drives the serial conversation of a probe over a ProbeLink: opening the port, line setup, the
 * power-on test and the frame exchange behind the identify command. Every wait takes elapsed time
 * as an unsigned difference from a start tick and blocks for at most kPollSliceMs at a time.
 * QueryDeviceCode resynchronises, sends the identify command through ExchangeFrame and leaves
 * IdentifyDevice to read the status, repeating the command on busy answers.
 */
#include "cpl/detect/probe_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cpl/detect/frame_codec.h"
#include "cpl/host/com_definition.h"

namespace rdprobe {
namespace {

void SetLineDefinition(host::ComPort& port, int portNumber, host::LineSettings& settings) {
    char definition[32];
    std::snprintf(definition, sizeof definition, "COM%d:9600,n,8,1", portNumber);
    // The port's current state is read first and the 9600,n,8,1 definition is applied over it;
    // ConfigureLine then overrides the baud rate.
    port.GetState(settings);
    host::BuildCommDcb(definition, settings);
}

void PutPayload(ProbeLink& link, const std::uint8_t* payload, std::size_t size) {
    std::memcpy(link.buffer.data(), payload, size);
    link.length = static_cast<std::int32_t>(size);
}

void PutIdentifyCommand(ProbeLink& link) {
    PutPayload(link, kIdentifyPayload.data(), kIdentifyPayload.size());
}

// Blocks on the port until input may be waiting, for at most the time left of `limitMs` after
// `elapsed`, and at most one poll slice.
void WaitForInputUntil(host::ComPort& port, std::uint32_t elapsed, std::uint32_t limitMs) {
    // With 495 of 500 ms gone, the wait is min(5, 10) = 5 ms.
    const std::uint32_t remaining = limitMs > elapsed ? limitMs - elapsed : 1;
    port.WaitForInput(std::min(remaining, kPollSliceMs));
}

bool IsAcceptedStatus(std::uint8_t status) {
    return status == 0x00 || status == 0xFB || status == 0xA2 || status == 0xE2;
}

}  // namespace

bool OpenProbePort(ProbeLink& link, host::ComPorts& ports, int port) {
    // Any port still open from an earlier port is closed first, so one link serves the whole run.
    CloseProbePort(link);
    char name[24];
    std::snprintf(name, sizeof name, "COM%d", port);
    link.handle = ports.Open(name);
    if (!link.handle) return false;
    link.handle->SetupQueues(kProbeQueueSize, kProbeQueueSize);
    host::CommTimeouts timeouts;
    timeouts.readInterval = host::kMaxTimeout;
    timeouts.writeTotalConstant = kWriteTimeoutMs;
    link.handle->SetTimeouts(timeouts);
    return true;
}

void CloseProbePort(ProbeLink& link) {
    link.handle.reset();
}

void WaitMilliseconds(host::Clock& clock, std::uint32_t ms) {
    const std::uint32_t start = clock.TickCount();
    while (true) {
        const std::uint32_t elapsed = clock.TickCount() - start;
        if (elapsed >= ms) return;
        // The sleep is repeated with the time still missing until the tick counter shows the full
        // wait.
        clock.Sleep(ms - elapsed);
    }
}

bool TestPowerOnAnswer(ProbeLink& link, host::Clock& clock, int port) {
    if (!link.handle) return false;
    host::ComPort& com = *link.handle;
    host::LineSettings settings;
    SetLineDefinition(com, port, settings);
    com.SetState(settings);

    com.EscapeFunction(host::Escape::ClearDtr);
    WaitMilliseconds(clock, 10);
    com.EscapeFunction(host::Escape::ClearRts);
    WaitMilliseconds(clock, 40);
    // Both queues are purged while the lines are down, so stale bytes are not taken for the
    // reader's answer.
    com.Purge(host::kPurgeTxClear);
    com.Purge(host::kPurgeRxClear);
    com.EscapeFunction(host::Escape::SetDtr);
    WaitMilliseconds(clock, 60);
    com.EscapeFunction(host::Escape::SetRts);

    const std::uint32_t start = clock.TickCount();
    while (true) {
        std::uint8_t byte = 0;
        // Only the first byte decides; any other first byte fails at once, without waiting longer.
        if (com.ReadByte(byte)) return byte == 0x3B || byte == 0x03;
        const std::uint32_t elapsed = clock.TickCount() - start;
        if (elapsed >= kPowerOnAnswerLimitMs) return false;
        WaitForInputUntil(com, elapsed, kPowerOnAnswerLimitMs);
    }
}

void ConfigureLine(ProbeLink& link, int port, std::uint32_t speed) {
    if (!link.handle) return;
    host::ComPort& com = *link.handle;
    host::LineSettings settings;
    SetLineDefinition(com, port, settings);
    // These settings override the 9600 definition for the identification.
    settings.baudRate = speed;
    settings.dtrControl = host::LineControl::Handshake;
    settings.rtsControl = host::LineControl::Handshake;
    settings.abortOnError = false;
    std::uint32_t errors = 0;
    com.ClearErrors(errors);
    com.SetState(settings);
}

void ReadAnswer(ProbeLink& link, host::Clock& clock) {
    link.length = 0;
    if (!link.handle) return;
    host::ComPort& com = *link.handle;
    const std::uint32_t start = clock.TickCount();
    while (true) {
        std::uint8_t byte = 0;
        if (com.ReadByte(byte)) {
            link.buffer[static_cast<std::size_t>(link.length++)] = byte;
            if (byte == kEtx) return;
            // A reset at the full buffer keeps the index above always below 600.
            if (link.length == static_cast<std::int32_t>(kProbeBufferSize)) {
                link.length = 0;
                return;
            }
            continue;
        }
        const std::uint32_t elapsed = clock.TickCount() - start;
        // The limit must be passed, not just reached, so the wait is given 1501 ms and always at
        // least 1 ms remains.
        if (elapsed > kAnswerLimitMs) return;
        WaitForInputUntil(com, elapsed, kAnswerLimitMs + 1);
    }
}

void ExchangeFrame(ProbeLink& link, host::Clock& clock) {
    EncodeFrame(link);
    // The frame is sent only when it was encoded and a port is open; the answer is read either
    // way, and ReadAnswer starts from length 0.
    if (link.handle && link.length > 0) {
        link.handle->Write(std::span<const std::uint8_t>(link.buffer.data(),
                                                         static_cast<std::size_t>(link.length)));
    }
    ReadAnswer(link, clock);
    if (link.length != 0) DecodeFrame(link);
}

void Resynchronise(ProbeLink& link, host::Clock& clock) {
    if (link.handle) {
        const std::uint8_t etx = kEtx;
        // The answer is not kept: the next command overwrites the buffer.
        link.handle->Write(std::span<const std::uint8_t>(&etx, 1));
    }
    ReadAnswer(link, clock);
}

int IdentifyDevice(ProbeLink& link, host::Clock& clock) {
    for (int busyAnswers = 0;; ++busyAnswers) {
        // A void or empty answer at any stage means no device.
        if (link.length <= 0) return 0;
        const std::uint8_t status = link.buffer[0];
        if (status == kStatusBusy) {
            // The first answer plus up to 5 repeats: a sixth busy answer gives 0.
            if (busyAnswers == kMaxBusyRepeats) return 0;
            PutIdentifyCommand(link);
            ExchangeFrame(link, clock);
            continue;
        }
        if (!IsAcceptedStatus(status) || link.length < 2) return 0;
        // Read as signed, 0xFF gives -1, a nonzero code that counts as a device.
        const int code = static_cast<std::int8_t>(link.buffer[1]);
        if (status == 0x00) {
            // The code is taken before this exchange, and the answer to the after-identify command
            // is ignored.
            PutPayload(link, &kAfterIdentifyCommand, 1);
            ExchangeFrame(link, clock);
        }
        return code;
    }
}

int QueryDeviceCode(ProbeLink& link, host::Clock& clock, int node) {
    link.node = node;
    Resynchronise(link, clock);
    PutIdentifyCommand(link);
    ExchangeFrame(link, clock);
    return IdentifyDevice(link, clock);
}

}  // namespace rdprobe
