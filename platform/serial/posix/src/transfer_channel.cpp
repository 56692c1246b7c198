#include "transfer_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace serial::posix {
namespace {

void CancelTransfer(PDEVICE_OBJECT device, PIRP irp) {
    WakeTransfersFor(device, irp);
    IoReleaseCancelSpinLock(irp->CancelIrql);
}

}  // namespace

TransferChannel::TransferChannel() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    KeInitializeSpinLock(&lock_);
}

TransferChannel::~TransferChannel() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

void TransferChannel::Wake() {
    std::uint64_t one = 1;
    // The counter cannot overflow from these few wakes; a failed write leaves it readable.
    (void)!write(wakeFd_, &one, sizeof one);
}

void TransferChannel::Drain() {
    std::uint64_t count;
    (void)!read(wakeFd_, &count, sizeof count);
}

TransferResult TransferChannel::Run(PIRP irp,
                                    const std::function<TransferResult(int wakeFd)>& transfer) {
    std::lock_guard turn(turn_);
    // A wake meant for an earlier transfer must not end this one.
    Drain();
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    bool closed = closed_;
    if (!closed) current_ = irp;
    KeReleaseSpinLock(&lock_, irql);
    if (closed) return {STATUS_CANCELLED, 0};

    IoSetCancelRoutine(irp, CancelTransfer);
    TransferResult result{STATUS_CANCELLED, 0};
    if (!std::atomic_ref<BOOLEAN>(irp->Cancel).load()) result = transfer(wakeFd_);
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) {
        // The cancel routine has been called; it is done with us once it has let go of the
        // cancel lock.
        IoAcquireCancelSpinLock(&irql);
        IoReleaseCancelSpinLock(irql);
    }
    KeAcquireSpinLock(&lock_, &irql);
    current_ = nullptr;
    KeReleaseSpinLock(&lock_, irql);
    return result;
}

void TransferChannel::Abort() {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    if (current_ != nullptr) Wake();
    KeReleaseSpinLock(&lock_, irql);
}

void TransferChannel::Shutdown() {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    closed_ = true;
    Wake();
    KeReleaseSpinLock(&lock_, irql);
    // Wait for the running transfer to end.
    std::lock_guard turn(turn_);
}

void TransferChannel::Reopen() {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    closed_ = false;
    KeReleaseSpinLock(&lock_, irql);
}

void TransferChannel::WakeIfRunning(PIRP irp) {
    KeAcquireSpinLockAtDpcLevel(&lock_);
    if (current_ == irp) Wake();
    KeReleaseSpinLockFromDpcLevel(&lock_);
}

}  // namespace serial::posix
