// I/O client API: what a user-mode client (the smart-card resource manager, a tool, a test)
// does with a device: open it by interface name, send device-control requests synchronously or
// leave them pending, cancel them, clean up and close.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nt/io.h"

namespace nt::hosted {

class PendingRequest;

// An open handle. Created by Open; Close sends cleanup and close. Destroying an open handle
// closes it.
class ClientHandle {
public:
    // Opens the device named by an interface's symbolic link (the create request goes to the
    // top of the physical device's stack). An exclusive physical device admits one open.
    static NTSTATUS Open(const std::u16string& symbolicLink, std::unique_ptr<ClientHandle>* handle);
    // Opens a device object directly (for port drivers and tests).
    static NTSTATUS OpenDevice(PDEVICE_OBJECT device, std::unique_ptr<ClientHandle>* handle);

    ~ClientHandle();
    ClientHandle(const ClientHandle&) = delete;
    ClientHandle& operator=(const ClientHandle&) = delete;

    // Sends a METHOD_BUFFERED (or other) device-control request and waits for it.
    NTSTATUS DeviceControl(ULONG code, const void* input, ULONG inputLength, void* output,
                           ULONG outputLength, ULONG* bytesReturned);
    // Sends a device-control request from a thread of its own, as a client with several
    // threads would, so that a dispatch routine that blocks does not block the caller. The
    // output buffer must outlive the request.
    std::unique_ptr<PendingRequest> DeviceControlAsync(ULONG code, const void* input,
                                                       ULONG inputLength, void* output,
                                                       ULONG outputLength);
    NTSTATUS Read(void* buffer, ULONG length, ULONG* bytesRead);
    NTSTATUS Write(const void* buffer, ULONG length, ULONG* bytesWritten);

    // Sends the cleanup request (the client's last handle is going away).
    NTSTATUS Cleanup();
    // Sends cleanup (unless already sent) and close.
    NTSTATUS Close();
    bool IsOpen() const { return open_; }

private:
    ClientHandle(PDEVICE_OBJECT namedDevice, PDEVICE_OBJECT target);
    std::unique_ptr<PendingRequest> SendDeviceControl(ULONG code, const void* input,
                                                      ULONG inputLength, void* output,
                                                      ULONG outputLength, bool ownThread);
    NTSTATUS SendFileRequest(UCHAR majorFunction);
    NTSTATUS Transfer(UCHAR majorFunction, void* buffer, ULONG length, ULONG* transferred);
    PIRP BuildRequest(UCHAR majorFunction);

    PDEVICE_OBJECT namedDevice_;
    PDEVICE_OBJECT target_;
    FILE_OBJECT fileObject_{};
    bool open_ = false;
    bool cleanedUp_ = false;

    friend class PendingRequest;
};

// A request left with a driver. Wait for it, or cancel it; destroying it waits for completion.
class PendingRequest {
public:
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // True once the request has completed; waits at most timeoutMs (negative: no limit).
    bool Wait(long timeoutMs = -1);
    bool Done() const;
    // Asks the driver to cancel the request (IoCancelIrp); TRUE if a cancel routine ran.
    bool Cancel();
    NTSTATUS Status() const;
    ULONG_PTR Information() const;
    // Status the dispatch routine returned; waits until it has returned.
    NTSTATUS DispatchStatus() const;

    struct State;  // shared with the kernel until the request is finished

private:
    friend class ClientHandle;
    explicit PendingRequest(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace nt::hosted
