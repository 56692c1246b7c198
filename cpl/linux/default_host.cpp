// The Linux module's default host: every posix adapter.
#include "cpl/applet_host.h"
#include "platform/host/posix/posix_host.h"

namespace rdprobe {
namespace {

struct LinuxHost {
    platform::posix::PosixHost posix;
    host::Host host = posix.host();
};

}  // namespace

host::Host& DefaultHost() {
    static LinuxHost linuxHost;
    return linuxHost.host;
}

}  // namespace rdprobe
