#include "File.h"

#include "Entry.h"
#include "HandlerCache.h"
#include "ReadAhead.h"
#include "StoragePrivate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32 kAccessMask = 0x3;

// Counts the changes any BFile of this process made to a file's data or
// size: an end a BFile learnt holds only while none came in between.
std::atomic<uint64> sDataChanges{0};

status_t open_flags(uint32 openMode, int* flags)
{
    switch (openMode & kAccessMask) {
    case B_READ_ONLY:
        *flags = O_RDONLY;
        break;
    case B_WRITE_ONLY:
        *flags = O_WRONLY;
        break;
    case B_READ_WRITE:
        *flags = O_RDWR;
        break;
    default:
        return B_BAD_VALUE;
    }
    if (openMode & B_CREATE_FILE) {
        *flags |= O_CREAT;
        if (openMode & B_FAIL_IF_EXISTS)
            *flags |= O_EXCL;
    }
    if (openMode & B_ERASE_FILE)
        *flags |= O_TRUNC;
    if (openMode & B_OPEN_AT_END)
        *flags |= O_APPEND;
    return B_OK;
}

} // namespace

uint64 be_private::data_changes()
{
    return sDataChanges.load();
}

BFile::BFile(const entry_ref* ref, uint32 openMode)
{
    SetTo(ref, openMode);
}

BFile::BFile(const char* path, uint32 openMode)
{
    SetTo(path, openMode);
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
    if (ref == nullptr || !ref->IsSet()) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->path(), openMode);
}

status_t BFile::SetTo(const char* path, uint32 openMode)
{
    fMode = 0;
    fPosition = 0;
    fOwnPosition = false;
    fEndCache = 0;
    int flags;
    status_t status = open_flags(openMode, &flags);
    if (status != B_OK) {
        Unset();
        return fStatus = status;
    }
    // Opened non-blocking so that a FIFO in place of a file cannot hang the
    // open; reads and writes then block as usual.
    flags |= O_NONBLOCK;
    if (std::unique_ptr<early_look> look = read_ahead::take(path, flags)) {
        // A regular file, opened and looked at a moment ago on another
        // thread within this handler cache; its size is the one just taken.
        int64 size = look->size;
        uint64 changes = look->takenChanges;
        AdoptLook(path, std::move(look));
        fOwnPosition = !(flags & O_APPEND);
        if (fOwnPosition)
            LearnEnd(size, changes);
        fMode = openMode;
        return B_OK;
    }
    status = OpenNode(path, flags);
    if (status != B_OK)
        return status;
    uint64 changes = sDataChanges.load();
    struct stat st;
    if (fstat(fFd, &st) != 0) {
        status = status_from_errno(errno);
    } else if (S_ISDIR(st.st_mode)) {
        status = B_IS_A_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        // O_NONBLOCK changes nothing for a regular file. Its position is
        // kept here, and reads and writes go to it with pread and pwrite
        // (except in append mode, where every write goes to the end).
        fOwnPosition = !(flags & O_APPEND);
        ShareDescriptor(static_cast<uint64>(st.st_dev), static_cast<uint64>(st.st_ino));
        if (fOwnPosition)
            LearnEnd(static_cast<int64>(st.st_size), changes);
    } else {
        int fl = fcntl(fFd, F_GETFL);
        if (fl < 0 || fcntl(fFd, F_SETFL, fl & ~O_NONBLOCK) != 0)
            status = status_from_errno(errno);
    }
    if (status != B_OK) {
        Unset();
        return fStatus = status;
    }
    fMode = openMode;
    return B_OK;
}

