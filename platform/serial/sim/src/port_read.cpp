// Reads and writes. A read ends when its count is reached, when the interval time-out passes
// after a byte with no next byte, or when the total time-out (multiplier x count + constant,
// from the moment the read becomes current; never restarted) passes; a time-out ends it with
// STATUS_TIMEOUT and the bytes that did arrive. Interval and total both 0: wait for the count.
// Interval MAXULONG with both total values 0: return at once with what is buffered. Reads are
// served one at a time, in the order they came.
#include <algorithm>
#include <cstring>
#include <limits>

#include "port.h"

namespace serial::sim {

using oxl::sim::Side;
using oxl::sim::Time;

namespace {

constexpr ULONG kReturnAtOnce = std::numeric_limits<ULONG>::max();

NTSTATUS CompleteNow(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace

NTSTATUS Port::Write(PIRP irp) {
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    if (length == 0) return CompleteNow(irp, STATUS_SUCCESS, 0);
    const auto* bytes = static_cast<const std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    if (bytes == nullptr) return CompleteNow(irp, STATUS_INVALID_PARAMETER, 0);
    // The bytes are in the transmit buffer (the line) once this returns; the line never holds
    // them back, so a write does not time out.
    line_->Send(Side::Port, std::span(bytes, length), oxl::sim::Now());
    return CompleteNow(irp, STATUS_SUCCESS, length);
}

NTSTATUS Port::Read(PIRP irp) {
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    if (length == 0) return CompleteNow(irp, STATUS_SUCCESS, 0);
    if (irp->AssociatedIrp.SystemBuffer == nullptr) {
        return CompleteNow(irp, STATUS_INVALID_PARAMETER, 0);
    }
    Completions done;
    std::optional<Timer> timer;
    {
        Lock lock(*this);
        if (QueueLocked(irp, done)) {
            reads_.push_back(irp);
            timer = StartReadsLocked(done);
        }
    }
    Finish(done, timer, false);
    return STATUS_PENDING;
}

std::optional<Port::Timer> Port::StartReadsLocked(Completions& done) {
    while (read_.irp == nullptr && !reads_.empty()) {
        PIRP irp = reads_.front();
        reads_.pop_front();
        read_ = CurrentRead{irp, IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length, 0,
                            std::nullopt, std::nullopt};
        timerDue_.reset();
        FillLocked();
        const SERIAL_TIMEOUTS& t = timeouts_;
        bool atOnce = t.ReadIntervalTimeout == kReturnAtOnce && t.ReadTotalTimeoutMultiplier == 0 &&
                      t.ReadTotalTimeoutConstant == 0;
        if (read_.count == read_.length || atOnce) {
            // When a cancel routine holds it, it stays current until that routine ends it.
            if (!FinishReadLocked(STATUS_SUCCESS, done)) return std::nullopt;
            continue;
        }
        Time now = oxl::sim::Now();
        std::uint64_t totalMs = std::uint64_t{t.ReadTotalTimeoutMultiplier} * read_.length +
                                t.ReadTotalTimeoutConstant;
        if (totalMs != 0) read_.total_deadline = now + std::chrono::milliseconds(totalMs);
        if (t.ReadIntervalTimeout != 0 && read_.count != 0) {
            read_.interval_deadline = now + std::chrono::milliseconds(t.ReadIntervalTimeout);
        }
        return ArmLocked();
    }
    return std::nullopt;
}

void Port::FillLocked() {
    auto* buffer = static_cast<UCHAR*>(read_.irp->AssociatedIrp.SystemBuffer);
    std::size_t take = std::min<std::size_t>(read_.length - read_.count, received_.size());
    std::copy_n(received_.begin(), take, buffer + read_.count);
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(take));
    read_.count += static_cast<ULONG>(take);
}

bool Port::FinishReadLocked(NTSTATUS status, Completions& done) {
    if (!TakeLocked(read_.irp)) return false;
    done.push_back({read_.irp, status, read_.count});
    read_ = CurrentRead{};
    timerDue_.reset();
    return true;
}

std::optional<Port::Timer> Port::ArmLocked() {
    std::optional<Time> due = read_.total_deadline;
    if (read_.interval_deadline && (!due || *read_.interval_deadline < *due)) {
        due = read_.interval_deadline;
    }
    // An armed check that comes first re-arms for a later deadline itself.
    if (!due || (timerDue_ && *timerDue_ <= *due)) return std::nullopt;
    timerDue_ = due;
    return Timer{*due, ++timerToken_};
}

void Port::OnTimer(std::uint64_t token) {
    Completions done;
    std::optional<Timer> timer;
    {
        Lock lock(*this);
        if (token != timerToken_ || read_.irp == nullptr) return;
        timerDue_.reset();
        Time now = oxl::sim::Now();
        bool expired = (read_.total_deadline && now >= *read_.total_deadline) ||
                       (read_.interval_deadline && now >= *read_.interval_deadline);
        if (!expired) {
            timer = ArmLocked();
        } else if (FinishReadLocked(STATUS_TIMEOUT, done)) {
            timer = StartReadsLocked(done);
        }
    }
    Finish(done, timer, true);
}

}  // namespace serial::sim
