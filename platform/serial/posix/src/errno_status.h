// How a failing system call on the tty becomes the status a serial request completes with.
#pragma once

#include "nt/ntdef.h"

namespace serial::posix {

// EIO (a hung-up line, an unplugged adapter) -> STATUS_DEVICE_NOT_CONNECTED;
// ENXIO, ENODEV, ENOENT -> STATUS_NO_SUCH_DEVICE; EBUSY, EACCES, EPERM -> STATUS_ACCESS_DENIED;
// ENOTTY, EOPNOTSUPP, ENOSYS -> STATUS_NOT_SUPPORTED; EINVAL -> STATUS_INVALID_PARAMETER;
// ENOMEM, EMFILE, ENFILE -> STATUS_INSUFFICIENT_RESOURCES; anything else ->
// STATUS_IO_DEVICE_ERROR.
NTSTATUS StatusFromErrno(int error);

}  // namespace serial::posix
