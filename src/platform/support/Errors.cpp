#include "SupportDefs.h"

#include <cerrno>

status_t status_from_errno(int error)
{
    switch (error) {
    case 0:
        // Called for a failure whose errno was lost: never report it as success.
        return B_ERROR;
    case ENOENT:
    case ENODATA:
        return B_ENTRY_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        // EROFS has its own code, but callers print names from a table that
        // lacks it; "permission denied" is what a user can act on.
        return B_PERMISSION_DENIED;
    case ENOSPC:
    case EDQUOT:
        return B_DEVICE_FULL;
    case ENOMEM:
        return B_NO_MEMORY;
    case EEXIST:
        return B_FILE_EXISTS;
    case EINVAL:
        return B_BAD_VALUE;
    case EBUSY:
        return B_BUSY;
    case EISDIR:
        return B_IS_A_DIRECTORY;
    case ENOTDIR:
        return B_NOT_A_DIRECTORY;
    case ENAMETOOLONG:
        return B_NAME_TOO_LONG;
    case EIO:
        return B_IO_ERROR;
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
        return B_UNSUPPORTED;
    case EFBIG:
        return B_FILE_TOO_LARGE;
    case EMFILE:
    case ENFILE:
        return B_NO_MORE_FDS;
    case ELOOP:
        return B_LINK_LIMIT;
    case EXDEV:
        return B_CROSS_DEVICE_LINK;
    case ENOTEMPTY:
        return B_DIRECTORY_NOT_EMPTY;
    case EPIPE:
        return B_BUSTED_PIPE;
    case EBADF:
        return B_FILE_ERROR;
    case EINTR:
        return B_INTERRUPTED;
    case EAGAIN:
        return B_WOULD_BLOCK;
    case ETIMEDOUT:
        return B_TIMED_OUT;
    default:
        // E2BIG and ERANGE mean "too big" only for extended attributes; the
        // attribute code maps them itself.
        return B_ERROR;
    }
}
