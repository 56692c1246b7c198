/*
 * Maps errno from a failing tty call to the NTSTATUS a request completes with. Several errno
 * values share one status, and any value not listed, such as EAGAIN, becomes the generic
 * STATUS_IO_DEVICE_ERROR.
 */
#include "errno_status.h"

#include <cerrno>

namespace serial::posix {

NTSTATUS StatusFromErrno(int error) {
    switch (error) {
        case EIO: return STATUS_DEVICE_NOT_CONNECTED;
        case ENXIO:
        case ENODEV:
        case ENOENT: return STATUS_NO_SUCH_DEVICE;
        case EBUSY:
        case EACCES:
        case EPERM: return STATUS_ACCESS_DENIED;
        case ENOTTY:
        case EOPNOTSUPP:
        case ENOSYS: return STATUS_NOT_SUPPORTED;
        case EINVAL: return STATUS_INVALID_PARAMETER;
        case ENOMEM:
        case EMFILE:
        case ENFILE: return STATUS_INSUFFICIENT_RESOURCES;
        default: return STATUS_IO_DEVICE_ERROR;
    }
}

}  // namespace serial::posix
