#include "Node.h"

#include "AttributeCodec.h"
#include "Entry.h"
#include "HandlerCache.h"
#include "ReadAhead.h"
#include "StoragePrivate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unordered_map>
#include <unistd.h>

BNode::BNode(const entry_ref* ref)
{
    SetTo(ref);
}

BNode::BNode(const char* path)
{
    SetTo(path);
}

BNode::~BNode()
{
    Unset();
}

status_t BNode::SetTo(const entry_ref* ref)
{
    if (ref == nullptr || !ref->IsSet()) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->path());
}

// One open file, shared by the nodes that use it.
struct node_descriptor {
    explicit node_descriptor(int descriptor) : fd(descriptor) {}
    ~node_descriptor();
    int fd;
    std::string path; // the one it is offered by, once it is
    uint64 device = 0;
    uint64 inode = 0;
    bool offered = false;
    // Taken from a look that was not checked to be at its path still (where
    // the looks wait long for a share): the load reads what the look found,
    // but a save finds the file again before it writes.
    bool unchecked = false;
    // The handler cache in which the path was last seen to name this file.
    std::atomic<uint64> seen{0};

    // What the kit learnt of the file in one handler cache, which the
    // journal of saves takes instead of asking again: the size the BFile
    // that opened it knows, and the stored values of the attributes read or
    // written through it (`present` false: there was none).
    struct known_value {
        std::string key;
        bool present = false;
        std::string stored;
    };
    std::mutex knownLock;
    uint64 sizeCache = 0;
    uint64 sizeChanges = 0;
    int64 size = 0;
    uint64 valuesCache = 0;
    // Only for a file a BFile opened and offers (the one a save's journal
    // record reads from), made at its first value. A few: a save reads five
    // and writes one, and a full table forgets.
    std::unique_ptr<std::array<known_value, 8>> values;
    size_t valueCount = 0;

    // What a read-ahead found of the file before it was taken, under
    // knownLock.
    std::unique_ptr<early_look> early;
};

namespace {

// The files BFiles hold open, by the path they were opened on: a record of
// the editor opens its file, and then a node on the same file twice.
// Looked up by the caller's text, without a copy of it.
struct path_hash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};
// In shards by the path's hash: a batch's saves open and close files on
// many threads while the window's thread opens the next ones.
struct offered_shard {
    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<node_descriptor>, path_hash, std::equal_to<>>
        files;
};
offered_shard sOffered[64];

offered_shard& offered_shard_of(std::string_view path)
{
    return sOffered[path_hash{}(path) % std::size(sOffered)];
}

std::shared_ptr<node_descriptor> offered_for(const char* path)
{
    offered_shard& shard = offered_shard_of(path);
    std::lock_guard<std::mutex> guard(shard.lock);
    auto it = shard.files.find(std::string_view(path));
    return it == shard.files.end() ? nullptr : it->second.lock();
}

// Keeps what the file holds of `key` now (null: nothing), moved out of
// `stored`, for the rest of the handler cache.
void remember_value(node_descriptor* file, const std::string& key, std::string* stored)
{
    uint64 cache = HandlerCache::Current();
    if (file == nullptr || !file->offered || cache == 0)
        return;
    std::lock_guard<std::mutex> guard(file->knownLock);
    if (!file->values)
        file->values = std::make_unique<std::array<node_descriptor::known_value, 8>>();
    if (file->valuesCache != cache) {
        file->valuesCache = cache;
        file->valueCount = 0;
    }
    auto end = file->values->begin() + static_cast<std::ptrdiff_t>(file->valueCount);
    auto it = std::find_if(file->values->begin(), end,
                           [&](const node_descriptor::known_value& v) { return v.key == key; });
    if (it == end) {
        if (file->valueCount == file->values->size())
            return;
        file->valueCount++;
        it->key = key;
    }
    it->present = stored != nullptr;
    if (stored != nullptr)
        it->stored = std::move(*stored);
    else
        it->stored.clear();
}

// What a read found in the file, kept for the journal of saves.
void remember_found(node_descriptor* file, const std::string& key,
                    attribute_codec::found_value* found)
{
    if (found->known)
        remember_value(file, key, found->present ? &found->stored : nullptr);
}

// Forgets `key`: what it holds is not known.
void forget_value(node_descriptor* file, const std::string& key)
{
    if (file == nullptr)
        return;
    std::lock_guard<std::mutex> guard(file->knownLock);
    for (size_t i = 0; i < file->valueCount; i++) {
        if ((*file->values)[i].key == key) {
            std::swap((*file->values)[i], (*file->values)[--file->valueCount]);
            break;
        }
    }
}

} // namespace

node_descriptor::~node_descriptor()
{
    if (offered) {
        offered_shard& shard = offered_shard_of(path);
        std::lock_guard<std::mutex> guard(shard.lock);
        auto it = shard.files.find(path);
        if (it != shard.files.end() && it->second.expired())
            shard.files.erase(it);
    }
    close(fd);
}

