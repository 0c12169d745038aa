#include "File.h"

#include "AttributeCodec.h"
#include "Entry.h"
#include "HandlerCache.h"
#include "List.h"
#include "OS.h"
#include "QuietThread.h"
#include "ReadAhead.h"
#include "StoragePrivate.h"

#include <Journal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// How far the looks may run ahead of the thread that takes them: each holds
// a descriptor open. They start again once it has taken half of that.
constexpr size_t kWindow = 32;
// More threads only contend for the same folder and descriptor table, on a
// disk that answers at once. When the taking thread finds the looks behind
// it (a share, where each call waits for a round trip), more are started,
// up to as many as keep a share busy.
constexpr size_t kMostThreads = 3;
constexpr size_t kMostThreadsBehind = 16;
// A look that takes longer than this (microseconds) waits on round trips
// rather than on a processor: more threads then help.
constexpr int64 kSlowLook = 100;
// A look of 9 calls that takes longer than this (microseconds) means a save's
// 2 to 5 calls take longer than a work queue runs where handed (0.1 ms).
constexpr int64 kLeftToTakerLook = 500;
constexpr const char kTypeKey[] = "user.BEOS:TYPE";

// The writes of this process of one kind, the last of them by file: a look
// read before a write to its file must not serve what it read.
class file_writes {
public:
    uint64 count()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fCount;
    }

    void note(uint64 device, uint64 inode)
    {
        std::lock_guard<std::mutex> guard(fLock);
        fCount++;
        fLast[fCount % kKept] = {device, inode};
    }

    // Whether none of the writes after `*since` was to the file (device,
    // inode), nor to a file the writer could not tell; when so, `*since`
    // moves to the last, so that the next question need not go over them.
    bool none_since(uint64* since, uint64 device, uint64 inode)
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (fCount == *since)
            return true;
        if (fCount - *since > kKept)
            return false;
        for (uint64 write = *since + 1; write <= fCount; write++) {
            const file_id& w = fLast[write % kKept];
            if ((w.device == 0 && w.inode == 0) || (w.device == device && w.inode == inode))
                return false;
        }
        *since = fCount;
        return true;
    }

private:
    struct file_id {
        uint64 device;
        uint64 inode;
    };
    static constexpr size_t kKept = 256;
    std::mutex fLock;
    uint64 fCount = 0;
    std::array<file_id, kKept> fLast;
};

file_writes sAttributeWrites;
file_writes sDataWrites;

std::atomic<uint64> sTaken{0};
std::atomic<uint64> sTailsServed{0};

// A slot's way: a look starts it, the taking thread ends it.
enum slot_state : int {
    kEmpty,
    kLooking,
    kReady,
    kFailed,
    kPassed, // the taking thread went by first: the look is dropped
    kTaken,
};

} // namespace

struct BFileReadAhead::state {
    std::vector<const entry_ref*> refs;
    int flags = 0;
    std::vector<std::string> keys;
    size_t tail = 0;
    uint64 cache = 0;
    bool refound = false;

    std::unique_ptr<std::atomic<int>[]> slots;
    std::unique_ptr<early_look*[]> looks;
    // The next slot the taking thread comes to, and the next to look at.
    std::atomic<size_t> cursor{0};
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};

    std::mutex waitLock;
    std::condition_variable resume;
    std::atomic<int> sleepers{0};
    std::atomic<size_t> wakeAt{0};

    std::vector<std::thread> threads;
    size_t mostThreads = 0;
    // How long a look has taken of late, in microseconds (a running mean).
    std::atomic<int64> usualLook{0};
    state* previous = nullptr;

    bool add_thread();
    void add_thread_if_slow();

    void look_ahead();
    std::unique_ptr<early_look> look_at(size_t index) const;
    std::unique_ptr<early_look> take(const char* path, int openFlags);
};

namespace {

thread_local BFileReadAhead::state* tReadAhead = nullptr;

} // namespace

early_look::~early_look()
{
    if (fd >= 0)
        close(fd);
}

std::unique_ptr<early_look> BFileReadAhead::state::look_at(size_t index) const
{
    auto look = std::make_unique<early_look>();
    look->cache = cache;
    // Counted before anything is read: a change made from here on may come
    // before or after the reads.
    look->attributeWrites = sAttributeWrites.count();
    look->dataWrites = sDataWrites.count();
    int fd = be_private::open_node(refs[index]->path(), flags);
    if (fd < 0)
        return nullptr;
    look->fd = fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    look->device = static_cast<uint64>(st.st_dev);
    look->inode = static_cast<uint64>(st.st_ino);
    look->size = static_cast<int64>(st.st_size);
    look->changedSeconds = static_cast<int64>(st.st_ctim.tv_sec);
    look->changedNanoseconds = static_cast<int64>(st.st_ctim.tv_nsec);
    look->values.resize(keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        early_look::value& value = look->values[i];
        value.key = &keys[i];
        if (journal::read_attr(fd, keys[i], &value.stored))
            value.what = early_look::kPresent;
        else if (errno == ENODATA && keys[i] != kTypeKey)
            value.what = early_look::kAbsent; // a file without a type goes to the type hook
    }
    if (tail > 0 && st.st_size >= static_cast<off_t>(tail)) {
        look->tail.resize(tail);
        ssize_t got;
        do {
            got = pread(fd, look->tail.data(), tail, st.st_size - static_cast<off_t>(tail));
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(tail))
            look->tail.clear();
    }
    return look;
}

