// Pool tags of the library's own allocations.
#pragma once

#include "nt/ntdef.h"

inline constexpr ULONG kOsDataTag = MakePoolTag("SmOS");
inline constexpr ULONG kBufferTag = MakePoolTag("SmBf");
