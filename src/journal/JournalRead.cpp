// The journal's reading: an action file record by record, and the folder's
// actions.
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

// #pragma mark - Reading

namespace {

// An action file's records, one at a time: what is held is one record (or
// a piece of the file), never the file.
class RecordStream {
public:
    enum Result { kRecord, kFileEnd, kRoom, kDamage };

    RecordStream(int fd, uint64_t size) : fFd(fd), fSize(size) {}

    // The magic line; false when the file does not start with it.
    bool Start()
    {
        if (!Fill(0, sizeof format::kMagic) ||
            memcmp(fBuffer.data(), format::kMagic, sizeof format::kMagic) != 0)
            return false;
        fPos = sizeof format::kMagic;
        return true;
    }
    // The next record's payload. kRoom: only zeros from here on (the room
    // a writer reserved ahead), when `room` allows them. kDamage: what
    // stops the reading, said in `damage`.
    Result Next(bool room, const char** payload, uint32_t* length, std::string* damage)
    {
        fRecord = fPos;
        if (fPos == fSize)
            return kFileEnd;
        uint64_t left = fSize - fPos;
        if (left < kHeadSize || !Fill(fPos, kHeadSize)) {
            if (room && AllZeros())
                return kRoom;
            *damage = Skipped("a record cut short");
            return kDamage;
        }
        Reader head(Here(), kHeadSize);
        uint32_t sync = head.u32(), size = head.u32(), crc = head.u32();
        if (sync == 0 && room && AllZeros())
            return kRoom;
        if (size > left - kHeadSize) {
            *damage = Skipped("a record cut short");
            return kDamage;
        }
        if (sync != kSync || size > kMaxRecord || !Fill(fPos, kHeadSize + size) ||
            crc != crc_of(Here() + kHeadSize, size)) {
            *damage = Skipped("a damaged record");
            return kDamage;
        }
        *payload = Here() + kHeadSize;
        *length = size;
        fPos += kHeadSize + size;
        return kRecord;
    }
    // Where the record last asked for starts: after a kRecord, where it
    // does not read.
    uint64_t RecordStart() const { return fRecord; }
    // Where the whole records end.
    uint64_t Position() const { return fPos; }

private:
    const char* Here() const { return fBuffer.data() + (fPos - fBufferAt); }
    std::string Skipped(const char* what) const
    {
        return std::string(what) + " at byte " + std::to_string(fPos) + " (" +
               std::to_string(fSize - fPos) + " bytes skipped)";
    }
    // Makes the buffer hold [at, at + n); false when the file ends sooner.
    bool Fill(uint64_t at, size_t n)
    {
        if (at >= fBufferAt && at + n <= fBufferAt + fBuffer.size())
            return true;
        constexpr size_t kPiece = 1u << 20;
        size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, kPiece), fSize - at));
        if (want < n)
            return false;
        fBuffer.resize(want);
        size_t got = 0;
        while (got < want) {
            ssize_t r = pread(fFd, fBuffer.data() + got, want - got, static_cast<off_t>(at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        fBuffer.resize(got);
        fBufferAt = at;
        return got >= n;
    }
    bool AllZeros()
    {
        for (uint64_t at = fPos; at < fSize;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(1u << 20, fSize - at));
            if (!Fill(at, n))
                return false;
            const char* from = fBuffer.data() + (at - fBufferAt);
            if (!std::all_of(from, from + n, [](char c) { return c == '\0'; }))
                return false;
            at += n;
        }
        return true;
    }

    int fFd;
    uint64_t fSize;
    uint64_t fPos = 0;
    uint64_t fRecord = 0;
    std::string fBuffer;
    uint64_t fBufferAt = 0;
};

} // namespace

namespace {

// What a scan keeps between an action's records.
struct ScanState {
    Action* action;
    Depth depth;
    // The paths of the files whose outcome is still to come, when not every
    // file is kept: a batch records a group of files before their outcomes.
    std::unordered_map<uint32_t, std::string> awaiting;
    // The files counted once each, by their paths' hashes: the paths
    // themselves would cost as much as the records.
    std::unordered_set<size_t> paths, failedPaths;

