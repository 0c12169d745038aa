/*
 * Tests many files for one attribute without a BNode for each: the key is built once and only read
 * after that, while each stretch of the list has its own buffer and fills its own slots of
 * `passed`.
 */
#include "Node.h"

#include "AttributeCodec.h"
#include "Entry.h"
#include "OS.h"
#include "StoragePrivate.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A shorter stretch gains less than its thread costs to start.
constexpr size_t kStretch = 2048;

bool passes(const char* path, const std::string& key, size_t length, bool (*accept)(char*, ssize_t),
            char* buffer)
{
    // Without O_NONBLOCK a FIFO in the list could hold up the open; the fstat below then turns it
    // away.
    int fd = be_private::open_node(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool passed = false;
    type_code type;
    std::string value;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        attribute_codec::read_stored(fd, key, &type, &value) == B_OK && !value.empty()) {
        // With `length` 4 and a 10-byte value, `accept` gets the first 4 bytes and no NUL after
        // them.
        size_t count = std::min(length, value.size());
        memcpy(buffer, value.data(), count);
        passed = accept(buffer, static_cast<ssize_t>(count));
    }
    close(fd);
    return passed;
}

} // namespace

void glance_at_files(const entry_ref* refs, size_t count, const char* name, size_t length,
                     bool (*accept)(char* value, ssize_t length), bool* passed)
{
    std::string key;
    if (count == 0 || length == 0 || attribute_codec::key_for(B_OK, name, &key) != B_OK) {
        std::fill(passed, passed + count, false);
        return;
    }
    run_in_stretches(count, kStretch, [&](size_t from, size_t to) {
        std::unique_ptr<char[]> buffer(new char[length]);
        for (size_t i = from; i < to; i++)
            passed[i] =
                refs[i].IsSet() && passes(refs[i].path(), key, length, accept, buffer.get());
    });
}
