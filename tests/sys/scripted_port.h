// A port driver for the reader driver's tests that answers from a script and writes down
// every request in order, so a test can check the exact traffic on the wire: line settings,
// RTS changes, command bytes, reads.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "nt/wdm.h"
#include "serial/ntddser.h"

class ScriptedPort {
public:
    // Loads the driver and creates the port device (a physical device). Kernel must run.
    ScriptedPort();
    ~ScriptedPort();

    PDEVICE_OBJECT PhysicalDevice() const { return device_; }

    // Queues the answer of the next read: the bytes (at most the count asked; the rest stay
    // for the following read) and the status, STATUS_TIMEOUT when fewer than asked arrive.
    void QueueRead(const std::vector<UCHAR>& bytes);
    // Like the reader in card mode, the port sends every byte written back before anything
    // queued with QueueRead.
    void EchoWrites(bool echo);
    // Runs in the port's device-control dispatch, before the request is answered, with its code.
    void SetControlHook(std::function<void(ULONG code)> hook);
    // Runs in the port's read dispatch, before the read is answered, with the count asked.
    void SetReadHook(std::function<void(ULONG length)> hook);
    // Sets the modem status the port reports (SERIAL_DSR_STATE, SERIAL_CTS_STATE); a pending
    // wait for a change of a line in the wait mask completes, at DISPATCH_LEVEL, on the
    // caller's thread. The port starts with DSR and CTS set: reader there, card in.
    void SetModemStatus(ULONG status);
    // Every request with this control code fails with the status.
    void FailCode(ULONG code, NTSTATUS status);

    // The traffic so far, one entry per request, e.g. "CLR_RTS", "WRITE 4f", "READ 33",
    // "BAUD 9600", "LINE 2 2 8", "TIMEOUTS 0 0 50", "PURGE 12", "WAIT_MASK 24", "MODEM",
    // "WAIT".
    std::vector<std::string> Trace();
    void ClearTrace();

private:
    PDEVICE_OBJECT device_ = nullptr;
};
