#include "Journal.h"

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

namespace format {
const char kMagic[16] = {'P', 'E', 'L', 'K', 'O', 'R', 'I', 'N',
                         ' ', 'J', 'R', 'N', 'L', ' ', '1', '\n'};
}

namespace {

constexpr uint32_t kSync = 0x4352504b; // "KPRC" in the file
constexpr size_t kHeadSize = 12;
// A record longer than this is damage, not a record: no save writes one.
constexpr uint32_t kMaxRecord = 16u << 20;
constexpr char kPrefix[] = "action-";

enum Kind : uint8_t { kBegin = 'B', kBefore = 'F', kAfter = 'D', kEnd = 'E' };
enum : uint8_t { kWritesBlock = 1, kHadTag = 2, kRemovesBlock = 4 };

// #pragma mark - Encoding

void put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<char>(value >> (8 * i)));
}
void put_u8(std::string& out, uint8_t v)
{
    put(out, v, 1);
}
void put_u32(std::string& out, uint32_t v)
{
    put(out, v, 4);
}
void put_u64(std::string& out, uint64_t v)
{
    put(out, v, 8);
}
void put_str(std::string& out, const std::string& s)
{
    put_u32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

uint32_t crc_of(const char* data, size_t size)
{
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Reads a payload; every getter fails once the bytes run out.
class Reader {
public:
    Reader(const char* data, size_t size) : fData(data), fSize(size) {}
    bool ok() const { return fOk; }
    bool at_end() const { return fPos == fSize; }
    uint64_t get(int bytes)
    {
        if (!fOk || fSize - fPos < static_cast<size_t>(bytes)) {
            fOk = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(fData[fPos + i])) << (8 * i);
        fPos += bytes;
        return v;
    }
    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    std::string bytes(size_t n)
    {
        if (!fOk || fSize - fPos < n) {
            fOk = false;
            return {};
        }
        std::string s(fData + fPos, n);
        fPos += n;
        return s;
    }
    std::string str() { return bytes(u32()); }

private:
    const char* fData;
    size_t fSize;
    size_t fPos = 0;
    bool fOk = true;
};

// `b` as the action's file number `seq`.
std::string encode_before(const FileBefore& b, uint32_t seq)
{
    std::string p;
    p.reserve(64 + b.path.size() + 2 * kBlockSize + 64 * b.attrs.size());
    put_u8(p, kBefore);
    put_u32(p, seq);
    put_str(p, b.path);
    put_u64(p, b.device);
    put_u64(p, b.inode);
    put_u64(p, static_cast<uint64_t>(b.size));
    put_u8(p, (b.writes_block ? kWritesBlock : 0) | (b.had_tag ? kHadTag : 0) |
                  (b.removes_block ? kRemovesBlock : 0));
    if (b.had_tag)
        p += b.old_block;
    if (b.writes_block)
        p += b.new_block;
    put_u32(p, static_cast<uint32_t>(b.attrs.size()));
    for (const AttrChange& a : b.attrs) {
        put_str(p, a.key);
        put_u8(p, (a.had_old ? 1 : 0) | (a.removes ? 2 : 0));
        if (a.had_old)
            put_str(p, a.old_value);
        if (!a.removes)
            put_str(p, a.new_value);
    }
    return p;
}

bool decode_before(Reader& r, FileBefore* b)
{
    b->seq = r.u32();
    b->path = r.str();
    b->device = r.u64();
    b->inode = r.u64();
    b->size = static_cast<int64_t>(r.u64());
    uint8_t flags = r.u8();
    b->writes_block = flags & kWritesBlock;
    b->had_tag = flags & kHadTag;
    b->removes_block = flags & kRemovesBlock;
    if (b->had_tag)
        b->old_block = r.bytes(kBlockSize);
    if (b->writes_block)
        b->new_block = r.bytes(kBlockSize);
    uint32_t count = r.u32();
    for (uint32_t i = 0; i < count && r.ok(); i++) {
        AttrChange a;
        a.key = r.str();
        uint8_t changeFlags = r.u8();
        a.had_old = changeFlags & 1;
        a.removes = changeFlags & 2;
        if (a.had_old)
            a.old_value = r.str();
        if (!a.removes)
            a.new_value = r.str();
        b->attrs.push_back(std::move(a));
    }
    return r.ok();
}

// #pragma mark - Files and folders

bool write_at(int fd, const std::string& bytes, uint64_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes `path` and its missing parents, private to the user as the base
// directory rules ask.
bool make_folders(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    }
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The action numbers in the folder, ascending.
std::vector<uint64_t> action_ids(int dirfd, std::vector<std::string>* others = nullptr)
{
    std::vector<uint64_t> ids;
    int fd = dup(dirfd);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return ids;
    }
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        size_t plen = sizeof kPrefix - 1;
        // Only the names a writer gives: "action-00009" is not action 9.
        bool digits = strncmp(name, kPrefix, plen) == 0 && name[plen] >= '1' && name[plen] <= '9' &&
                      strlen(name + plen) <= 18 &&
                      strspn(name + plen, "0123456789") == strlen(name + plen);
        if (digits)
            ids.push_back(strtoull(name + plen, nullptr, 10));
        else if (others != nullptr)
            others->push_back(name);
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string action_name(uint64_t id)
{
    return kPrefix + std::to_string(id);
}

// #pragma mark - Writers

// The pid namespace this process sees its numbers in, 0 when unknown.
uint64_t own_pid_namespace()
{
    struct stat st;
    return stat("/proc/self/ns/pid", &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

enum class Process { kRuns, kGone, kUnknown };

// Whether process `pid` runs, and since when (clock ticks since boot, which
// tell it from a later process given the same number), as /proc tells. One
// that has ended and waits to be reaped runs no more.
Process process_start(int32_t pid, uint64_t* started)
{
    *started = 0;
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ESRCH ? Process::kGone : Process::kUnknown;
    char text[2048];
    ssize_t got = read(fd, text, sizeof text - 1);
    int error = errno;
    close(fd);
    if (got <= 0)
        return got < 0 && error == ESRCH ? Process::kGone : Process::kUnknown;
    text[got] = '\0';
    // The program's name in parentheses may hold anything: the fields are
    // counted from its last ')', the state (the third) first.
    const char* at = strrchr(text, ')');
    if (at == nullptr || at[1] != ' ' || at[2] == '\0')
        return Process::kUnknown;
    at += 2;
    if (*at == 'Z' || *at == 'X' || *at == 'x')
        return Process::kGone;
    for (int field = 3; field < 22; field++) {
        at = strchr(at, ' ');
        if (at == nullptr)
            return Process::kUnknown;
        at++;
    }
    *started = strtoull(at, nullptr, 10);
    return *started != 0 ? Process::kRuns : Process::kUnknown;
}

// Whether the writer of `action`, whose file's lock is held, still writes
// it. The lock alone does not tell: what holds it may outlive a killed
// writer for a moment after the writer was reaped. A writer whose process
// runs no more, or whose number a later process has, is gone; where its
// process cannot be told apart (another pid namespace, /proc unreadable),
// the lock is taken at its word.
bool writer_runs(const Action& action)
{
    if (action.pid <= 0 ||
        (action.pid_namespace != 0 && action.pid_namespace != own_pid_namespace()))
        return true;
    uint64_t started;
    switch (process_start(action.pid, &started)) {
    case Process::kGone:
        return false;
    case Process::kRuns:
        // An older writer's action gives only the number.
        return action.started == 0 || action.started == started;
    case Process::kUnknown:
        return true;
    }
    return true;
}

} // namespace

// #pragma mark - Public helpers

int open_folder(const std::string& folder, std::string* error)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        if (errno == ENOENT)
            *error = "no journal at " + folder + ": nothing has been saved yet";
        else if (errno == ELOOP || errno == ENOTDIR)
            *error = folder + ": not a folder (a link or a file is not taken as the journal)";
        else
            *error = folder + ": " + strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        *error = folder + ": " + strerror(errno);
    } else if (st.st_uid != geteuid()) {
        *error = folder + ": not yours (its owner is user " + std::to_string(st.st_uid) +
                 "): not taken as the journal";
    } else if ((st.st_mode & 077) != 0) {
        // Another user who can write there could put an action in it.
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *error = folder + ": open to other users (mode " + mode +
                 "): not taken as the journal; chmod 700 makes it yours alone";
    } else {
        return fd;
    }
    close(fd);
    errno = EACCES;
    return -1;
}

std::string default_folder()
{
    const char* state = getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/pelkorin";
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/pelkorin";
}

std::string stored_value(uint32_t type, const void* data, size_t size)
{
    std::string v;
    v.reserve(4 + size);
    for (int shift = 24; shift >= 0; shift -= 8)
        v.push_back(static_cast<char>(type >> shift));
    v.append(static_cast<const char*>(data), size);
    return v;
}

bool read_attr(int fd, const std::string& key, std::string* value)
{
    // Most values are short: one call for them. A longer one is read into
    // a buffer of the kernel's limit, which holds any value: asking for its
    // size first would race with a writer that alternates a short and a
    // long value.
    char small[512];
    ssize_t got = fgetxattr(fd, key.c_str(), small, sizeof small);
    if (got >= 0) {
        value->assign(small, static_cast<size_t>(got));
        return true;
    }
    if (errno != ERANGE)
        return false;
    std::unique_ptr<char[]> large(new (std::nothrow) char[XATTR_SIZE_MAX]);
    if (!large) {
        errno = ENOMEM;
        return false;
    }
    got = fgetxattr(fd, key.c_str(), large.get(), XATTR_SIZE_MAX);
    if (got < 0)
        return false;
    value->assign(large.get(), static_cast<size_t>(got));
    return true;
}

void format::append_record(std::string* out, const std::string& payload)
{
    out->reserve(out->size() + kHeadSize + payload.size());
    put_u32(*out, kSync);
    put_u32(*out, static_cast<uint32_t>(payload.size()));
    put_u32(*out, crc_of(payload.data(), payload.size()));
    *out += payload;
}

std::string format::record(const std::string& payload)
{
    std::string r;
    append_record(&r, payload);
    return r;
}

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

// Reads the records after the magic into `action`, keeping of its files
// what `depth` asks for. False when the first record is not a start. With
// `end`, where its whole records end.
bool scan(int fd, uint64_t size, Action* action, Depth depth, uint64_t* end = nullptr,
          bool* journal = nullptr)
{
    RecordStream stream(fd, size);
    if (!stream.Start()) {
        if (journal != nullptr)
            *journal = false;
        return false;
    }
    bool begun = false;
    // The paths of the files whose outcome is still to come, when not every
    // file is kept: a batch records a group of files before their outcomes.
    std::unordered_map<uint32_t, std::string> awaiting;
    // The files counted once each, by their paths' hashes: the paths
    // themselves would cost as much as the records.
    std::unordered_set<size_t> paths, failedPaths;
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
            ok = kind == kBegin;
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
            begun = ok && r.ok();
        } else if (kind == kBefore) {
            File f;
            ok = decode_before(r, &f.before);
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
        } else if (kind == kAfter) {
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
                ok = r.ok() && it != action->files.rend();
                if (ok && failing &&
                    failedPaths.insert(std::hash<std::string>()(it->before.path)).second)
                    action->failed_count++;
                if (ok) {
                    it->done = true;
                    it->after = std::move(a);
                }
            } else {
                auto it = awaiting.find(a.seq);
                ok = r.ok() && it != awaiting.end();
                if (ok && failing &&
                    failedPaths.insert(std::hash<std::string>()(it->second)).second)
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
            }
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

} // namespace

// Takes the lock a writer that is gone held, which the kernel lets go of
// a moment after it.
static bool lock_gone_writer(int fd)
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
    std::string start =
        std::string(format::kMagic, sizeof format::kMagic) + format::record(payload);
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
        if (!write_at(fFd, records, fEnd))
            return false;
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
    Append(encode_before(before, fFiles));
    // A record that does not fit is not kept, and the writer stays open
    // for the end of the action and for the next files, which may fit.
    if (!Put(fPending)) {
        int error = errno;
        fPending.clear();
        // A plain write may have put part of the record past the end.
        if (fNoMap && ftruncate(fFd, static_cast<off_t>(fEnd)) == 0)
            fReserved = fEnd;
        errno = error;
        return false;
    }
    fPending.clear();
    *seq = fFiles++;
    return true;
}

bool Writer::Durable()
{
    if (fFd < 0) {
        errno = fErrno != 0 ? fErrno : EBADF;
        return false;
    }
    Flush();
    if (fFd < 0)
        return false;
    if (fSynced == fEnd)
        return true;
    uint64_t end = fEnd;
    if (fdatasync(fFd) != 0)
        return false;
    fSynced = end;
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
