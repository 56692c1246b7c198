// The whole driver stack in this process, as the tool uses it: the hosted kernel, the driver
// module, one simulated port with an Oxlet3 reader model and a card of the default type on its
// line, the reader driver added and started on it, and an open handle to the reader's
// interface. Requests go through the I/O client only, as a resource manager's would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nt/hosted/client.h"
#include "oxlet3/reader.h"
#include "serial/sim_port.h"

class ReaderSession {
public:
    ~ReaderSession();

    // Brings the stack up; on failure returns null and says why in *error.
    static std::unique_ptr<ReaderSession> Open(const std::string& driverPath, std::string* error);

    NTSTATUS Control(ULONG code, const std::vector<unsigned char>& input, ULONG room,
                     std::vector<unsigned char>* output);
    // Reads an attribute; false (with *status) when the reader refuses it.
    bool Attribute(ULONG tag, std::vector<unsigned char>* value, NTSTATUS* status);

private:
    ReaderSession() = default;
    std::unique_ptr<oxl::sim::Oxlet3Reader> model_;
    std::unique_ptr<serial::sim::SimPort> port_;
    std::unique_ptr<nt::hosted::ClientHandle> handle_;
    bool added_ = false;
};

// Where the driver module is: $OXLET3_DRIVER, else lib/orvioxl3.so beside the program's bin/.
std::string DefaultDriverPath();
