// The flattened form of a message, kept apart from the message itself.
#include "File.h"
#include "Message.h"
#include "MessageBytes.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

using namespace be_private;

// Flattened layout, all integers little-endian uint32:
//
//   "PKMG"  version (1)  what  field count
//   per field:  type code  name length  name bytes  entry count
//     per entry:  length  bytes
//
// Names are non-empty, hold no NUL and appear once; every field has at least
// one entry; nothing follows the last field. Entries of the fixed-size types
// hold exactly their size; a string ends with its NUL; a ref is a path
// without NUL. Points and rectangles are 32-bit IEEE floats, little-endian.
// Anything else is damaged data and Unflatten refuses it whole.

namespace {

constexpr char kMagic[4] = {'P', 'K', 'M', 'G'};
constexpr uint32 kVersion = 1;
// Far above any message this program keeps, far below what would hurt.
constexpr size_t kMaxFlattenedSize = 16 * 1024 * 1024;

// Reads the flattened form front to back; every length is checked against
// what is left before anything is taken or allocated.
class Reader {
public:
    Reader(const void* data, size_t size)
        : fAt(static_cast<const unsigned char*>(data)), fLeft(size)
    {
    }
    size_t Left() const { return fLeft; }
    bool U32(uint32* value)
    {
        if (fLeft < 4)
            return false;
        *value = get_u32(fAt);
        Skip(4);
        return true;
    }
    bool Bytes(uint32 count, std::string* into)
    {
        if (fLeft < count)
            return false;
        into->assign(reinterpret_cast<const char*>(fAt), count);
        Skip(count);
        return true;
    }

private:
    void Skip(size_t n)
    {
        fAt += n;
        fLeft -= n;
    }
    const unsigned char* fAt;
    size_t fLeft;
};

// The smallest flattened field: type, name length, a one-byte name, entry
// count, and one entry of length 0.
constexpr size_t kMinFieldSize = 4 + 4 + 1 + 4 + 4;
constexpr size_t kMinEntrySize = 4;

} // namespace

ssize_t BMessage::FlattenedSize() const
{
    size_t size = sizeof kMagic + 3 * 4;
    for (const Field& field : fFields) {
        size += 4 + 4 + field.name.size() + 4;
        for (const std::string& entry : field.entries)
            size += 4 + entry.size();
    }
    return static_cast<ssize_t>(size);
}

status_t BMessage::Flatten(std::string* bytes) const
{
    if (bytes == nullptr)
        return B_BAD_VALUE;
    // What Unflatten would refuse is not written either.
    if (static_cast<size_t>(FlattenedSize()) > kMaxFlattenedSize)
        return B_BAD_VALUE;
    std::string out;
    out.reserve(static_cast<size_t>(FlattenedSize()));
    out.append(kMagic, sizeof kMagic);
    put_u32(&out, kVersion);
    put_u32(&out, what);
    put_u32(&out, static_cast<uint32>(fFields.size()));
    for (const Field& field : fFields) {
        put_u32(&out, field.type);
        put_u32(&out, static_cast<uint32>(field.name.size()));
        out += field.name;
        put_u32(&out, static_cast<uint32>(field.entries.size()));
        for (const std::string& entry : field.entries) {
            put_u32(&out, static_cast<uint32>(entry.size()));
            out += entry;
        }
    }
    *bytes = std::move(out);
    return B_OK;
}

status_t BMessage::Flatten(BFile* file, ssize_t* size) const
{
    if (file == nullptr)
        return B_BAD_VALUE;
    if (file->InitCheck() != B_OK)
        return file->InitCheck();
    std::string bytes;
    status_t status = Flatten(&bytes);
    if (status != B_OK)
        return status;
    ssize_t written = file->Write(bytes.data(), bytes.size());
    if (written < 0)
        return static_cast<status_t>(written);
    if (static_cast<size_t>(written) != bytes.size())
        return B_IO_ERROR;
    if (size != nullptr)
        *size = written;
    return B_OK;
}

status_t BMessage::Unflatten(const void* data, size_t size)
{
    what = 0;
    fFields.clear();
    if (data == nullptr && size > 0)
        return B_BAD_VALUE;
    if (size > kMaxFlattenedSize)
        return B_BAD_DATA;

    Reader in(data, size);
    std::string magic;
    uint32 version, command, fieldCount;
    if (!in.Bytes(sizeof kMagic, &magic) || memcmp(magic.data(), kMagic, sizeof kMagic) != 0 ||
        !in.U32(&version) || version != kVersion || !in.U32(&command) || !in.U32(&fieldCount) ||
        fieldCount > in.Left() / kMinFieldSize)
        return B_BAD_DATA;

    std::vector<Field> fields;
    fields.reserve(fieldCount);
    // Each name is looked up once, so that a file of many fields costs no
    // more than reading it.
    std::unordered_set<std::string_view> names;
    names.reserve(fieldCount);
    for (uint32 i = 0; i < fieldCount; i++) {
        Field field;
        uint32 nameLength, entryCount;
        if (!in.U32(&field.type) || field.type == B_ANY_TYPE || !in.U32(&nameLength) ||
            nameLength == 0 || !in.Bytes(nameLength, &field.name) ||
            field.name.find('\0') != std::string::npos || !in.U32(&entryCount) || entryCount == 0 ||
            entryCount > in.Left() / kMinEntrySize)
            return B_BAD_DATA;
        for (uint32 j = 0; j < entryCount; j++) {
            uint32 length;
            std::string entry;
            if (!in.U32(&length) || !in.Bytes(length, &entry) || !entry_fits(field.type, entry))
                return B_BAD_DATA;
            field.entries.push_back(std::move(entry));
        }
        fields.push_back(std::move(field));
        // reserve() above keeps the fields, and so their names, in place.
        if (!names.insert(fields.back().name).second)
            return B_BAD_DATA;
    }
    if (in.Left() != 0)
        return B_BAD_DATA;

    what = command;
    fFields = std::move(fields);
    return B_OK;
}

status_t BMessage::Unflatten(BFile* file)
{
    what = 0;
    fFields.clear();
    if (file == nullptr)
        return B_BAD_VALUE;
    if (file->InitCheck() != B_OK)
        return file->InitCheck();
    // Up to the cap and one byte more, to tell a file that is too big.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = file->Read(buffer, sizeof buffer);
        if (n < 0)
            return static_cast<status_t>(n);
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > kMaxFlattenedSize)
            return B_BAD_DATA;
    }
    return Unflatten(bytes.data(), bytes.size());
}
