/*
 * Keeps a message as an ordered list of named fields, each with one type and a run of entries held
 * as raw bytes, and converts the whole to and from a flat byte form. The typed adders encode their
 * value and pass it to AddData; the typed finders fetch bytes through FindData and decode them.
 * AddData and Unflatten both apply entry_fits, so the finders and the printing code can decode
 * without checking sizes again. A field lives only as long as it has an entry. Unflatten builds
 * its result aside and installs it once everything has been checked.
 */
#include "Message.h"

#include "Entry.h"
#include "File.h"
#include "String.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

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

// Four characters with no closing NUL, so sizeof is exactly the length written.
constexpr char kMagic[4] = {'P', 'K', 'M', 'G'};
constexpr uint32 kVersion = 1;
// Far above any message this program keeps, far below what would hurt.
constexpr size_t kMaxFlattenedSize = 16 * 1024 * 1024;

// Shifting fixes the byte order whatever the machine's own is: 0x01020304 is stored as 04 03 02
// 01.
void put_u32(std::string* out, uint32 value)
{
    char b[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                 static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out->append(b, 4);
}

// The bytes are unsigned and widened before the shift, so a byte of 0x80 or more neither
// sign-extends nor overflows an int.
uint32 get_u32(const unsigned char* b)
{
    return uint32(b[0]) | (uint32(b[1]) << 8) | (uint32(b[2]) << 16) | (uint32(b[3]) << 24);
}

// memcpy carries the bit pattern over without breaking the aliasing rules: 1.0f becomes
// 0x3f800000, stored as 00 00 80 3f.
void put_float(std::string* out, float value)
{
    uint32 bits;
    memcpy(&bits, &value, sizeof bits);
    put_u32(out, bits);
}

// Works at any alignment, but the caller must know that four bytes are there.
float get_float(const char* bytes)
{
    uint32 bits = get_u32(reinterpret_cast<const unsigned char*>(bytes));
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Whether `bytes` can stand as an entry of `type`.
bool entry_fits(type_code type, const std::string& bytes)
{
    switch (type) {
    case B_INT32_TYPE:
    case B_FLOAT_TYPE:
        return bytes.size() == 4;
    case B_POINT_TYPE:
        return bytes.size() == 8;
    case B_RECT_TYPE:
        return bytes.size() == 16;
    // The closing NUL lets FindString hand out a plain C string. An earlier NUL inside the entry
    // is accepted too, and a C string reader stops there.
    case B_STRING_TYPE:
        return !bytes.empty() && bytes.back() == '\0';
    case B_REF_TYPE:
        return bytes.find('\0') == std::string::npos;
    // This type is the wildcard of lookups, so nothing can be stored under it.
    case B_ANY_TYPE:
        return false;
    default:
        return true;
    }
}

bool valid_name(const char* name)
{
    return name != nullptr && *name != '\0';
}

// Reads the flattened form front to back; every length is checked against
// what is left before anything is taken or allocated.
class Reader {
public:
    // Borrows the buffer, which must outlive the reader.
    Reader(const void* data, size_t size)
        : fAt(static_cast<const unsigned char*>(data)), fLeft(size)
    {
    }
    size_t Left() const { return fLeft; }
    // On failure neither the position nor the output changes; Bytes behaves the same way.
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
    // Makes no check of its own: both callers have compared the length with fLeft, without which
    // the subtraction would wrap.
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
// Both minimum sizes bound the counts that damaged data can claim, before memory is reserved or a
// loop starts. With 170 bytes left, at most 10 fields of 17 bytes are possible, so a count of 11
// is refused.
constexpr size_t kMinEntrySize = 4;

void print_quoted(const char* bytes, size_t length)
{
    putchar('"');
    for (size_t i = 0; i < length; i++) {
        // Through unsigned char, byte 0xe9 prints as \xe9; a negative char would be widened to
        // eight hex digits.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\')
            printf("\\%c", c);
        else if (c >= 0x20 && c < 0x7f)
            putchar(c);
        else
            printf("\\x%02x", c);
    }
    putchar('"');
}

// 'abcd' when all four bytes are printable, else hex.
void print_code(uint32 code)
{
    // The high byte comes first, so 0x41424344 prints as 'ABCD'.
    char c[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                 static_cast<char>(code >> 8), static_cast<char>(code)};
    for (char ch : c) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, the second catches them.
        if (ch < 0x20 || ch >= 0x7f) {
            printf("0x%08x", code);
            return;
        }
    }
    printf("'%.4s'", c);
}

void print_entry(type_code type, const std::string& bytes)
{
    const char* b = bytes.data();
    switch (type) {
    case B_STRING_TYPE:
        // The closing NUL is not printed. entry_fits keeps strings from being empty, so the
        // subtraction cannot wrap.
        print_quoted(b, bytes.size() - 1);
        return;
    case B_REF_TYPE:
        print_quoted(b, bytes.size());
        return;
    case B_INT32_TYPE:
        printf("%d", static_cast<int32>(get_u32(reinterpret_cast<const unsigned char*>(b))));
        return;
    case B_FLOAT_TYPE:
        printf("%g", get_float(b));
        return;
    case B_POINT_TYPE:
        printf("(%g, %g)", get_float(b), get_float(b + 4));
        return;
    case B_RECT_TYPE:
        printf("(%g, %g, %g, %g)", get_float(b), get_float(b + 4), get_float(b + 8),
               get_float(b + 12));
        return;
    default:
        putchar('<');
        for (size_t i = 0; i < bytes.size(); i++)
            printf(i == 0 ? "%02x" : " %02x", static_cast<unsigned char>(b[i]));
        putchar('>');
        return;
    }
}

} // namespace

BMessage::BMessage(uint32 command) : what(command) {}

// Searches in the order the fields were added. The pointer leads into fFields and must not be used
// after a field is added or erased.
BMessage::Field* BMessage::FieldFor(const char* name)
{
    for (Field& field : fFields) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

const BMessage::Field* BMessage::FieldFor(const char* name) const
{
    // The cast only shares the search: the other form changes nothing, and the result is const
    // again here.
    return const_cast<BMessage*>(this)->FieldFor(name);
}

// The typed adders end here. All checks come before any change, so a refused value leaves the
// message as it was. Adding to a name that exists appends: two refs under one name become entries
// 0 and 1, while a second type under that name is refused.
status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
    if (!valid_name(name) || numBytes < 0 || (data == nullptr && numBytes > 0))
        return B_BAD_VALUE;
    // Null data with zero bytes means an empty entry. entry_fits then decides by type: a ref may
    // be empty, a string may not, as it lacks its NUL.
    std::string bytes;
    if (numBytes > 0)
        bytes.assign(static_cast<const char*>(data), static_cast<size_t>(numBytes));
    if (!entry_fits(type, bytes))
        return B_BAD_VALUE;
    Field* field = FieldFor(name);
    if (field == nullptr) {
        fFields.push_back(Field{name, type, {}});
        // Taken only after push_back, which may move the fields.
        field = &fFields.back();
    } else if (field->type != type) {
        return B_BAD_TYPE;
    }
    field->entries.push_back(std::move(bytes));
    return B_OK;
}

// The data pointer leads into the message's own storage, so it must be used before the message is
// changed. Outputs are written only on success, and either may be null, which is how HasData asks
// without fetching.
status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const
{
    if (!valid_name(name))
        return B_BAD_VALUE;
    const Field* field = FieldFor(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    // With the wildcard the field's real type is not reported; GetInfo gives it.
    if (type != B_ANY_TYPE && type != field->type)
        return B_BAD_TYPE;
    if (index < 0 || static_cast<size_t>(index) >= field->entries.size())
        return B_BAD_INDEX;
    const std::string& entry = field->entries[static_cast<size_t>(index)];
    if (data != nullptr)
        *data = entry.data();
    if (numBytes != nullptr)
        *numBytes = static_cast<ssize_t>(entry.size());
    return B_OK;
}

status_t BMessage::RemoveData(const char* name, int32 index)
{
    if (!valid_name(name))
        return B_BAD_VALUE;
    Field* field = FieldFor(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (index < 0 || static_cast<size_t>(index) >= field->entries.size())
        return B_BAD_INDEX;
    // Later entries move down by one: with three entries, removing index 1 makes the old index 2
    // the new 1. A loop that empties a field should therefore keep removing index 0.
    if (index == 0)
        field->entries.pop_front();
    else
        field->entries.erase(field->entries.begin() + index);
    // A field without entries would flatten to a count of 0, which Unflatten refuses as damage.
    // Dropping it also frees the name for another type. The pointer difference is the field's
    // index, turned into the iterator that erase needs.
    if (field->entries.empty())
        fFields.erase(fFields.begin() + (field - fFields.data()));
    return B_OK;
}

status_t BMessage::RemoveName(const char* name)
{
    if (!valid_name(name))
        return B_BAD_VALUE;
    Field* field = FieldFor(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    fFields.erase(fFields.begin() + (field - fFields.data()));
    return B_OK;
}

status_t BMessage::MakeEmpty()
{
    // Only the fields go; `what` keeps its value, unlike in Unflatten.
    fFields.clear();
    return B_OK;
}

// Either output may be null when only the other is wanted, and neither is written on an error.
status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const
{
    if (!valid_name(name))
        return B_BAD_VALUE;
    const Field* field = FieldFor(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != nullptr)
        *type = field->type;
    if (count != nullptr)
        *count = static_cast<int32>(field->entries.size());
    return B_OK;
}

// Counts fields, not entries: one name holding five refs counts once.
int32 BMessage::CountNames(type_code type) const
{
    int32 count = 0;
    for (const Field& field : fFields) {
        if (type == B_ANY_TYPE || field.type == type)
            count++;
    }
    return count;
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
    return FindData(name, type, index, nullptr, nullptr) == B_OK;
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    // The length leaves out the NUL, because entry_fits refuses a ref that contains one.
    return AddData(name, B_REF_TYPE, ref->path(), static_cast<ssize_t>(strlen(ref->path())));
}

// The stored path has no closing NUL, so it goes through a std::string of exactly `size` bytes,
// whose c_str() supplies one.
status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
    const void* data;
    ssize_t size;
    status_t status = FindData(name, B_REF_TYPE, index, &data, &size);
    if (status != B_OK)
        return status;
    if (ref == nullptr)
        return B_BAD_VALUE;
    *ref =
        entry_ref(std::string(static_cast<const char*>(data), static_cast<size_t>(size)).c_str());
    return B_OK;
}

status_t BMessage::AddPoint(const char* name, BPoint point)
{
    std::string bytes;
    put_float(&bytes, point.x);
    put_float(&bytes, point.y);
    return AddData(name, B_POINT_TYPE, bytes.data(), static_cast<ssize_t>(bytes.size()));
}

status_t BMessage::FindPoint(const char* name, int32 index, BPoint* point) const
{
    const void* data;
    // The size is not asked for: an entry of this type was held to eight bytes when it was stored.
    status_t status = FindData(name, B_POINT_TYPE, index, &data, nullptr);
    if (status != B_OK)
        return status;
    if (point == nullptr)
        return B_BAD_VALUE;
    const char* b = static_cast<const char*>(data);
    *point = BPoint(get_float(b), get_float(b + 4));
    return B_OK;
}

// The order left, top, right, bottom is also the flattened one. FindRect reads at offsets 0, 4, 8
// and 12, so the two must change together, and stored data depends on them.
status_t BMessage::AddRect(const char* name, BRect rect)
{
    std::string bytes;
    put_float(&bytes, rect.left);
    put_float(&bytes, rect.top);
    put_float(&bytes, rect.right);
    put_float(&bytes, rect.bottom);
    return AddData(name, B_RECT_TYPE, bytes.data(), static_cast<ssize_t>(bytes.size()));
}

status_t BMessage::FindRect(const char* name, int32 index, BRect* rect) const
{
    const void* data;
    status_t status = FindData(name, B_RECT_TYPE, index, &data, nullptr);
    if (status != B_OK)
        return status;
    if (rect == nullptr)
        return B_BAD_VALUE;
    const char* b = static_cast<const char*>(data);
    *rect = BRect(get_float(b), get_float(b + 4), get_float(b + 8), get_float(b + 12));
    return B_OK;
}

status_t BMessage::AddString(const char* name, const char* text)
{
    if (text == nullptr)
        return B_BAD_VALUE;
    // The extra byte is the NUL, so an empty text is stored as one byte and passes entry_fits.
    return AddData(name, B_STRING_TYPE, text, static_cast<ssize_t>(strlen(text) + 1));
}

// The text is not copied out: the pointer leads into the message and must be used before the
// message is changed.
status_t BMessage::FindString(const char* name, int32 index, const char** text) const
{
    const void* data;
    status_t status = FindData(name, B_STRING_TYPE, index, &data, nullptr);
    if (status != B_OK)
        return status;
    if (text == nullptr)
        return B_BAD_VALUE;
    *text = static_cast<const char*>(data);
    return B_OK;
}

status_t BMessage::FindString(const char* name, int32 index, BString* text) const
{
    const char* found;
    status_t status = FindString(name, index, &found);
    if (status != B_OK)
        return status;
    if (text == nullptr)
        return B_BAD_VALUE;
    text->SetTo(found);
    return B_OK;
}

// The value travels as uint32, so -1 is stored as ff ff ff ff and FindInt32 casts it back.
status_t BMessage::AddInt32(const char* name, int32 value)
{
    std::string bytes;
    put_u32(&bytes, static_cast<uint32>(value));
    return AddData(name, B_INT32_TYPE, bytes.data(), static_cast<ssize_t>(bytes.size()));
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
    const void* data;
    status_t status = FindData(name, B_INT32_TYPE, index, &data, nullptr);
    if (status != B_OK)
        return status;
    if (value == nullptr)
        return B_BAD_VALUE;
    *value = static_cast<int32>(get_u32(static_cast<const unsigned char*>(data)));
    return B_OK;
}

ssize_t BMessage::FlattenedSize() const
{
    // An empty message takes 16 bytes: magic, version, `what` and field count. One point named
    // "winloc" adds 18 for the field and 12 for its entry, 46 in all. These sums must follow the
    // layout that Flatten writes.
    size_t size = sizeof kMagic + 3 * 4;
    for (const Field& field : fFields) {
        size += 4 + 4 + field.name.size() + 4;
        for (const std::string& entry : field.entries)
            size += 4 + entry.size();
    }
    return static_cast<ssize_t>(size);
}

// Fields and entries go out in the order they were added, with no padding or time stamp, so
// messages built alike give equal bytes. store_position relies on this when it compares a new
// message with the stored file. `bytes` is replaced only on success.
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
    // Flattened in memory first, so a message over the size limit is refused before the file is
    // touched.
    std::string bytes;
    status_t status = Flatten(&bytes);
    if (status != B_OK)
        return status;
    ssize_t written = file->Write(bytes.data(), bytes.size());
    if (written < 0)
        return static_cast<status_t>(written);
    // A short write counts as failure, though part of the message may already be in the file.
    if (static_cast<size_t>(written) != bytes.size())
        return B_IO_ERROR;
    if (size != nullptr)
        *size = written;
    return B_OK;
}

status_t BMessage::Unflatten(const void* data, size_t size)
{
    // Cleared before any check, so a failure leaves an empty message with `what` 0, never the old
    // contents or half of the new.
    what = 0;
    fFields.clear();
    if (data == nullptr && size > 0)
        return B_BAD_VALUE;
    if (size > kMaxFlattenedSize)
        return B_BAD_DATA;

    Reader in(data, size);
    std::string magic;
    uint32 version, command, fieldCount;
    // The tests run left to right and stop at the first failure, so each value is read before it
    // is judged. The field count is limited here because the reserve calls below trust it.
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
        // Moved into the vector before its name is noted: the set holds views, which must refer to
        // the string in its final place and not to the local `field`.
        fields.push_back(std::move(field));
        // reserve() above keeps the fields, and so their names, in place.
        if (!names.insert(fields.back().name).second)
            return B_BAD_DATA;
    }
    if (in.Left() != 0)
        return B_BAD_DATA;

    // Until here only locals were filled; from here on nothing is refused.
    what = command;
    fFields = std::move(fields);
    return B_OK;
}

status_t BMessage::Unflatten(BFile* file)
{
    // Cleared here as well, since a failed open or read returns before the in-memory form gets to
    // do it.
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
        // Reads from the file's current position, and 0 marks the end. As the size is checked
        // after each piece, `bytes` passes the cap by at most one buffer.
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

void BMessage::PrintToStream() const
{
    printf("BMessage(");
    print_code(what);
    printf(") {\n");
    for (const Field& field : fFields) {
        // Each entry gets its own line with name and type repeated, so a field with two refs
        // prints two lines.
        for (const std::string& entry : field.entries) {
            printf("        %s = type ", field.name.c_str());
            print_code(field.type);
            putchar(' ');
            print_entry(field.type, entry);
            putchar('\n');
        }
    }
    printf("}\n");
}
