#include "cpl/applet_host.h"

#include "platform/host/posix/posix_host.h"

namespace rdprobe {
namespace {

host::Host* chosenHost = nullptr;

struct LinuxHost {
    platform::posix::PosixHost posix;
    host::Host host = posix.host();
};

}  // namespace

host::Host& DefaultHost() {
    static LinuxHost linuxHost;
    return linuxHost.host;
}

void SetHost(host::Host& chosen) {
    chosenHost = &chosen;
}

host::Host& CurrentHost() {
    return chosenHost != nullptr ? *chosenHost : DefaultHost();
}

}  // namespace rdprobe
