#include "cpl/applet_host.h"

#include "platform/host/posix/posix_host.h"

namespace rdprobe {
namespace {

host::Host* chosenHost = nullptr;

}  // namespace

host::Host& DefaultHost() {
    // Never destroyed: the library's detach notification may come after static destructors.
    static platform::posix::PosixHost* const posix = new platform::posix::PosixHost();
    static host::Host* const host = new host::Host(posix->host());
    return *host;
}

void SetHost(host::Host& chosen) {
    chosenHost = &chosen;
}

host::Host& CurrentHost() {
    return chosenHost != nullptr ? *chosenHost : DefaultHost();
}

}  // namespace rdprobe
