#include "Node.h"

#include "Entry.h"
#include "MimeSniff.h"
#include "StoragePrivate.h"

#include <Journal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/limits.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unordered_map>
#include <sys/xattr.h>
#include <unistd.h>

// The stored form of an attribute is its type code, big-endian, then its
// bytes. Other programs (setfattr, a tagger) write plain values into
// "user.*": a value is taken as ours only when it starts with one of the
// kit's own type codes. Anything else, and any value under four bytes, is
// B_RAW_TYPE holding exactly its bytes, so that nothing another program
// stored is hidden or cut.

namespace {

constexpr size_t kTypeSize = 4;
constexpr const char kNamespace[] = "user.";

constexpr type_code kStoredTypes[] = {B_STRING_TYPE, B_MIME_STRING_TYPE, B_INT32_TYPE,
                                      B_FLOAT_TYPE,  B_POINT_TYPE,       B_RECT_TYPE,
                                      B_REF_TYPE,    B_RAW_TYPE,         B_MESSAGE_TYPE};

bool is_stored_type(type_code type)
{
    return std::find(std::begin(kStoredTypes), std::end(kStoredTypes), type) !=
           std::end(kStoredTypes);
}

// The extended attribute behind an attribute's name, on a node whose status
// is `node`: a node that is not open answers with its status.
status_t attribute_key(status_t node, const char* name, std::string* key)
{
    if (node != B_OK)
        return node;
    if (name == nullptr || *name == '\0')
        return B_BAD_VALUE;
    *key = kNamespace;
    *key += name;
    if (key->size() > XATTR_NAME_MAX)
        return B_NAME_TOO_LONG;
    return B_OK;
}

status_t read_xattr(int fd, const std::string& key, std::string* value)
{
    if (journal::read_attr(fd, key, value))
        return B_OK;
    // The second read failing for size: a value larger than the kernel's
    // limit, or no memory for one.
    return errno == ERANGE || errno == E2BIG || errno == ENOMEM ? B_NO_MEMORY
                                                                : status_from_errno(errno);
}

thread_local type_hook tTypeHook = nullptr;
constexpr const char kTypeKey[] = "user.BEOS:TYPE";

// An extended attribute, and for a file without a type the one the thread's
// hook gives it. The hook is off while it runs: its own look at the file
// must not call it again.
status_t read_xattr_typed(int fd, const std::string& key, const std::string& path,
                          std::string* value)
{
    status_t status = read_xattr(fd, key, value);
    if (status != B_ENTRY_NOT_FOUND || tTypeHook == nullptr || key != kTypeKey)
        return status;
    type_hook hook = tTypeHook;
    tTypeHook = nullptr;
    hook(path.c_str());
    tTypeHook = hook;
    return read_xattr(fd, key, value);
}

// Where an attribute's own bytes start within the stored value, and its type.
void split_value(const std::string& stored, type_code* type, size_t* offset)
{
    *type = B_RAW_TYPE;
    *offset = 0;
    if (stored.size() < kTypeSize)
        return;
    const auto* b = reinterpret_cast<const unsigned char*>(stored.data());
    type_code prefix =
        (type_code(b[0]) << 24) | (type_code(b[1]) << 16) | (type_code(b[2]) << 8) | b[3];
    if (!is_stored_type(prefix))
        return;
    *type = prefix;
    *offset = kTypeSize;
}

void remember_value(node_descriptor* file, const std::string& key, std::string* stored);

// An attribute's type and its own bytes. A file system without user
// attributes (FAT, exFAT, most network shares, ramfs) has none: there the
// type reads as the one the file's content gives, as the original kits typed
// files on such volumes, and every other attribute is missing. What `file`
// holds is remembered for the journal of saves.
status_t read_attribute(node_descriptor* file, int fd, const std::string& path,
                        const std::string& key, type_code* type, std::string* value)
{
    std::string stored;
    status_t status = read_xattr_typed(fd, key, path, &stored);
    if (status == B_ENTRY_NOT_FOUND)
        remember_value(file, key, nullptr);
    if (status == B_UNSUPPORTED) {
        std::string sniffed = key == kTypeKey ? sniff_mime_type(path.c_str()) : "";
        if (sniffed.empty())
            return B_ENTRY_NOT_FOUND;
        *type = B_MIME_STRING_TYPE;
        value->assign(sniffed.c_str(), sniffed.size() + 1);
        return B_OK;
    }
    if (status != B_OK)
        return status;
    size_t offset;
    split_value(stored, type, &offset);
    value->assign(stored, offset, std::string::npos);
    remember_value(file, key, &stored);
    return B_OK;
}

// Errors of setxattr: "too big" comes as ENOSPC (ext4's block of attributes
// is full), E2BIG (over the kernel's 64 KiB) or ERANGE (over the file
// system's own limit). To the caller they are all a full device.
status_t write_status(int error)
{
    if (error == E2BIG || error == ERANGE)
        return B_DEVICE_FULL;
    return status_from_errno(error);
}

} // namespace

