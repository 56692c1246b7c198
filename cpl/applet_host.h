// The host the library's exports work on. A front end chooses it before its first call into
// the library; without a choice the library runs on its platform's own host, which each
// module defines: the Linux host (cpl/linux) or the Win32 host (cpl/windows).
// The library does not own a host given to it; it must outlive every later call.
#pragma once

#include "cpl/host/host.h"

namespace rdprobe {

void SetHost(host::Host& chosen);

// The chosen host, or the platform's own.
host::Host& CurrentHost();

// The platform's host the library starts with; made on first use, it lives until the library
// is unloaded.
host::Host& DefaultHost();

}  // namespace rdprobe
