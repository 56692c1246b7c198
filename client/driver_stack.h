// The part of the driver stack that a process has once: the hosted kernel (its object tables,
// clock and work queue are per process), the two port drivers and the reader driver module.
// Every ReaderSession holds it; the first hold starts the kernel and loads the drivers, the
// last hold to be dropped stops the kernel, which unloads them and reports, through the
// verifier, what was left behind.
//
// Threads: holds may be taken and dropped, and port numbers taken, from any thread; holds are
// counted under one process-wide lock, so sessions may come and go concurrently.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "nt/hosted/kernel.h"
#include "nt/io.h"

class DriverStack {
  public:
    // A hold on the running stack, or on a new one started with `options` (used only then)
    // and the reader driver module at driverPath. Null with *error when the kernel was
    // started by someone else, a driver does not load, or the module asked for is not the one
    // already loaded. Dropping the last hold stops the kernel.
    static std::shared_ptr<DriverStack> Hold(const std::string& driverPath,
                                             const nt::hosted::KernelOptions& options,
                                             std::string* error);
    DriverStack(const DriverStack&) = delete;
    DriverStack& operator=(const DriverStack&) = delete;

    PDRIVER_OBJECT ReaderDriver() const { return readerDriver_; }
    PDRIVER_OBJECT SimPortDriver() const { return simPortDriver_; }
    PDRIVER_OBJECT PosixPortDriver() const { return posixPortDriver_; }

    // The lowest port number (1 = COM1) no session uses; each port's device and interface
    // names come from it, so two readers never share one. Give it back with ReleasePortNumber.
    int TakePortNumber();
    void ReleasePortNumber(int number);

  private:
    DriverStack() = default;
    static void Release();

    std::string driverPath_;
    PDRIVER_OBJECT readerDriver_ = nullptr;
    PDRIVER_OBJECT simPortDriver_ = nullptr;
    PDRIVER_OBJECT posixPortDriver_ = nullptr;
    std::set<int> portNumbers_;  // under the holds' lock
};
