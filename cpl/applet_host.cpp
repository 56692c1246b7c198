/*
 * Keeps the host a front end chose; CurrentHost falls back to DefaultHost until SetHost is called.
 */
#include "cpl/applet_host.h"

namespace rdprobe {
namespace {

host::Host* chosenHost = nullptr;

}  // namespace

void SetHost(host::Host& chosen) {
    chosenHost = &chosen;
}

host::Host& CurrentHost() {
    return chosenHost != nullptr ? *chosenHost : DefaultHost();
}

}  // namespace rdprobe
