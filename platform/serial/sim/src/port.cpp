// The port's life, opening and closing, the line's callbacks and request completion.
#include "port.h"

namespace serial::sim {

using oxl::sim::Side;

Port::Port(PDEVICE_OBJECT device, std::shared_ptr<oxl::sim::Line> line)
    : device_(device), line_(std::move(line)) {
    KeInitializeSpinLock(&lock_);
    // Set before the line is attached, so Of and CancelRoutine can find the port; the destructor
    // clears it last.
    static_cast<PortExtension*>(device->DeviceExtension)->port = this;
    ConfigureLine();
    // The line's modem lines at attach time become the first modemStatus_, the baseline for later
    // changes.
    OnModemLines(line_->Attach(Side::Port, this));
}

Port::~Port() {
    line_->Detach(Side::Port);
    // The port is taken off the line first, then whatever is still pending is cancelled.
    Completions done;
    {
        Lock lock(*this);
        FlushLocked(done);
    }
    Finish(done, std::nullopt, false);
    static_cast<PortExtension*>(device_->DeviceExtension)->port = nullptr;
}

Port& Port::Of(PDEVICE_OBJECT device) {
    return *static_cast<PortExtension*>(device->DeviceExtension)->port;
}

// The timer is posted even when there is nothing to complete, carrying its token to OnTimer.
void Port::Finish(Completions& done, const std::optional<Timer>& timer, bool fromLine) {
    if (timer) {
        std::uint64_t token = timer->token;
        line_->Post(Side::Port, timer->due, [this, token] { OnTimer(token); });
    }
    if (done.empty()) return;
    KIRQL old = KeGetCurrentIrql();
    // Completions from the line's thread run at DISPATCH_LEVEL, as from an interrupt's deferred
    // routine; those from dispatch routines stay at the caller's level.
    if (fromLine) KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (const Completion& completion : done) {
        completion.irp->IoStatus.Status = completion.status;
        completion.irp->IoStatus.Information = completion.information;
        IoCompleteRequest(completion.irp, IO_NO_INCREMENT);
    }
    if (fromLine) KeLowerIrql(old);
    done.clear();
}

// True only when the caller has won the request over a cancel; false leaves it to CancelRoutine.
bool Port::TakeLocked(PIRP irp) { return IoSetCancelRoutine(irp, nullptr) != nullptr; }

bool Port::QueueLocked(PIRP irp, Completions& done) {
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, CancelRoutine);
    // Cancelled before the routine was in place: the canceller found none, so we finish it.
    // If the routine was taken meanwhile, it is running and will find the request queued.
    if (irp->Cancel && TakeLocked(irp)) {
        done.push_back({irp, STATUS_CANCELLED, 0});
        return false;
    }
    return true;
}

void Port::CancelRoutine(PDEVICE_OBJECT device, PIRP irp) {
    // The cancel lock is released before Cancel takes the port lock, so this path never holds
    // both.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Of(device).Cancel(irp);
}

void Port::Cancel(PIRP irp) {
    Completions done;
    std::optional<Timer> timer;
    {
        Lock lock(*this);
        // Looked up in this order: the wait, the current read, then the queue. A request not found
        // is left alone.
        if (waitIrp_ == irp) {
            waitIrp_ = nullptr;
            done.push_back({irp, STATUS_CANCELLED, 0});
        } else if (read_.irp == irp) {
            // A cancelled current read reports the bytes it had already received.
            done.push_back({irp, STATUS_CANCELLED, read_.count});
            read_ = CurrentRead{};
            timerDue_.reset();
            // The next queued read becomes current, and its timer is armed by Finish.
            timer = StartReadsLocked(done);
        } else {
            for (auto it = reads_.begin(); it != reads_.end(); ++it) {
                if (*it == irp) {
                    reads_.erase(it);
                    done.push_back({irp, STATUS_CANCELLED, 0});
                    break;
                }
            }
        }
    }
    Finish(done, timer, false);
}

// A request whose cancel routine is already running stays where that routine looks for it.
void Port::FlushLocked(Completions& done) {
    // If TakeLocked fails, the request stays in waitIrp_, where Cancel will find it.
    if (waitIrp_ != nullptr && TakeLocked(waitIrp_)) {
        done.push_back({waitIrp_, STATUS_CANCELLED, 0});
        waitIrp_ = nullptr;
    }
    FlushReadsLocked(done);
}

void Port::FlushReadsLocked(Completions& done) {
    if (read_.irp != nullptr && TakeLocked(read_.irp)) {
        done.push_back({read_.irp, STATUS_CANCELLED, read_.count});
        read_ = CurrentRead{};
        timerDue_.reset();
    }
    for (auto it = reads_.begin(); it != reads_.end();) {
        if (TakeLocked(*it)) {
            done.push_back({*it, STATUS_CANCELLED, 0});
            it = reads_.erase(it);
        } else {
            ++it;
        }
    }
}

