// COM ports on Linux serial devices through termios. COM<n> is /dev/ttyS<n-1> unless a path is
// set for it (SetPortPath, or the environment variable RDPROBE_COM<n>).
//
// Mapping of the platform's operations:
// - open: O_RDWR | O_NOCTTY | O_NONBLOCK, then TIOCEXCL and an exclusive flock, so a second
//   opener fails as with the platform's no-sharing open;
// - queue sizes: the kernel's buffers serve; the call only succeeds;
// - line settings: GetState reports the settings last set (the defaults before any); speed
// (standard rates only), data bits, parity (mark and space refused),
//   stop bits (1.5 refused), raw mode; DTR and RTS are raised when their control is enabled or
//   handshake (the input queue always has room) and dropped when disabled; CTS/DSR output flow
//   control maps to CRTSCTS, XON/XOFF to IXON/IXOFF;
// - escape functions: TIOCMBIS / TIOCMBIC on DTR and RTS; purge: tcflush; clear errors:
//   nothing is latched on Linux, so it only succeeds;
// - reads follow the time-outs: immediate, or waiting up to the total read time-out;
//   writes wait at most the total write time-out;
// - waiting for input: poll on the descriptor.
#pragma once

#include <map>
#include <string>

#include "cpl/host/com_ports.h"

namespace platform::posix {

class PosixComPorts : public rdprobe::host::ComPorts {
  public:
    std::unique_ptr<rdprobe::host::ComPort> Open(std::string_view name) override;

    // Uses `path` for COM<number> from now on.
    void SetPortPath(int number, std::string path);
    // The device path COM<number> maps to.
    std::string PortPath(int number) const;

  private:
    std::map<int, std::string> paths_;
};

}  // namespace platform::posix
