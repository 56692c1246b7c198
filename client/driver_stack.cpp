/*
 * Keeps one process-wide DriverStack behind a counted hold. Hold starts the hosted kernel and
 * loads the simulated port, POSIX port and reader drivers on the first hold, and each returned
 * shared_ptr calls Release instead of deleting, so the last drop stops the kernel and frees the
 * stack. The count, the stack pointer and the port-number set all use the one lock in TheHolds.
 */
#include "client/driver_stack.h"

#include <mutex>

#include "nt/hosted/pnp.h"
#include "serial/posix_port.h"
#include "serial/sim_port.h"

namespace {

// Holds are counted, and the kernel started and stopped, under one lock, so a session that
// arrives while the last one is stopping the kernel waits for the stop and starts afresh.
struct Holds {
    std::mutex lock;
    DriverStack* stack = nullptr;
    int count = 0;
};

Holds& TheHolds() {
    // A function-local static, so the lock and count exist before the first Hold from any thread.
    static Holds holds;
    return holds;
}

}  // namespace

std::shared_ptr<DriverStack> DriverStack::Hold(const std::string& driverPath,
                                               const nt::hosted::KernelOptions& options,
                                               std::string* error) {
    Holds& holds = TheHolds();
    std::lock_guard lock(holds.lock);
    if (holds.stack == nullptr) {
        // A kernel running with no stack recorded here was started elsewhere, and it is refused
        // rather than shared.
        if (nt::hosted::KernelRunning()) {
            *error = "the hosted kernel is already running in this process";
            return nullptr;
        }
        nt::hosted::StartKernel(options);
        auto* stack = new DriverStack;
        stack->driverPath_ = driverPath;
        stack->simPortDriver_ = serial::sim::LoadDriver();
        stack->posixPortDriver_ = serial::posix::LoadDriver();
        NTSTATUS status = STATUS_SUCCESS;
        stack->readerDriver_ = nt::hosted::LoadDriverModule(driverPath, "orvioxl3", &status);
        if (stack->simPortDriver_ == nullptr || stack->posixPortDriver_ == nullptr ||
            stack->readerDriver_ == nullptr) {
            *error = "cannot load the driver module " + driverPath + " (" +
                     nt::hosted::StatusName(status) + ")";
            // Stopping the kernel here also covers drivers that did load, so the partly filled
            // stack is simply deleted.
            nt::hosted::StopKernel();
            delete stack;
            return nullptr;
        }
        holds.stack = stack;
    } else if (holds.stack->driverPath_ != driverPath) {
        *error = "the reader driver is already loaded from " + holds.stack->driverPath_ + ", not " +
                 driverPath;
        return nullptr;
    }
    ++holds.count;
    // Every hold points at the same stack, and its deleter only drops the count, so separate holds
    // never delete it twice.
    return std::shared_ptr<DriverStack>(holds.stack, [](DriverStack*) { Release(); });
}

void DriverStack::Release() {
    Holds& holds = TheHolds();
    std::lock_guard lock(holds.lock);
    // Only the drop that brings the count to 0 stops the kernel; earlier drops return at once.
    if (--holds.count > 0) return;
    nt::hosted::StopKernel();
    delete holds.stack;
    holds.stack = nullptr;
}

int DriverStack::TakePortNumber() {
    std::lock_guard lock(TheHolds().lock);
    // Finds the lowest free number: with 1 and 3 taken, the loop stops at 2.
    int number = 1;
    while (portNumbers_.count(number) != 0) ++number;
    portNumbers_.insert(number);
    return number;
}

void DriverStack::ReleasePortNumber(int number) {
    std::lock_guard lock(TheHolds().lock);
    portNumbers_.erase(number);
}
