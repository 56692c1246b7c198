// Asking the system to restart.
#pragma once

namespace rdprobe::host {

class SystemRestart {
  public:
    virtual ~SystemRestart() = default;

    // Requests a reboot and returns at once; the shutdown, if the system accepts it, proceeds
    // on its own. Returns whether the request was accepted.
    virtual bool RequestReboot() = 0;
};

}  // namespace rdprobe::host
