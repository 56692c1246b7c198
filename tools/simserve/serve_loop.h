// The server's one loop: it waits on every port's master end and on its stop signals, hands
// the host's line settings (host_line.h), purges and bytes to each port's device, and writes back what the
// devices send when it is due. Line settings are read back from each master on every turn and
// before each batch of bytes the host wrote, so a device hears bytes with the settings they
// were sent with (the host changes them only between its conversations). The loop turns at
// least every 2 ms so that answers go out on time.
//
// Threads: runs on the caller's thread until told to stop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/detect/byte_stream_device.h"
#include "tools/simserve/pty_port.h"
#include "tools/simserve/served_device.h"

namespace simserve {

struct ServedPort {
    std::string name;  // "com1"
    std::unique_ptr<PtyPort> pty;
    std::unique_ptr<ServedDevice> device;
    std::unique_ptr<PublishedLink> link;  // may be null
    sim::detect::LineParams line;         // as last handed to the device
    bool lineKnown = false;
    std::size_t dropped = 0;  // bytes for the host that its full queue refused
};

// Milliseconds of the monotonic clock, wrapping at 2^32.
std::uint32_t NowMs();

// Serves until `stopFd` (a signalfd, say) becomes readable, or, when `stopAtEof`, until
// standard input reaches its end. False with `error` set when a port fails.
bool Serve(std::vector<ServedPort>& ports, int stopFd, bool stopAtEof, std::string& error);

}  // namespace simserve
