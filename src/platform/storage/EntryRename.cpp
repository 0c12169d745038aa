#include "Entry.h"
#include "HandlerCache.h"
#include "StoragePrivate.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

status_t BEntry::Rename(const char* newPath, bool clobber)
{
    if (fStatus != B_OK)
        return fStatus;
    if (newPath == nullptr || *newPath == '\0')
        return B_BAD_VALUE;
    // renameat2 with RENAME_NOREPLACE makes "do not clobber" atomic.
    int r = renameat2(AT_FDCWD, fPath.c_str(), AT_FDCWD, newPath, clobber ? 0 : RENAME_NOREPLACE);
    // Paths this thread took as it found them may name other files now.
    HandlerCache::Forget();
    if (r != 0)
        return status_from_errno(errno);
    entry_ref ref;
    status_t status = get_ref_for_path(newPath, &ref);
    if (status == B_OK)
        fPath = ref.path();
    return status;
}