status_t BNode::SetTo(const char* path)
{
    Unset();
    if (path != nullptr && *path != '\0') {
        // Only while the path still names that file: another program may
        // have put a new one in its place. Within one handler cache the
        // kit takes the path as it found it (HandlerCache.h).
        std::shared_ptr<node_descriptor> open = offered_for(path);
        uint64 cache = HandlerCache::Current();
        if (open &&
            (cache == 0 || open->seen.load() != cache || (open->unchecked && in_handed_job()))) {
            struct stat st;
            if (stat(path, &st) == 0 && st.st_dev == open->device && st.st_ino == open->inode)
                open->seen.store(cache);
            else
                open.reset();
        }
        if (open) {
            fDescriptor = std::move(open);
            fFd = fDescriptor->fd;
            fPath = path;
            return fStatus = B_OK;
        }
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    return OpenNode(path, O_RDONLY | O_NONBLOCK);
}

int be_private::open_node(const char* path, int flags)
{
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

status_t BNode::OpenNode(const char* path, int openFlags)
{
    Unset();
    if (path == nullptr || *path == '\0')
        return fStatus = B_BAD_VALUE;
    int fd = be_private::open_node(path, openFlags);
    if (fd < 0)
        return fStatus = status_from_errno(errno);
    TakeDescriptor(path, fd);
    return B_OK;
}

void BNode::TakeDescriptor(const char* path, int fd)
{
    fDescriptor = std::make_shared<node_descriptor>(fd);
    fFd = fd;
    fPath = path;
    HandlerCache::SawFolderOf(fPath);
    fStatus = B_OK;
}

void BNode::AdoptLook(const char* path, std::unique_ptr<early_look> look)
{
    Unset();
    TakeDescriptor(path, look->fd);
    look->fd = -1;
    uint64 device = look->device;
    uint64 inode = look->inode;
    // Before it is offered: from then on other nodes may share it.
    fDescriptor->unchecked = look->unchecked;
    fDescriptor->early = std::move(look);
    ShareDescriptor(device, inode);
}

bool BNode::ReadEarly(int64 position, void* buffer, size_t size) const
{
    if (fDescriptor == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(fDescriptor->knownLock);
    return fDescriptor->early != nullptr &&
           read_ahead::serve_tail(fDescriptor->early.get(), position, buffer, size);
}

status_t BNode::ReadValue(const std::string& key) const
{
    status_t status;
    if (fDescriptor != nullptr) {
        std::lock_guard<std::mutex> guard(fDescriptor->knownLock);
        // A value the look found may be some files old by the time of a
        // save: it is not kept for the journal of saves, which then reads
        // what it replaces from the file itself.
        if (fDescriptor->early != nullptr &&
            read_ahead::serve(fDescriptor->early.get(), key, &fRead.type, &fRead.value, &status))
            return status;
    }
    attribute_codec::found_value found;
    status = attribute_codec::read(fFd, fPath, key, &fRead.type, &fRead.value, &found);
    remember_found(fDescriptor.get(), key, &found);
    return status;
}

// After a write to the file's attributes: what a read-ahead found of them,
// of this file or of another name for it, no longer holds.
static void after_attribute_write(node_descriptor* file)
{
    if (file == nullptr || !file->offered) {
        read_ahead::wrote_attribute(0, 0);
        return;
    }
    read_ahead::wrote_attribute(file->device, file->inode);
}

void BNode::AfterDataWrite() const
{
    node_descriptor* file = fDescriptor.get();
    if (file == nullptr || !file->offered) {
        read_ahead::wrote_data(0, 0);
        return;
    }
    read_ahead::wrote_data(file->device, file->inode);
}

void BNode::ShareDescriptor(uint64 device, uint64 inode)
{
    if (fDescriptor == nullptr)
        return;
    fDescriptor->device = device;
    fDescriptor->inode = inode;
    fDescriptor->path = fPath;
    fDescriptor->offered = true;
    fDescriptor->seen.store(HandlerCache::Current());
    offered_shard& shard = offered_shard_of(fPath);
    std::lock_guard<std::mutex> guard(shard.lock);
    shard.files[fPath] = fDescriptor;
}

void BNode::LearnSize(int64 size, uint64 changes, bool known)
{
    if (fDescriptor == nullptr)
        return;
    std::lock_guard<std::mutex> guard(fDescriptor->knownLock);
    fDescriptor->size = size;
    fDescriptor->sizeChanges = changes;
    fDescriptor->sizeCache = known ? HandlerCache::Current() : 0;
}

bool BNode::KnownFile(uint64* device, uint64* inode, int64* size) const
{
    if (fDescriptor == nullptr || !fDescriptor->offered)
        return false;
    uint64 cache = HandlerCache::Current();
    std::lock_guard<std::mutex> guard(fDescriptor->knownLock);
    if (cache == 0 || fDescriptor->sizeCache != cache ||
        fDescriptor->sizeChanges != be_private::data_changes())
        return false;
    *device = fDescriptor->device;
    *inode = fDescriptor->inode;
    *size = fDescriptor->size;
    return true;
}

bool BNode::KnownValue(const std::string& key, bool* present, std::string* stored) const
{
    uint64 cache = HandlerCache::Current();
    if (fDescriptor == nullptr || cache == 0)
        return false;
    std::lock_guard<std::mutex> guard(fDescriptor->knownLock);
    if (fDescriptor->valuesCache != cache)
        return false;
    for (size_t i = 0; i < fDescriptor->valueCount; i++) {
        const node_descriptor::known_value& v = (*fDescriptor->values)[i];
        if (v.key == key) {
            *present = v.present;
            *stored = v.stored;
            return true;
        }
    }
    return false;
}

void BNode::Unset()
{
    fRead.key.clear();
    fDescriptor.reset();
    fFd = -1;
    fPath.clear();
    fStatus = B_NO_INIT;
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const
{
    fRead.key.clear();
    std::string key;
    status_t status = attribute_codec::key_for(fStatus, name, &key);
    if (status != B_OK)
        return status;
    if (info == nullptr)
        return B_BAD_VALUE;
    status = ReadValue(key);
    if (status != B_OK)
        return status;
    fRead.key = std::move(key);
    info->type = fRead.type;
    info->size = static_cast<int64>(fRead.value.size());
    return B_OK;
}

ssize_t BNode::ReadAttr(const char* name, type_code, int64 pos, void* buffer, size_t length) const
{
    // The value GetAttrInfo has just read serves one ReadAttr of the same
    // attribute: the two then agree on its size, and it costs one read.
    bool justRead = !fRead.key.empty() && attribute_codec::is_key_of(fRead.key, name);
    fRead.key.clear();
    std::string key;
    if (!justRead) {
        status_t status = attribute_codec::key_for(fStatus, name, &key);
        if (status != B_OK)
            return status;
    }
    if (pos < 0 || (buffer == nullptr && length > 0))
        return B_BAD_VALUE;
    if (!justRead) {
        status_t status = ReadValue(key);
        if (status != B_OK)
            return status;
    }
    const std::string& value = fRead.value;
    if (static_cast<uint64>(pos) >= value.size())
        return 0;
    size_t count = std::min(length, value.size() - static_cast<size_t>(pos));
    memcpy(buffer, value.data() + pos, count);
    return static_cast<ssize_t>(count);
}

ssize_t BNode::WriteAttr(const char* name, type_code type, int64 pos, const void* buffer,
                         size_t length)
{
    fRead.key.clear();
    std::string key;
    status_t status = attribute_codec::key_for(fStatus, name, &key);
    if (status != B_OK)
        return status;
    // Only whole values: a write inside a value would need a read, a change
    // and a write, which another writer could interleave with.
    if (pos != 0 || (buffer == nullptr && length > 0))
        return B_BAD_VALUE;
    status = attribute_codec::write(fFd, key, type, buffer, length);
    after_attribute_write(fDescriptor.get());
    if (status != B_OK) {
        forget_value(fDescriptor.get(), key);
        return status;
    }
    if (fDescriptor != nullptr && fDescriptor->offered) {
        // What the file now holds: the type code, big-endian, and the bytes.
        std::string stored = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                              static_cast<char>(type >> 8), static_cast<char>(type)};
        stored.append(static_cast<const char*>(buffer), length);
        remember_value(fDescriptor.get(), key, &stored);
    }
    return static_cast<ssize_t>(length);
}

status_t BNode::RemoveAttr(const char* name)
{
    fRead.key.clear();
    std::string key;
    status_t status = attribute_codec::key_for(fStatus, name, &key);
    if (status != B_OK)
        return status;
    status = attribute_codec::remove(fFd, key);
    after_attribute_write(fDescriptor.get());
    if (status != B_OK)
        forget_value(fDescriptor.get(), key);
    else
        remember_value(fDescriptor.get(), key, nullptr);
    return status;
}

status_t BNode::Lock()
{
    if (fStatus != B_OK)
        return fStatus;
    int r;
    do {
        r = flock(fFd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno == EWOULDBLOCK)
        return B_BUSY;
    return r == 0 ? B_OK : status_from_errno(errno);
}

status_t BNode::Unlock()
{
    if (fStatus != B_OK)
        return fStatus;
    return flock(fFd, LOCK_UN) == 0 ? B_OK : status_from_errno(errno);
}

bool BNode::IsFile() const
{
    struct stat st;
    return fStatus == B_OK && fstat(fFd, &st) == 0 && S_ISREG(st.st_mode);
}
