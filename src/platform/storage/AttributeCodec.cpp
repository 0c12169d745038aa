#include "AttributeCodec.h"

#include "MimeSniff.h"
#include "Node.h"

#include <Journal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/limits.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <utility>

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

// The types held for this run, by file (device, inode): a file keeps its
// type under any name and after a rename. Looked up only for a file
// without a type, once any is held.
std::mutex sRunTypesLock;
std::map<std::pair<uint64, uint64>, std::string> sRunTypes;
std::atomic<bool> sAnyRunType{false};

bool run_type(int fd, std::string* value)
{
    if (!sAnyRunType.load(std::memory_order_acquire))
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    std::lock_guard<std::mutex> guard(sRunTypesLock);
    auto it = sRunTypes.find({static_cast<uint64>(st.st_dev), static_cast<uint64>(st.st_ino)});
    if (it == sRunTypes.end())
        return false;
    *value = it->second;
    return true;
}

// An extended attribute, and for a file without a type the one the thread's
// hook gives it. The hook is off while it runs: its own look at the file
// must not call it again.
status_t read_xattr_typed(int fd, const std::string& key, const std::string& path,
                          std::string* value)
{
    status_t status = read_xattr(fd, key, value);
    if (status != B_ENTRY_NOT_FOUND || key != kTypeKey)
        return status;
    if (tTypeHook != nullptr) {
        type_hook hook = tTypeHook;
        tTypeHook = nullptr;
        hook(path.c_str());
        tTypeHook = hook;
        status = read_xattr(fd, key, value);
        if (status != B_ENTRY_NOT_FOUND)
            return status;
    }
    return run_type(fd, value) ? B_OK : status;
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

void hold_type_for_run(const char* path, const char* type)
{
    struct stat st;
    if (path == nullptr || type == nullptr || stat(path, &st) != 0)
        return;
    std::string stored;
    stored.reserve(kTypeSize + strlen(type) + 1);
    for (int shift = 24; shift >= 0; shift -= 8)
        stored.push_back(static_cast<char>(B_MIME_STRING_TYPE >> shift));
    stored.append(type, strlen(type) + 1);
    std::lock_guard<std::mutex> guard(sRunTypesLock);
    sRunTypes[{static_cast<uint64>(st.st_dev), static_cast<uint64>(st.st_ino)}] = stored;
    sAnyRunType.store(true, std::memory_order_release);
}

namespace attribute_codec {

status_t key_for(status_t node, const char* name, std::string* key)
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

bool is_key_of(const std::string& key, const char* name)
{
    constexpr size_t kPrefix = sizeof kNamespace - 1;
    return name != nullptr && key.size() == kPrefix + strlen(name) &&
           key.compare(0, kPrefix, kNamespace) == 0 &&
           key.compare(kPrefix, std::string::npos, name) == 0;
}

status_t read(int fd, const std::string& path, const std::string& key, type_code* type,
              std::string* value, found_value* found)
{
    std::string stored;
    status_t status = read_xattr_typed(fd, key, path, &stored);
    if (found != nullptr && status == B_ENTRY_NOT_FOUND) {
        found->known = true;
        found->present = false;
    }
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
    decode(stored, type, value);
    if (found != nullptr) {
        found->known = true;
        found->present = true;
        found->stored = std::move(stored);
    }
    return B_OK;
}

void decode(const std::string& stored, type_code* type, std::string* value)
{
    size_t offset;
    split_value(stored, type, &offset);
    value->assign(stored, offset, std::string::npos);
}

status_t read_stored(int fd, const std::string& key, type_code* type, std::string* value)
{
    std::string stored;
    status_t status = read_xattr(fd, key, &stored);
    if (status != B_OK)
        return status;
    decode(stored, type, value);
    return B_OK;
}

std::string encode(type_code type, const void* bytes, size_t length)
{
    std::string stored;
    stored.reserve(kTypeSize + length);
    stored.push_back(static_cast<char>(type >> 24));
    stored.push_back(static_cast<char>(type >> 16));
    stored.push_back(static_cast<char>(type >> 8));
    stored.push_back(static_cast<char>(type));
    if (length > 0)
        stored.append(static_cast<const char*>(bytes), length);
    return stored;
}

status_t write(int fd, const std::string& key, type_code type, const void* bytes, size_t length)
{
    // A type of someone else's would read back as raw bytes.
    if (!is_stored_type(type))
        return B_BAD_TYPE;
    if (length > XATTR_SIZE_MAX - kTypeSize)
        return B_DEVICE_FULL;
    std::string stored = encode(type, bytes, length);
    // One setxattr replaces the value whole, or leaves the old one.
    if (fsetxattr(fd, key.c_str(), stored.data(), stored.size(), 0) != 0)
        return write_status(errno);
    return B_OK;
}

status_t remove(int fd, const std::string& key)
{
    if (fremovexattr(fd, key.c_str()) != 0)
        return status_from_errno(errno);
    return B_OK;
}

} // namespace attribute_codec