    // The action's first record; false when it is none.
    bool Begin(Reader& r, uint8_t kind)
    {
        bool ok = kind == kBegin;
        action->id = r.u64();
        action->time = static_cast<int64_t>(r.u64());
        action->pid = static_cast<int32_t>(r.u32());
        action->what = r.str();
        action->undoes = r.u64();
        // Who writes it; not in the actions of older writers.
        if (!r.at_end()) {
            action->started = r.u64();
            action->pid_namespace = r.u64();
        }
        return ok && r.ok();
    }

    // A file's record, before its save.
    bool Before(Reader& r)
    {
        File f;
        bool ok = decode_before(r, &f.before);
        if (ok) {
            action->records++;
            if (paths.insert(std::hash<std::string>()(f.before.path)).second)
                action->file_count++;
            if (depth == Depth::kOutcomes) {
                f.before.old_block.clear();
                f.before.new_block.clear();
                f.before.attrs.clear();
            }
            if (depth == Depth::kWhole || depth == Depth::kOutcomes)
                action->files.push_back(std::move(f));
            else
                awaiting[f.before.seq] = std::move(f.before.path);
        }
        return ok;
    }

    // A file's outcome, after its save.
    bool After(Reader& r)
    {
        FileAfter a;
        a.seq = r.u32();
        uint32_t count = r.u32();
        for (uint32_t i = 0; i < count && r.ok(); i++) {
            Failure f;
            f.what = r.str();
            f.status = r.str();
            a.failures.push_back(std::move(f));
        }
        bool failing = r.ok() && !a.failures.empty();
        if (failing)
            action->failed_records++;
        if (depth == Depth::kWhole || depth == Depth::kOutcomes) {
            // The file's record is the latest one with its number.
            auto it = std::find_if(action->files.rbegin(), action->files.rend(),
                                   [&](const File& f) { return f.before.seq == a.seq; });
            bool ok = r.ok() && it != action->files.rend();
            if (ok && failing &&
                failedPaths.insert(std::hash<std::string>()(it->before.path)).second)
                action->failed_count++;
            if (ok) {
                it->done = true;
                it->after = std::move(a);
            }
            return ok;
        }
        auto it = awaiting.find(a.seq);
        bool ok = r.ok() && it != awaiting.end();
        if (ok && failing && failedPaths.insert(std::hash<std::string>()(it->second)).second)
            action->failed_count++;
        if (ok && depth == Depth::kFailures && !a.failures.empty()) {
            File failed;
            failed.before.seq = a.seq;
            failed.before.path = std::move(it->second);
            failed.done = true;
            failed.after = std::move(a);
            action->files.push_back(std::move(failed));
        }
        if (ok)
            awaiting.erase(it);
        return ok;
    }
};

} // namespace

// Reads the records after the magic into `action`, keeping of its files
// what `depth` asks for. False when the first record is not a start. With
// `end`, where its whole records end.
bool scan(int fd, uint64_t size, Action* action, Depth depth, uint64_t* end, bool* journal)
{
    RecordStream stream(fd, size);
    if (!stream.Start()) {
        if (journal != nullptr)
            *journal = false;
        return false;
    }
    bool begun = false;
    ScanState state{action, depth, {}, {}, {}};
    for (;;) {
        const char* payload = nullptr;
        uint32_t length = 0;
        std::string damage;
        RecordStream::Result result =
            stream.Next(begun && !action->ended, &payload, &length, &damage);
        if (result == RecordStream::kDamage)
            action->damage = damage;
        if (result != RecordStream::kRecord)
            break;
        Reader r(payload, length);
        uint8_t kind = r.u8();
        bool ok = true;
        if (!begun) {
            begun = state.Begin(r, kind);
            ok = kind == kBegin;
        } else if (kind == kBefore) {
            ok = state.Before(r);
        } else if (kind == kAfter) {
            ok = state.After(r);
        } else if (kind == kEnd) {
            r.u32();
            r.u32();
            action->ended = r.ok();
        } else {
            ok = false;
        }
        if (!ok || !r.ok() || !r.at_end()) {
            action->damage =
                "a record that does not read at byte " + std::to_string(stream.RecordStart());
            break;
        }
    }
    if (end != nullptr)
        *end = action->damage.empty() ? stream.Position() : stream.RecordStart();
    return begun;
}