ssize_t BFile::Read(void* buffer, size_t size)
{
    if (fStatus != B_OK)
        return fStatus;
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    if (size > SSIZE_MAX)
        size = SSIZE_MAX;
    if (fOwnPosition && ReadEarly(fPosition, buffer, size)) {
        fPosition += static_cast<int64>(size);
        return static_cast<ssize_t>(size);
    }
    ssize_t n;
    do {
        n = fOwnPosition ? pread(fFd, buffer, size, static_cast<off_t>(fPosition))
                         : read(fFd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return status_from_errno(errno);
    if (fOwnPosition)
        fPosition += n;
    return n;
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
    if (fStatus != B_OK)
        return fStatus;
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    if (size > SSIZE_MAX)
        return B_BAD_VALUE;
    const char* bytes = static_cast<const char*>(buffer);
    bool known = KnowsEnd();
    size_t done = 0;
    status_t status = B_OK;
    while (done < size) {
        ssize_t n = fOwnPosition
                        ? pwrite(fFd, bytes + done, size - done, static_cast<off_t>(fPosition))
                        : write(fFd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            status = status_from_errno(errno);
            break;
        }
        if (n == 0) {
            status = B_IO_ERROR;
            break;
        }
        done += static_cast<size_t>(n);
        if (fOwnPosition)
            fPosition += n;
    }
    AfterChange(known, std::max(fEnd, fPosition));
    return status != B_OK ? status : static_cast<ssize_t>(done);
}

int64 BFile::Seek(int64 position, uint32 seekMode)
{
    if (fStatus != B_OK)
        return fStatus;
    int whence;
    switch (seekMode) {
    case SEEK_SET:
    case SEEK_CUR:
    case SEEK_END:
        whence = static_cast<int>(seekMode);
        break;
    default:
        return B_BAD_VALUE;
    }
    if (!fOwnPosition) {
        off_t result = lseek(fFd, static_cast<off_t>(position), whence);
        return result < 0 ? status_from_errno(errno) : static_cast<int64>(result);
    }
    // The end is asked of the file system unless it is known (the kernel's
    // own position is not used otherwise).
    int64 base = 0;
    if (whence == SEEK_CUR) {
        base = fPosition;
    } else if (whence == SEEK_END) {
        if (!KnowsEnd()) {
            uint64 changes = sDataChanges.load();
            off_t end = lseek(fFd, 0, SEEK_END);
            if (end < 0)
                return status_from_errno(errno);
            LearnEnd(static_cast<int64>(end), changes);
        }
        base = fEnd;
    }
    int64 result;
    if (__builtin_add_overflow(base, position, &result) || result < 0)
        return B_BAD_VALUE;
    fPosition = result;
    return result;
}

int64 BFile::Position() const
{
    if (fStatus != B_OK)
        return fStatus;
    if (fOwnPosition)
        return fPosition;
    off_t result = lseek(fFd, 0, SEEK_CUR);
    return result < 0 ? status_from_errno(errno) : static_cast<int64>(result);
}

status_t BFile::GetSize(int64* size) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (size == nullptr)
        return B_BAD_VALUE;
    struct stat st;
    if (fstat(fFd, &st) != 0)
        return status_from_errno(errno);
    *size = static_cast<int64>(st.st_size);
    return B_OK;
}

status_t BFile::SetSize(int64 size)
{
    if (fStatus != B_OK)
        return fStatus;
    if (size < 0)
        return B_BAD_VALUE;
    bool known = KnowsEnd();
    int r;
    do {
        r = ftruncate(fFd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    status_t status = r == 0 ? B_OK : status_from_errno(errno);
    AfterChange(known && r == 0, size);
    return status;
}

bool BFile::KnowsEnd() const
{
    return fEndCache != 0 && fEndCache == HandlerCache::Current() &&
           sDataChanges.load() == fEndChanges;
}

void BFile::LearnEnd(int64 end, uint64 changes)
{
    fEnd = end;
    fEndChanges = changes;
    fEndCache = fOwnPosition ? HandlerCache::Current() : 0;
    LearnSize(end, changes, fEndCache != 0);
}

// After this BFile changed the data: the end it knew moves to `end` when no
// other change came in between, else it is asked for again.
void BFile::AfterChange(bool known, int64 end)
{
    AfterDataWrite();
    uint64 before = sDataChanges.fetch_add(1);
    if (known && before == fEndChanges) {
        LearnEnd(end, before + 1);
    } else {
        fEndCache = 0;
        LearnSize(end, before + 1, false);
    }
}

status_t BFile::Sync()
{
    if (fStatus != B_OK)
        return fStatus;
    return fsync(fFd) == 0 ? B_OK : status_from_errno(errno);
}

bool BFile::IsReadable() const
{
    uint32 access = fMode & kAccessMask;
    return fStatus == B_OK && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool BFile::IsWritable() const
{
    uint32 access = fMode & kAccessMask;
    return fStatus == B_OK && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}
