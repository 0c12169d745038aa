// The journal's writing: an action begun, its records put into the mapped
// file, made durable and ended (Writer).
#include "JournalInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <csignal>
#include <unistd.h>
#include <zlib.h>

namespace journal {

// #pragma mark - Writing

Writer::~Writer()
{
    End();
}

void Writer::Fail(const std::string& what, int error)
{
    fErrno = error;
    fError = what + ": " + strerror(error);
    if (fFd >= 0)
        Trim();
    CloseFiles();
}

void Writer::CloseFiles()
{
    if (fFd >= 0)
        close(fFd);
    if (fMapFd >= 0)
        close(fMapFd);
    fFd = fMapFd = -1;
}

namespace {

// An action file's start: the format's magic and the action's first record.
std::string begin_bytes(uint64_t id, const std::string& what, uint64_t undoes)
{
    std::string payload;
    put_u8(payload, kBegin);
    put_u64(payload, id);
    put_u64(payload, static_cast<uint64_t>(time(nullptr)));
    put_u32(payload, static_cast<uint32_t>(getpid()));
    put_str(payload, what);
    put_u64(payload, undoes);
    // A reader that finds the action locked tells by these whether the
    // writer still runs: its number may by then be another process's.
    uint64_t started;
    process_start(static_cast<int32_t>(getpid()), &started);
    put_u64(payload, started);
    put_u64(payload, own_pid_namespace());
    return std::string(format::kMagic, sizeof format::kMagic) + format::record(payload);
}

// Drops the actions in the folder open at `dirfd` (numbered `ids`, oldest
// first) that are past `bound`, newest kept first.
void drop_past_bound(int dirfd, const std::vector<uint64_t>& ids, Bound bound)
{
    // Older actions past the bound go whole; one that another window is
    // still writing stays.
    uint64_t bytes = 0;
    size_t kept = 1;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        std::string name = action_name(*it);
        struct stat st;
        // What is not an action of ours is left alone, and does not count.
        if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || static_cast<uint64_t>(st.st_size) > kMaxActionBytes)
            continue;
        if (kept < bound.actions && bytes < bound.bytes) {
            kept++;
            bytes += static_cast<uint64_t>(st.st_size);
            continue;
        }
        int old = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (old < 0)
            continue;
        if (flock(old, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd, name.c_str(), 0);
        close(old);
    }
}

} // namespace