// Opens an action file for `flags` when it can be one of ours: a regular
// file, the user's own, no larger than an action grows. Else -1 with the
// reason in `error`.
int open_action(int dirfd, const std::string& path, int flags, struct stat* st, std::string* error)
{
    int fd = openat(dirfd, path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = strerror(errno);
        return -1;
    }
    if (fstat(fd, st) != 0)
        *error = strerror(errno);
    else if (!S_ISREG(st->st_mode))
        *error = "not a regular file";
    else if (st->st_uid != geteuid())
        *error = "not yours (its owner is user " + std::to_string(st->st_uid) + ")";
    else if (static_cast<uint64_t>(st->st_size) > kMaxActionBytes)
        *error = std::to_string(static_cast<uint64_t>(st->st_size) >> 20) +
                 " MiB, larger than any action";
    else
        return fd;
    close(fd);
    return -1;
}

// Whether the writer of the action open at `fd` is still at it: it holds
// the file locked until it ends it. A killed writer's lock can outlive it
// for a moment (the kernel lets go of a mapped file after the process has
// gone), so a lock whose process is gone does not count.
bool being_written(int fd, const Action& action)
{
    if (flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return false;
    return writer_runs(action);
}

// Takes the lock a writer that is gone held, which the kernel lets go of
// a moment after it.
bool lock_gone_writer(int fd)
{
    for (int attempt = 0; attempt < 200; attempt++) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

std::string action_path(const std::string& folder, uint64_t id)
{
    return folder + "/" + action_name(id);
}

bool read_action(const std::string& path, Action* action, std::string* error, Depth depth)
{
    struct stat st;
    int fd = open_action(AT_FDCWD, path, O_RDONLY, &st, error);
    if (fd < 0) {
        *error = path + ": " + *error;
        return false;
    }
    action->path = path;
    bool journal = true;
    bool begun = scan(fd, static_cast<uint64_t>(st.st_size), action, depth, nullptr, &journal);
    if (begun)
        action->running = being_written(fd, *action);
    close(fd);
    if (!begun) {
        *error =
            path + ": " +
            (journal ? "the journal file has no readable start" : "not a Pelkorin journal file");
        return false;
    }
    return true;
}

bool read_actions(const std::string& folder, std::vector<Action>* actions, std::string* error,
                  std::vector<std::string>* warnings, Depth depth)
{
    int dirfd = open_folder(folder, error);
    if (dirfd < 0)
        return false;
    std::vector<std::string> others;
    std::vector<uint64_t> ids = action_ids(dirfd, &others);
    close(dirfd);
    for (const std::string& name : others)
        warnings->push_back(folder + "/" + name + ": not a Pelkorin journal file, left alone");
    for (uint64_t id : ids) {
        Action action;
        std::string why;
        std::string path = action_path(folder, id);
        if (!read_action(path, &action, &why, depth)) {
            if (access(path.c_str(), F_OK) == 0 || errno != ENOENT)
                warnings->push_back(why + ", left alone"); // one dropped meanwhile is no news
        } else if (action.id != id) {
            warnings->push_back(path + ": holds action " + std::to_string(action.id) + ", not " +
                                std::to_string(id) + ", left alone");
        } else {
            actions->push_back(std::move(action));
        }
    }
    return true;
}

} // namespace journal
