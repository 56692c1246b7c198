// The host the library's exports work on. A front end chooses it before its first call into
// the library; without a choice the library runs on the Linux host (platform/host/posix).
// The library does not own a host given to it; it must outlive every later call.
#pragma once

#include "cpl/host/host.h"

namespace rdprobe {

void SetHost(host::Host& chosen);

// The chosen host, or the Linux host.
host::Host& CurrentHost();

// The Linux host the library starts with; made on first use, it lives until the library is
// unloaded.
host::Host& DefaultHost();

}  // namespace rdprobe
