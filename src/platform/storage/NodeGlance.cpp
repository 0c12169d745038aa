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

// Each look waits for the disk, or on a share for a round trip per call:
// many at once keep a share's server busy, as a processor is not. A thread
// takes a few files at a time, so that even a short selection is spread
// and the files' memory stays close together.
constexpr size_t kMostLookers = 32;
constexpr size_t kFilesAtATime = 8;

// A node's kind never changes: what the open learnt of it will do, and a
// network file system need not be asked again.
bool is_file(int fd)
{
    struct statx known;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &known) == 0 &&
        (known.stx_mask & STATX_TYPE) != 0)
        return S_ISREG(known.stx_mode);
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool passes(const char* path, const std::string& key, size_t length, bool (*accept)(char*, ssize_t),
            char* buffer)
{
    int fd = be_private::open_node(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool passed = false;
    type_code type;
    std::string value;
    if (is_file(fd) && attribute_codec::read_stored(fd, key, &type, &value) == B_OK &&
        !value.empty()) {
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
    run_in_pieces(count, kFilesAtATime, kMostLookers, [&](size_t from, size_t to) {
        std::unique_ptr<char[]> buffer(new char[length]);
        for (size_t i = from; i < to; i++)
            passed[i] =
                refs[i].IsSet() && passes(refs[i].path(), key, length, accept, buffer.get());
    });
}