void set_thread_type_hook(type_hook hook)
{
    tTypeHook = hook;
}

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
    // The stretch of work in which the path was last seen to name this file.
    std::atomic<uint64> seen{0};

    // What the kit learnt of the file in one stretch of work, which the
    // journal of saves takes instead of asking again: the size the BFile
    // that opened it knows, and the stored values of the attributes read or
    // written through it (`present` false: there was none).
    struct known_value {
        std::string key;
        bool present = false;
        std::string stored;
    };
    std::mutex knownLock;
    uint64 sizeSpan = 0;
    uint64 sizeChanges = 0;
    int64 size = 0;
    uint64 valuesSpan = 0;
    // A few: a save reads five and writes one, and a full table forgets.
    // Only for a file a BFile opened and offers (the one a save's journal
    // record reads from), made at its first value.
    std::unique_ptr<std::array<known_value, 8>> values;
    size_t valueCount = 0;
};

namespace {

// The files BFiles hold open, by the path they were opened on: a record of
// the editor opens its file, and then a node on the same file twice.
std::mutex sOfferedLock;
std::unordered_map<std::string, std::weak_ptr<node_descriptor>> sOffered;

std::shared_ptr<node_descriptor> offered_for(const char* path)
{
    std::lock_guard<std::mutex> guard(sOfferedLock);
    auto it = sOffered.find(path);
    return it == sOffered.end() ? nullptr : it->second.lock();
}

// Keeps what the file holds of `key` now (null: nothing), moved out of
// `stored`, for the rest of the stretch of work.
void remember_value(node_descriptor* file, const std::string& key, std::string* stored)
{
    uint64 span = be_private::current_span();
    if (file == nullptr || !file->offered || span == 0)
        return;
    std::lock_guard<std::mutex> guard(file->knownLock);
    if (!file->values)
        file->values = std::make_unique<std::array<node_descriptor::known_value, 8>>();
    if (file->valuesSpan != span) {
        file->valuesSpan = span;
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
        std::lock_guard<std::mutex> guard(sOfferedLock);
        auto it = sOffered.find(path);
        if (it != sOffered.end() && it->second.expired())
            sOffered.erase(it);
    }
    close(fd);
}

status_t BNode::SetTo(const char* path)
{
    Unset();
    if (path != nullptr && *path != '\0') {
        // Only while the path still names that file: another program may
        // have put a new one in its place. Within one stretch of work the
        // kit takes the path as it found it (StoragePrivate.h).
        std::shared_ptr<node_descriptor> open = offered_for(path);
        uint64 span = be_private::current_span();
        if (open && (span == 0 || open->seen.load() != span)) {
            struct stat st;
            if (stat(path, &st) == 0 && st.st_dev == open->device && st.st_ino == open->inode)
                open->seen.store(span);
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

status_t BNode::OpenNode(const char* path, int openFlags)
{
    Unset();
    if (path == nullptr || *path == '\0')
        return fStatus = B_BAD_VALUE;
    int fd;
    do {
        fd = open(path, openFlags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fStatus = status_from_errno(errno);
    fDescriptor = std::make_shared<node_descriptor>(fd);
    fFd = fd;
    fPath = path;
    be_private::saw_folder_of(fPath);
    return fStatus = B_OK;
}

void BNode::ShareDescriptor(uint64 device, uint64 inode)
{
    if (fDescriptor == nullptr)
        return;
    fDescriptor->device = device;
    fDescriptor->inode = inode;
    fDescriptor->path = fPath;
    fDescriptor->offered = true;
    fDescriptor->seen.store(be_private::current_span());
    std::lock_guard<std::mutex> guard(sOfferedLock);
    sOffered[fPath] = fDescriptor;
}

void BNode::LearnSize(int64 size, uint64 changes, bool known)
{
    if (fDescriptor == nullptr)
        return;
    std::lock_guard<std::mutex> guard(fDescriptor->knownLock);
    fDescriptor->size = size;
    fDescriptor->sizeChanges = changes;
    fDescriptor->sizeSpan = known ? be_private::current_span() : 0;
}

bool BNode::KnownFile(uint64* device, uint64* inode, int64* size) const
{
    if (fDescriptor == nullptr || !fDescriptor->offered)
        return false;
    uint64 span = be_private::current_span();
    std::lock_guard<std::mutex> guard(fDescriptor->knownLock);
    if (span == 0 || fDescriptor->sizeSpan != span ||
        fDescriptor->sizeChanges != be_private::data_changes())
        return false;
    *device = fDescriptor->device;
    *inode = fDescriptor->inode;
    *size = fDescriptor->size;
    return true;
}

bool BNode::KnownValue(const std::string& key, bool* present, std::string* stored) const
{
    uint64 span = be_private::current_span();
    if (fDescriptor == nullptr || span == 0)
        return false;
    std::lock_guard<std::mutex> guard(fDescriptor->knownLock);
    if (fDescriptor->valuesSpan != span)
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
    status_t status = attribute_key(fStatus, name, &key);
    if (status != B_OK)
        return status;
    if (info == nullptr)
        return B_BAD_VALUE;
    status = read_attribute(fDescriptor.get(), fFd, fPath, key, &fRead.type, &fRead.value);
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
    AttrRead last = std::move(fRead);
    fRead.key.clear();
    std::string key;
    status_t status = attribute_key(fStatus, name, &key);
    if (status != B_OK)
        return status;
    if (pos < 0 || (buffer == nullptr && length > 0))
        return B_BAD_VALUE;
    if (last.key != key) {
        status = read_attribute(fDescriptor.get(), fFd, fPath, key, &last.type, &last.value);
        if (status != B_OK)
            return status;
    }
    const std::string& value = last.value;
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
    status_t status = attribute_key(fStatus, name, &key);
    if (status != B_OK)
        return status;
    // Only whole values: a write inside a value would need a read, a change
    // and a write, which another writer could interleave with.
    if (pos != 0 || (buffer == nullptr && length > 0))
        return B_BAD_VALUE;
    // A type of someone else's would read back as raw bytes.
    if (!is_stored_type(type))
        return B_BAD_TYPE;
    if (length > XATTR_SIZE_MAX - kTypeSize)
        return B_DEVICE_FULL;

    std::string stored;
    stored.reserve(kTypeSize + length);
    stored.push_back(static_cast<char>(type >> 24));
    stored.push_back(static_cast<char>(type >> 16));
    stored.push_back(static_cast<char>(type >> 8));
    stored.push_back(static_cast<char>(type));
    if (length > 0)
        stored.append(static_cast<const char*>(buffer), length);
    // One setxattr replaces the value whole, or leaves the old one.
    if (fsetxattr(fFd, key.c_str(), stored.data(), stored.size(), 0) != 0) {
        forget_value(fDescriptor.get(), key);
        return write_status(errno);
    }
    remember_value(fDescriptor.get(), key, &stored);
    return static_cast<ssize_t>(length);
}

status_t BNode::RemoveAttr(const char* name)
{
    fRead.key.clear();
    std::string key;
    status_t status = attribute_key(fStatus, name, &key);
    if (status != B_OK)
        return status;
    if (fremovexattr(fFd, key.c_str()) != 0) {
        forget_value(fDescriptor.get(), key);
        return status_from_errno(errno);
    }
    remember_value(fDescriptor.get(), key, nullptr);
    return B_OK;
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

bool BNode::IsDirectory() const
{
    struct stat st;
    return fStatus == B_OK && fstat(fFd, &st) == 0 && S_ISDIR(st.st_mode);
}