bool Writer::Begin(const std::string& folder, const std::string& what, uint64_t undoes, Bound bound)
{
    End();
    fError.clear();
    fErrno = 0;
    fFiles = fFailed = 0;
    fPending.clear();
    if (!make_folders(folder)) {
        Fail(folder, errno);
        return false;
    }
    int dirfd = OpenFolder(folder);
    if (dirfd < 0)
        return false;

    std::vector<uint64_t> ids = action_ids(dirfd);
    uint64_t id = ids.empty() ? 1 : ids.back() + 1;
    int fd;
    // Another window may take the same number first.
    while ((fd = openat(dirfd, action_name(id).c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) < 0 &&
           errno == EEXIST)
        id++;
    if (fd < 0) {
        Fail(folder, errno);
        close(dirfd);
        return false;
    }
    fFd = fd;
    fId = id;
    fEnd = fReserved = fSynced = 0;
    flock(fFd, LOCK_EX);
    // The records' mapping goes through a descriptor of its own, which
    // holds no lock. A killed process's descriptors are closed before it
    // can be reaped, but its memory, with the mapping and the file mapped,
    // the kernel may free tens of milliseconds later (it keeps the memory
    // that long after the process has started threads): a lock taken
    // through the mapped file would outlive the writer as long.
    fMapFd = openat(dirfd, action_name(id).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat locked, mapped;
    fNoMap = fMapFd < 0 || fstat(fFd, &locked) != 0 || fstat(fMapFd, &mapped) != 0 ||
             locked.st_dev != mapped.st_dev || locked.st_ino != mapped.st_ino;

    std::string start = begin_bytes(id, what, undoes);
    fEnd = fReserved = start.size();
    if (!write_at(fFd, start, 0) || fdatasync(fFd) != 0 || fsync(dirfd) != 0) {
        // An action that could not begin leaves no file behind.
        int error = errno;
        unlinkat(dirfd, action_name(id).c_str(), 0);
        fsync(dirfd);
        Fail(folder + "/" + action_name(id), error);
        close(dirfd);
        return false;
    }
    fSynced = fEnd;

    drop_past_bound(dirfd, ids, bound);
    close(dirfd);
    return true;
}

int Writer::OpenFolder(const std::string& folder)
{
    std::string why;
    int dirfd = open_folder(folder, &why);
    if (dirfd < 0) {
        Fail(folder, errno);
        fError = why;
    }
    return dirfd;
}

bool Writer::Continue(const std::string& folder, uint64_t id)
{
    End();
    fError.clear();
    fErrno = 0;
    fPending.clear();
    int dirfd = OpenFolder(folder);
    if (dirfd < 0)
        return false;
    std::string why;
    struct stat st;
    std::string name = action_name(id);
    int fd = open_action(dirfd, name, O_RDWR, &st, &why);
    close(dirfd);
    std::string path = action_path(folder, id);
    if (fd < 0) {
        fErrno = EACCES;
        fError = path + ": " + why;
        return false;
    }
    Action action;
    uint64_t end = 0;
    if (!scan(fd, static_cast<uint64_t>(st.st_size), &action, Depth::kSummary, &end) ||
        action.id != id) {
        fErrno = EINVAL;
        fError = path + ": the journal file has no readable start";
    } else if (being_written(fd, action) || !lock_gone_writer(fd)) {
        fErrno = EBUSY;
        fError = path + ": still being written";
    } else if (action.ended) {
        fErrno = EEXIST;
        fError = path + ": already ended";
    } else if (ftruncate(fd, static_cast<off_t>(end)) != 0 || fdatasync(fd) != 0) {
        fErrno = errno;
        fError = path + ": " + strerror(errno);
    } else {
        fFd = fd;
        fId = id;
        fEnd = fReserved = fSynced = end;
        // The records' mapping through a descriptor without the lock, as
        // Begin has it.
        fMapFd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        struct stat mapped;
        fNoMap = fMapFd < 0 || fstat(fMapFd, &mapped) != 0 || mapped.st_dev != st.st_dev ||
                 mapped.st_ino != st.st_ino;
        fFiles = static_cast<uint32_t>(action.records);
        fFailed = static_cast<uint32_t>(action.failed_records);
        return true;
    }
    close(fd);
    return false;
}

void Writer::Append(const std::string& payload)
{
    format::append_record(&fPending, payload);
}

void Writer::Flush()
{
    if (fFd < 0 || fPending.empty())
        return;
    if (!Put(fPending))
        Fail("journal action " + std::to_string(fId), errno);
    fPending.clear();
}

bool Writer::Put(const std::string& records)
{
    // Where room cannot be reserved and mapped (a file system without
    // fallocate or mmap, a disk too full for the room), plain writes say
    // whether the record itself fits.
    if (!fNoMap && (fMap == nullptr || fEnd + records.size() > fMapOffset + fMapLength) &&
        !Map(records.size()))
        fNoMap = true;
    if (fNoMap) {
        if (!write_at(fFd, records, fEnd)) {
            // Part of them may have gone past the end: cut off, so that the
            // next records follow the last whole one.
            int error = errno;
            if (ftruncate(fFd, static_cast<off_t>(fEnd)) == 0)
                fReserved = fEnd;
            errno = error;
            return false;
        }
        fEnd += records.size();
        fReserved = std::max(fReserved, fEnd);
        return true;
    }
    // Each record's sync word goes in after the rest of it: one that a
    // reader or a kill catches half copied is zeros there, not a record.
    char* to = fMap + (fEnd - fMapOffset);
    size_t pos = 0;
    while (pos + kHeadSize <= records.size()) {
        uint32_t length;
        memcpy(&length, records.data() + pos + 4, sizeof length);
        size_t size = std::min(kHeadSize + static_cast<size_t>(length), records.size() - pos);
        memcpy(to + pos + 4, records.data() + pos + 4, size - 4);
        std::atomic_thread_fence(std::memory_order_release);
        memcpy(to + pos, records.data() + pos, 4);
        pos += size;
    }
    fEnd += records.size();
    return true;
}

// A mapping from the page of the records' end that holds `needed` more
// bytes, the room reserved on the disk first: a page of the mapping
// without its blocks would kill the program when the disk is full. A
// quarter megabyte holds about 2,000 records: room reserved and cut off
// again at the end costs more the more of it there is, and a new window
// costs little.
bool Writer::Map(size_t needed)
{
    constexpr uint64_t kWindow = 1u << 18;
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t from = fEnd / page * page;
    uint64_t length = std::max(kWindow, (fEnd - from + needed + page - 1) / page * page);
    Unmap();
    if (from + length > fReserved) {
        int r;
        do {
            r = fallocate(fFd, 0, static_cast<off_t>(fReserved),
                          static_cast<off_t>(from + length - fReserved));
        } while (r != 0 && errno == EINTR);
        if (r != 0)
            return false;
        fReserved = from + length;
    }
    void* map =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fMapFd, static_cast<off_t>(from));
    if (map == MAP_FAILED)
        return false;
    fMap = static_cast<char*>(map);
    fMapLength = length;
    fMapOffset = from;
    return true;
}

void Writer::Unmap()
{
    if (fMap != nullptr)
        munmap(fMap, fMapLength);
    fMap = nullptr;
    fMapLength = 0;
}

bool Writer::Trim()
{
    Unmap();
    if (fReserved == fEnd)
        return true;
    int r;
    do {
        r = ftruncate(fFd, static_cast<off_t>(fEnd));
    } while (r != 0 && errno == EINTR);
    if (r == 0)
        fReserved = fEnd;
    return r == 0;
}

void Writer::Before(const FileBefore& before)
{
    if (fFd < 0)
        return;
    std::string payload = encode_before(before, fFiles++);
    if (fEnd + fPending.size() + 2 * kHeadSize + payload.size() + 64 > kMaxActionBytes) {
        // Past this a reader would not take the action.
        Fail("journal action " + std::to_string(fId), EFBIG);
        return;
    }
    Append(payload);
    Flush();
}

bool Writer::Record(const FileBefore& before, uint32_t* seq)
{
    if (fFd < 0) {
        errno = fErrno != 0 ? fErrno : EBADF;
        return false;
    }
    size_t outcomes = fPending.size();
    Append(encode_before(before, fFiles));
    // A record that does not fit is not kept, and the writer stays open
    // for the end of the action and for the next files, which may fit. The
    // outcomes that were to go with it wait for the next.
    if (!Put(fPending)) {
        int error = errno;
        fPending.resize(outcomes);
        errno = error;
        return false;
    }
    fPending.clear();
    *seq = fFiles++;
    return true;
}

bool Writer::StartDurable(uint64_t* end)
{
    if (fFd < 0) {
        errno = fErrno != 0 ? fErrno : EBADF;
        return false;
    }
    // The outcomes waiting go out with the sync when they fit. On a full
    // disk they wait for the next record or the end: the sync is for the
    // records already put, whose files may be changed once it returns, and
    // a refusal of those would leave records of files never changed.
    if (!fPending.empty() && Put(fPending))
        fPending.clear();
    *end = fEnd;
    return true;
}

bool Writer::Durable()
{
    uint64_t end;
    if (!StartDurable(&end))
        return false;
    if (fSynced == end)
        return true;
    if (fdatasync(fFd) != 0)
        return false;
    Synced(end);
    return true;
}

void Writer::After(const FileAfter& after)
{
    FileAfter last = after;
    last.seq = fFiles - 1;
    Outcome(last);
}

void Writer::Outcome(const FileAfter& after)
{
    if (fFd < 0)
        return;
    std::string p;
    put_u8(p, kAfter);
    put_u32(p, after.seq);
    put_u32(p, static_cast<uint32_t>(after.failures.size()));
    for (const Failure& f : after.failures) {
        put_str(p, f.what);
        put_str(p, f.status);
    }
    if (!after.failures.empty())
        fFailed++;
    Append(p);
}

void Writer::Sync()
{
    Flush();
    if (fFd >= 0) {
        Trim();
        fdatasync(fFd);
    }
}

void Writer::End()
{
    if (fFd < 0)
        return;
    std::string p;
    put_u8(p, kEnd);
    put_u32(p, fFiles);
    put_u32(p, fFailed);
    Append(p);
    Flush();
    if (fFd >= 0) {
        if (!Trim() || fdatasync(fFd) != 0)
            fError = "journal action " + std::to_string(fId) + ": " + strerror(errno);
        CloseFiles();
    }
}

} // namespace journal
