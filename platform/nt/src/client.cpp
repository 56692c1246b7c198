// The I/O client: what a user-mode program's handle does in the I/O manager.
#include "nt/hosted/client.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <cstring>

#include "internal.h"
#include "nt/hosted/pnp.h"

using namespace nt::internal;

namespace nt::hosted {

// Shared by the caller's PendingRequest, the dispatch lambda and, through self, the kernel's
// finalizer. Each of them reads and writes it only under lock.
struct PendingRequest::State {
    std::recursive_mutex lock;  // recursive: a cancel routine may complete the request inline
    std::condition_variable_any done;
    PIRP irp = nullptr;         // while the request is with the drivers
    bool finished = false;
    bool dispatched = false;    // the dispatch routine has returned
    NTSTATUS dispatchStatus = STATUS_PENDING;
    std::thread dispatcher;
    IO_STATUS_BLOCK ioStatus{};
    std::shared_ptr<State> self;  // keeps the state alive until the kernel has finished
};

namespace {

void FinishClientRequest(PIRP irp, void* context) {
    auto* state = static_cast<PendingRequest::State*>(context);
    // keep is declared before the lock guard, so it is destroyed after the mutex is unlocked. If
    // it holds the last reference, the state and its mutex are then freed only once they are no
    // longer locked.
    std::shared_ptr<PendingRequest::State> keep;
    std::lock_guard lock(state->lock);
    state->ioStatus = irp->IoStatus;
    // Clearing irp here, under the same lock Cancel takes, stops Cancel from passing a request the
    // kernel has already finished.
    state->irp = nullptr;
    state->finished = true;
    // The dispatch thread still holds the state; only the kernel's reference ends here.
    keep = std::move(state->self);
    state->done.notify_all();
}

}  // namespace

// Requests are sent to target (the top of the stack), while the file object and the open count
// belong to the named device.
ClientHandle::ClientHandle(PDEVICE_OBJECT namedDevice, PDEVICE_OBJECT target)
    : namedDevice_(namedDevice), target_(target) {
    fileObject_.Type = IO_TYPE_FILE;
    fileObject_.Size = sizeof(FILE_OBJECT);
    fileObject_.DeviceObject = namedDevice;
}

ClientHandle::~ClientHandle() {
    if (open_) Close();
}

// The open count is taken under ObjectLock before the create is sent, so two concurrent opens of
// an exclusive device cannot both pass. For example, with DO_EXCLUSIVE and OpenCount 1, the call
// returns STATUS_ACCESS_DENIED. If the create fails, the count is given back, and handle is only
// filled on success.
NTSTATUS ClientHandle::OpenDevice(PDEVICE_OBJECT device, std::unique_ptr<ClientHandle>* handle) {
    handle->reset();
    PDEVICE_OBJECT target = TopOfStack(device);
    {
        std::lock_guard lock(ObjectLock());
        DEVOBJ_EXTENSION* ext = device->DeviceObjectExtension;
        if ((device->Flags & DO_EXCLUSIVE) != 0 && ext->OpenCount != 0) return STATUS_ACCESS_DENIED;
        ext->OpenCount++;
    }
    std::unique_ptr<ClientHandle> opened(new ClientHandle(device, target));
    NTSTATUS status = opened->SendFileRequest(IRP_MJ_CREATE);
    if (!NT_SUCCESS(status)) {
        std::lock_guard lock(ObjectLock());
        device->DeviceObjectExtension->OpenCount--;
        return status;
    }
    // open_ stays false until the create succeeds, so a handle that failed to open is never closed
    // by the destructor.
    opened->open_ = true;
    *handle = std::move(opened);
    return status;
}

NTSTATUS ClientHandle::Open(const std::u16string& symbolicLink,
                            std::unique_ptr<ClientHandle>* handle) {
    handle->reset();
    PDEVICE_OBJECT device = InterfaceDevice(symbolicLink);
    if (device == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    return OpenDevice(device, handle);
}

PIRP ClientHandle::BuildRequest(UCHAR majorFunction) {
    PIRP irp;
    {
        DriverScope scope(nullptr);
        // Sized from the top device's StackSize, so every device in the stack below it gets its
        // own stack location.
        irp = IoAllocateIrp(target_->StackSize, FALSE);
    }
    if (irp == nullptr) return nullptr;
    irp->Hosted->Threaded = true;
    // The next location becomes the current one for the top driver once IoCallDriver passes the
    // request down.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = majorFunction;
    next->FileObject = &fileObject_;
    return irp;
}

// Blocks until the kernel signals UserEvent. The result is taken from UserIosb, not from
// IoCallDriver's return value, so a request that went pending still reports its final status.
NTSTATUS ClientHandle::SendFileRequest(UCHAR majorFunction) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = BuildRequest(majorFunction);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    irp->UserEvent = &done;
    irp->UserIosb = &ioStatus;
    IoCallDriver(target_, irp);
    KeWaitForSingleObject(&done, Executive, UserMode, FALSE, nullptr);
    return ioStatus.Status;
}

std::unique_ptr<PendingRequest> ClientHandle::SendDeviceControl(ULONG code, const void* input,
                                                                ULONG inputLength, void* output,
                                                                ULONG outputLength,
                                                                bool ownThread) {
    auto state = std::make_shared<PendingRequest::State>();
    std::unique_ptr<PendingRequest> request(new PendingRequest(state));
    PIRP irp;
    {
        DriverScope scope(nullptr);
        irp = IoBuildDeviceIoControlRequest(code, target_, const_cast<void*>(input), inputLength,
                                            output, outputLength, FALSE, nullptr, nullptr);
    }
    // On allocation failure the request comes back already finished and dispatched, with
    // STATUS_INSUFFICIENT_RESOURCES. Wait, Status and DispatchStatus then return at once, just as
    // for a completed request.
    if (irp == nullptr) {
        state->finished = true;
        state->dispatched = true;
        state->dispatchStatus = STATUS_INSUFFICIENT_RESOURCES;
        state->ioStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
        return request;
    }
    IoGetNextIrpStackLocation(irp)->FileObject = &fileObject_;
    irp->Hosted->Finalizer = FinishClientRequest;
    irp->Hosted->FinalizerContext = state.get();
    state->irp = irp;
    // A reference to itself, so the state outlives a caller that drops its PendingRequest early;
    // FinishClientRequest releases it when the kernel finishes.
    state->self = state;
    PDEVICE_OBJECT target = target_;
    auto dispatch = [state, irp, target] {
        NTSTATUS status = IoCallDriver(target, irp);
        std::lock_guard lock(state->lock);
        state->dispatched = true;
        state->dispatchStatus = status;
        state->done.notify_all();
    };
    // With its own thread, the caller gets the request back while the dispatch routine may still
    // be running, so it can wait with a time-out or cancel. Otherwise dispatch runs inline before
    // returning.
    if (ownThread) {
        state->dispatcher = std::thread(dispatch);
    } else {
        dispatch();
    }
    return request;
}

std::unique_ptr<PendingRequest> ClientHandle::DeviceControlAsync(ULONG code, const void* input,
                                                                 ULONG inputLength, void* output,
                                                                 ULONG outputLength) {
    return SendDeviceControl(code, input, inputLength, output, outputLength, true);
}

NTSTATUS ClientHandle::DeviceControl(ULONG code, const void* input, ULONG inputLength,
                                     void* output, ULONG outputLength, ULONG* bytesReturned) {
    auto request = SendDeviceControl(code, input, inputLength, output, outputLength, false);
    request->Wait();
    // Information is truncated to ULONG for the caller's byte count.
    if (bytesReturned != nullptr) *bytesReturned = static_cast<ULONG>(request->Information());
    return request->Status();
}

// A buffered read or write through a system buffer of the I/O manager's, waited for.
NTSTATUS ClientHandle::Transfer(UCHAR majorFunction, void* buffer, ULONG length,
                                ULONG* transferred) {
    const bool read = majorFunction == IRP_MJ_READ;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = BuildRequest(majorFunction);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    irp->UserEvent = &done;
    irp->UserIosb = &ioStatus;
    auto* bytes = static_cast<UCHAR*>(buffer);
    // At least one byte, so SystemBuffer is never null even for a zero-length transfer. The vector
    // must outlive the request, which the wait below ensures.
    std::vector<UCHAR> system(length == 0 ? 1 : length);
    // For a read, the caller's buffer and length are recorded in UserBuffer and OutputLength, and
    // the driver works on the system buffer. For a write, the caller's bytes are copied into the
    // system buffer before the request is sent.
    if (read) {
        irp->UserBuffer = buffer;
        irp->Hosted->OutputLength = length;
        irp->Flags |= IRP_BUFFERED_IO | IRP_INPUT_OPERATION;
        IoGetNextIrpStackLocation(irp)->Parameters.Read.Length = length;
    } else {
        std::copy(bytes, bytes + length, system.begin());
        irp->Flags |= IRP_BUFFERED_IO;
        IoGetNextIrpStackLocation(irp)->Parameters.Write.Length = length;
    }
    irp->AssociatedIrp.SystemBuffer = system.data();
    IoCallDriver(target_, irp);
    KeWaitForSingleObject(&done, Executive, UserMode, FALSE, nullptr);
    if (transferred != nullptr) *transferred = static_cast<ULONG>(ioStatus.Information);
    return ioStatus.Status;
}

NTSTATUS ClientHandle::Read(void* buffer, ULONG length, ULONG* bytesRead) {
    return Transfer(IRP_MJ_READ, buffer, length, bytesRead);
}

NTSTATUS ClientHandle::Write(const void* buffer, ULONG length, ULONG* bytesWritten) {
    return Transfer(IRP_MJ_WRITE, const_cast<void*>(buffer), length, bytesWritten);
}

// Cleanup is sent at most once per open handle; a second call, or a call on a closed handle,
// returns STATUS_INVALID_DEVICE_REQUEST.
NTSTATUS ClientHandle::Cleanup() {
    if (!open_ || cleanedUp_) return STATUS_INVALID_DEVICE_REQUEST;
    cleanedUp_ = true;
    return SendFileRequest(IRP_MJ_CLEANUP);
}

// Sends cleanup first if the caller has not, then close, whose status is the one returned. The
// open count of the named device is then given back, matching the increment in OpenDevice.
NTSTATUS ClientHandle::Close() {
    if (!open_) return STATUS_INVALID_DEVICE_REQUEST;
    if (!cleanedUp_) Cleanup();
    NTSTATUS status = SendFileRequest(IRP_MJ_CLOSE);
    open_ = false;
    std::lock_guard lock(ObjectLock());
    namedDevice_->DeviceObjectExtension->OpenCount--;
    return status;
}

PendingRequest::PendingRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Destruction blocks until the kernel has finished the request, then joins any dispatch thread, so
// no thread is left running on the state.
PendingRequest::~PendingRequest() {
    Wait();
    if (state_->dispatcher.joinable()) state_->dispatcher.join();
}

// Waits only for the dispatch routine to return (often STATUS_PENDING), not for the request to
// finish.
NTSTATUS PendingRequest::DispatchStatus() const {
    std::unique_lock lock(state_->lock);
    state_->done.wait(lock, [&] { return state_->dispatched; });
    return state_->dispatchStatus;
}

// A negative time-out waits for as long as it takes. Otherwise false means the time ran out first;
// Wait(0) just polls.
bool PendingRequest::Wait(long timeoutMs) {
    std::unique_lock lock(state_->lock);
    if (timeoutMs < 0) {
        state_->done.wait(lock, [&] { return state_->finished; });
        return true;
    }
    return state_->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return state_->finished; });
}

bool PendingRequest::Done() const {
    std::lock_guard lock(state_->lock);
    return state_->finished;
}

// Returns false once the request has finished or was never sent. The state lock is held across
// IoCancelIrp, so the finalizer cannot clear irp in between.
bool PendingRequest::Cancel() {
    std::lock_guard lock(state_->lock);
    if (state_->irp == nullptr) return false;
    return IoCancelIrp(state_->irp) != FALSE;
}

NTSTATUS PendingRequest::Status() const {
    std::lock_guard lock(state_->lock);
    return state_->ioStatus.Status;
}

ULONG_PTR PendingRequest::Information() const {
    std::lock_guard lock(state_->lock);
    return state_->ioStatus.Information;
}

}  // namespace nt::hosted