void BFileReadAhead::state::look_ahead()
{
    const size_t count = refs.size();
    while (!stop.load()) {
        size_t index = next.load();
        size_t taken = cursor.load();
        if (index >= count)
            return;
        if (index < taken) {
            // Those the taking thread went by need no look.
            next.compare_exchange_weak(index, taken);
            continue;
        }
        if (index >= taken + kWindow) {
            std::unique_lock<std::mutex> lock(waitLock);
            wakeAt.store(index + 1 - kWindow / 2);
            sleepers.fetch_add(1);
            resume.wait(lock, [&] { return stop.load() || cursor.load() + kWindow / 2 > index; });
            sleepers.fetch_sub(1);
            continue;
        }
        if (!next.compare_exchange_weak(index, index + 1))
            continue;
        int expected = kEmpty;
        if (!slots[index].compare_exchange_strong(expected, kLooking))
            continue;
        std::unique_ptr<early_look> look;
        auto start = std::chrono::steady_clock::now();
        try {
            look = look_at(index);
        } catch (const std::bad_alloc&) {
            // No memory for a look: the file is opened as usual.
        }
        int64 took = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
        int64 usual = usualLook.load(std::memory_order_relaxed);
        usualLook.store(usual + (took - usual) / 8, std::memory_order_relaxed);
        looks[index] = look.get();
        expected = kLooking;
        if (slots[index].compare_exchange_strong(expected, look ? kReady : kFailed)) {
            look.release();
            slots[index].notify_all();
        } else {
            looks[index] = nullptr; // passed by meanwhile: dropped here
        }
    }
}

// When the looks are behind the taking thread because they wait on round
// trips, one more thread looks from now on.
void BFileReadAhead::state::add_thread_if_slow()
{
    if (usualLook.load(std::memory_order_relaxed) >= kSlowLook)
        add_thread();
}

bool BFileReadAhead::state::add_thread()
{
    if (threads.size() >= mostThreads)
        return false;
    if (be_private::start_quiet_thread(&threads, [this] { look_ahead(); }))
        return true;
    // Fewer threads look, or none: the files are opened as usual.
    mostThreads = threads.size();
    return false;
}

std::unique_ptr<early_look> BFileReadAhead::state::take(const char* path, int openFlags)
{
    size_t index = cursor.load(std::memory_order_relaxed);
    if (openFlags != flags || index >= refs.size() || HandlerCache::Current() != cache ||
        strcmp(refs[index]->path(), path) != 0)
        return nullptr;
    cursor.store(index + 1);
    if (sleepers.load() > 0 && index + 1 >= wakeAt.load()) {
        std::lock_guard<std::mutex> lock(waitLock);
        resume.notify_all();
    }
    int seen = slots[index].load();
    for (;;) {
        if (seen == kReady) {
            slots[index].store(kTaken);
            std::unique_ptr<early_look> look(looks[index]);
            looks[index] = nullptr;
            if (!read_ahead::holds(look.get()))
                return nullptr;
            look->takenChanges = be_private::data_changes();
            // The taker finds each file again before it writes it: where
            // the looks wait long for round trips (so that its saves do
            // too, and run on threads of their own, which look the path up
            // again), the check is left to it.
            bool leftToTaker =
                refound && usualLook.load(std::memory_order_relaxed) >= kLeftToTakerLook;
            struct stat st;
            if (!leftToTaker &&
                (fstat(look->fd, &st) != 0 || st.st_nlink == 0 ||
                 st.st_ctim.tv_sec != look->changedSeconds ||
                 st.st_ctim.tv_nsec != look->changedNanoseconds || st.st_size != look->size))
                return nullptr;
            look->unchecked = leftToTaker;
            sTaken.fetch_add(1, std::memory_order_relaxed);
            return look;
        }
        if (seen == kFailed)
            return nullptr;
        // The looks are behind this thread: one more looks from now on.
        if (seen == kLooking) {
            // Under way: it ends sooner than an open of our own would.
            // Not through before_wait(), as the readers' end (Waiting.h).
            add_thread_if_slow();
            slots[index].wait(kLooking);
            seen = slots[index].load();
            continue;
        }
        // Not looked at yet: never waited for.
        if (slots[index].compare_exchange_strong(seen, kPassed)) {
            add_thread_if_slow();
            return nullptr;
        }
    }
}

