// One reader of the driver stack in this process, as a client of the driver uses it: a hold
// on the process's kernel and drivers (driver_stack.h), a port of its own (simulated, with an
// Oxlet3 reader model and a card on its line, or a real serial port), the reader driver added
// and started on it, and an open handle to that reader's interface. Requests go through the
// I/O client only, as a resource manager's would. Several sessions may live at once, one per
// reader; each finds its own reader's interface.
//
// Threads: Control and ControlAsync may be called from several threads at once (the driver
// serves one request at a time per reader and holds one presence or absence request);
// opening and destroying a session must not overlap other calls on the same session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/driver_stack.h"
#include "client/port_choice.h"
#include "nt/hosted/client.h"
#include "oxlet3/reader.h"
#include "serial/posix_port.h"
#include "serial/sim_port.h"

class ReaderSession {
  public:
    ~ReaderSession();

    // Brings the reader up (and the kernel with `kernelOptions`, when no session is running);
    // on failure returns null and says why in *error.
    static std::unique_ptr<ReaderSession> Open(const std::string& driverPath,
                                               const PortChoice& port, std::string* error,
                                               const nt::hosted::KernelOptions& kernelOptions = {});

    NTSTATUS Control(ULONG code, const std::vector<unsigned char>& input, ULONG room,
                     std::vector<unsigned char>* output);
    // Sends a request from a thread of its own; the output buffer must outlive it.
    std::unique_ptr<nt::hosted::PendingRequest> ControlAsync(ULONG code);
    // Reads an attribute; false (with *status) when the reader refuses it.
    bool Attribute(ULONG tag, std::vector<unsigned char>* value, NTSTATUS* status);
    // Whether clients can still find the reader (false once it has been lost).
    bool ReaderOffered() const;
    // The simulated reader, for scripted card and reader events; null on a real port.
    oxl::sim::Oxlet3Reader* Model() { return model_.get(); }

  private:
    ReaderSession() = default;
    PDEVICE_OBJECT PhysicalDevice() const;

    std::shared_ptr<DriverStack> stack_;  // first: released last
    int portNumber_ = 0;
    std::unique_ptr<oxl::sim::Oxlet3Reader> model_;
    std::unique_ptr<serial::sim::SimPort> simPort_;
    std::unique_ptr<serial::posix::PosixPort> posixPort_;
    std::unique_ptr<nt::hosted::ClientHandle> handle_;
    std::u16string interface_;
    bool added_ = false;
};

// Where the driver module is: $OXLET3_DRIVER, else lib/orvioxl3.so beside the program's bin/.
std::string DefaultDriverPath();
