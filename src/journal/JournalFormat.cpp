// The journal's record format: integers, texts, checksums, a file's record,
// and an attribute's whole value, read in one call.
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

namespace format {
// Exactly sixteen characters with no terminating zero, because the reading compares sizeof kMagic
// bytes and takes the first record to start right after them.
const char kMagic[16] = {'P', 'E', 'L', 'K', 'O', 'R', 'I', 'N',
                         ' ', 'J', 'R', 'N', 'L', ' ', '1', '\n'};
}

// #pragma mark - Encoding

void put(std::string& out, uint64_t value, int bytes)
{
    // Lowest byte first whatever the machine's own order, as Reader::get expects: the value 0x0102
    // in 4 bytes goes out as 02 01 00 00.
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
    // The length goes first, so a text or attribute value may hold zero bytes and Reader::str
    // still finds its end.
    put_u32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

uint32_t crc_of(const char* data, size_t size)
{
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// `b` as the action's file number `seq`.
std::string encode_before(const FileBefore& b, uint32_t seq)
{
    std::string p;
    p.reserve(64 + b.path.size() + 2 * kBlockSize + 64 * b.attrs.size());
    put_u8(p, kBefore);
    // The number comes from the argument; b.seq is not looked at.
    put_u32(p, seq);
    put_str(p, b.path);
    put_u64(p, b.device);
    put_u64(p, b.inode);
    put_u64(p, static_cast<uint64_t>(b.size));
    // These flags are the only sign of which blocks follow, so they must go out before them.
    put_u8(p, (b.writes_block ? kWritesBlock : 0) | (b.had_tag ? kHadTag : 0) |
                  (b.removes_block ? kRemovesBlock : 0));
    // Blocks carry no length: each must be exactly kBlockSize bytes, or decode_before would read
    // every later field from the wrong place.
    if (b.had_tag)
        p += b.old_block;
    if (b.writes_block)
        p += b.new_block;
    put_u32(p, static_cast<uint32_t>(b.attrs.size()));
    for (const AttrChange& a : b.attrs) {
        put_str(p, a.key);
        // Bit 1 says an old value follows, bit 2 that no new one does: 3 is a removal that stores
        // only the old value.
        put_u8(p, (a.had_old ? 1 : 0) | (a.removes ? 2 : 0));
        if (a.had_old)
            put_str(p, a.old_value);
        if (!a.removes)
            put_str(p, a.new_value);
    }
    return p;
}

// Expects the kind byte to be consumed already, as scan does; scan also checks that no bytes are
// left over.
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
    // Without the ok() test, a damaged count could add billions of empty entries after the payload
    // ran out.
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
    // One check is enough, since a failed Reader stays failed and gives zeros and empty texts from
    // then on.
    return r.ok();
}

bool read_attr(int fd, const std::string& key, std::string* value)
{
    // Most values are short: one call for them. A longer one is read into
    // a buffer of the kernel's limit, which holds any value: asking for its
    // size first would race with a writer that alternates a short and a
    // long value.
    char small[512];
    ssize_t got = fgetxattr(fd, key.c_str(), small, sizeof small);
    // Zero is a success: an attribute that is present but empty, unlike ENODATA.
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
    // The value may have shrunk since the first call, so the length is taken from this one.
    got = fgetxattr(fd, key.c_str(), large.get(), XATTR_SIZE_MAX);
    if (got < 0)
        return false;
    value->assign(large.get(), static_cast<size_t>(got));
    return true;
}

void format::append_record(std::string* out, const std::string& payload)
{
    out->reserve(out->size() + kHeadSize + payload.size());
    // The order RecordStream::Next reads back. The checksum covers the payload alone, and a
    // 100-byte payload takes 112 bytes in the file.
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

} // namespace journal