NTSTATUS Port::Create(PIRP irp) {
    NTSTATUS status = STATUS_SUCCESS;
    {
        Lock lock(*this);
        // Example: FailOpens(status, 2) makes the next two creates fail with status and the third
        // succeed. This check comes before open_, so those creates fail with status even while the
        // port is open.
        if (failOpens_ > 0) {
            --failOpens_;
            status = failStatus_;
        } else if (open_) {
            status = STATUS_ACCESS_DENIED;
        } else {
            open_ = true;
            opens_++;
            // Bytes received before this open are discarded.
            received_.clear();
        }
    }
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS Port::Cleanup(PIRP irp) {
    Completions done;
    {
        Lock lock(*this);
        // Unlike Close, this keeps the port open and keeps its mask and line settings.
        FlushLocked(done);
    }
    done.push_back({irp, STATUS_SUCCESS, 0});
    Finish(done, std::nullopt, false);
    return STATUS_SUCCESS;
}

NTSTATUS Port::Close(PIRP irp) {
    Completions done;
    {
        Lock lock(*this);
        FlushLocked(done);
        open_ = false;
        closes_++;
        received_.clear();
        // The mask and event history are cleared, so the next open starts with no events and no
        // wait mask.
        waitMask_ = 0;
        history_ = 0;
        dtr_ = false;
        rts_ = false;
    }
    // A closed port lets go of its control lines.
    line_->SetDtr(false);
    line_->SetRts(false);
    done.push_back({irp, STATUS_SUCCESS, 0});
    Finish(done, std::nullopt, false);
    return STATUS_SUCCESS;
}

void Port::OnCharacter(const oxl::sim::Received& character) {
    Completions done;
    std::optional<Timer> timer;
    {
        Lock lock(*this);
        // While the port is closed, characters are dropped without raising any events.
        if (!open_) return;
        ULONG events = 0;
        if (received_.size() < kReceiveBufferSize) {
            received_.push_back(character.data);
            events |= SERIAL_EV_RXCHAR;
            if (character.data == chars_.EventChar) events |= SERIAL_EV_RXFLAG;
        } else {
            // With the buffer full, the byte is lost and only SERIAL_EV_ERR is raised.
            events |= SERIAL_EV_ERR;
        }
        if (character.parity_error || character.framing_error) events |= SERIAL_EV_ERR;
        RaiseEventsLocked(events, done);
        if (read_.irp != nullptr) {
            FillLocked();
            // A filled read is finished and the next queued one is started.
            if (read_.count == read_.length) {
                if (FinishReadLocked(STATUS_SUCCESS, done)) timer = StartReadsLocked(done);
            } else {
                // The interval restarts on every character here.
                if (timeouts_.ReadIntervalTimeout != 0) {
                    read_.interval_deadline =
                        oxl::sim::Now() + std::chrono::milliseconds(timeouts_.ReadIntervalTimeout);
                }
                // The timer is re-armed for the nearest remaining deadline of the current read.
                timer = ArmLocked();
            }
        }
    }
    Finish(done, timer, true);
}

void Port::OnModemLines(const oxl::sim::ModemLines& lines) {
    Completions done;
    {
        Lock lock(*this);
        ULONG status = (lines.cts ? SERIAL_CTS_STATE : 0) | (lines.dsr ? SERIAL_DSR_STATE : 0);
        // Only CTS and DSR are tracked. Example: modemStatus_ holds CTS and the new lines bring
        // CTS and DSR, so changed is DSR and only SERIAL_EV_DSR is raised.
        ULONG changed = status ^ modemStatus_;
        modemStatus_ = status;
        RaiseEventsLocked(((changed & SERIAL_CTS_STATE) != 0 ? SERIAL_EV_CTS : 0) |
                              ((changed & SERIAL_DSR_STATE) != 0 ? SERIAL_EV_DSR : 0),
                          done);
    }
    Finish(done, std::nullopt, true);
}

void Port::FailOpens(NTSTATUS status, int count) {
    Lock lock(*this);
    failOpens_ = count;
    failStatus_ = status;
}

bool Port::IsOpen() {
    Lock lock(*this);
    return open_;
}

int Port::Opens() {
    Lock lock(*this);
    return opens_;
}

int Port::Closes() {
    Lock lock(*this);
    return closes_;
}

std::size_t Port::Buffered() {
    Lock lock(*this);
    return received_.size();
}

}  // namespace serial::sim