BFileReadAhead::BFileReadAhead(const BList* refs, uint32 openMode, const char* const* attributes,
                               int32 attributeCount, size_t tail, bool refound)
{
    uint64 cache = HandlerCache::Current();
    int32 count = refs == nullptr ? 0 : refs->CountItems();
    size_t processors = usable_processors();
    if (cache == 0 || count < 2 || processors < 2 || attributeCount < 0)
        return;
    int flags;
    if (openMode == B_READ_ONLY)
        flags = O_RDONLY;
    else if (openMode == B_READ_WRITE)
        flags = O_RDWR;
    else
        return;

    auto s = std::make_unique<state>();
    // As BFile opens a file: non-blocking, so that a FIFO cannot hang it.
    s->flags = flags | O_NONBLOCK;
    s->tail = tail;
    s->cache = cache;
    s->refound = refound;
    s->refs.reserve(static_cast<size_t>(count));
    for (int32 i = 0; i < count; i++) {
        const entry_ref* ref = static_cast<const entry_ref*>(refs->ItemAt(i));
        if (ref == nullptr || !ref->IsSet())
            return; // a list a BFile would refuse: no look at it
        s->refs.push_back(ref);
    }
    for (int32 i = 0; i < attributeCount; i++) {
        std::string key;
        if (attribute_codec::key_for(B_OK, attributes[i], &key) != B_OK)
            return;
        s->keys.push_back(std::move(key));
    }
    s->slots = std::make_unique<std::atomic<int>[]>(s->refs.size());
    s->looks = std::make_unique<early_look*[]>(s->refs.size());

    s->mostThreads = std::min({processors - 1, kMostThreadsBehind, s->refs.size()});
    size_t wanted = std::min(s->mostThreads, kMostThreads);
    while (s->threads.size() < wanted && s->add_thread()) {
    }
    if (s->threads.empty())
        return;
    s->previous = tReadAhead;
    tReadAhead = s.get();
    fState = std::move(s);
}

BFileReadAhead::~BFileReadAhead()
{
    if (!fState)
        return;
    tReadAhead = fState->previous;
    {
        std::lock_guard<std::mutex> lock(fState->waitLock);
        fState->stop.store(true);
        fState->resume.notify_all();
    }
    // Not through before_wait(): the readers only open and read what the
    // batch named (Waiting.h).
    for (std::thread& thread : fState->threads)
        thread.join();
    for (size_t i = 0; i < fState->refs.size(); i++) {
        if (fState->slots[i].load() == kReady)
            delete fState->looks[i];
    }
}

namespace read_ahead {

std::unique_ptr<early_look> take(const char* path, int flags)
{
    if (tReadAhead == nullptr || path == nullptr)
        return nullptr;
    return tReadAhead->take(path, flags);
}

uint64 taken()
{
    return sTaken.load();
}

uint64 tails_served()
{
    return sTailsServed.load();
}

void settle()
{
    BFileReadAhead::state* s = tReadAhead;
    if (s == nullptr)
        return;
    size_t from = s->cursor.load();
    size_t to = std::min(s->refs.size(), from + kWindow);
    for (size_t i = from; i < to; i++) {
        int seen;
        while ((seen = s->slots[i].load()) == kEmpty || seen == kLooking)
            std::this_thread::yield();
    }
}

bool holds(early_look* look)
{
    if (look == nullptr || look->cache == 0 || look->cache != HandlerCache::Current())
        return false;
    return sAttributeWrites.none_since(&look->attributeWrites, look->device, look->inode);
}

bool serve(early_look* look, const std::string& key, type_code* type, std::string* value,
           status_t* status)
{
    for (early_look::value& v : look->values) {
        if (*v.key != key)
            continue;
        if (v.what != early_look::kPresent && v.what != early_look::kAbsent)
            return false;
        if (!holds(look))
            return false;
        if (v.what == early_look::kPresent) {
            attribute_codec::decode(v.stored, type, value);
            *status = B_OK;
        } else {
            *status = B_ENTRY_NOT_FOUND;
        }
        v.stored.clear();
        v.what = early_look::kServed;
        return true;
    }
    return false;
}

bool serve_tail(early_look* look, int64 position, void* buffer, size_t size)
{
    int64 start = look->size - static_cast<int64>(look->tail.size());
    if (look->tail.empty() || position < start || size > look->tail.size() ||
        position - start > static_cast<int64>(look->tail.size() - size) ||
        look->cache != HandlerCache::Current() ||
        !sDataWrites.none_since(&look->dataWrites, look->device, look->inode))
        return false;
    memcpy(buffer, look->tail.data() + (position - start), size);
    // Served once: a second read asks the file.
    look->tail.clear();
    sTailsServed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void wrote_attribute(uint64 device, uint64 inode)
{
    sAttributeWrites.note(device, inode);
}

void wrote_data(uint64 device, uint64 inode)
{
    sDataWrites.note(device, inode);
}

} // namespace read_ahead
