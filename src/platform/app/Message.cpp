/*
 * Message data is kept as named fields, each with one type and an ordered list of byte strings.
 * The typed Add and Find methods convert values through small entry structs, then go through
 * AddData and FindData, which hold the checks on names, types, sizes and indexes. Printing decodes
 * the same stored bytes, so a change of layout must be made in both places. Found data points into
 * the message itself and must not be used once its entry is removed or the message is gone.
 */
#include "Message.h"

#include "Entry.h"
#include "MessageBytes.h"
#include "String.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace be_private;

namespace {

// Checked before each lookup by name, because FieldFor compares against the pointer without
// testing it for null.
bool valid_name(const char* name)
{
    return name != nullptr && *name != '\0';
}

void print_quoted(const char* bytes, size_t length)
{
    putchar('"');
    for (size_t i = 0; i < length; i++) {
        // Unsigned, so that a byte such as 0xE9 prints as \xe9 and is not sign-extended by the
        // conversion to int.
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
    // Highest byte first: 0x61626364 gives a, b, c, d.
    char c[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                 static_cast<char>(code >> 8), static_cast<char>(code)};
    for (char ch : c) {
        // Bytes from 0x80 up fail either test: they are negative where char is signed, and above
        // 0x7f where it is not. A code of 1 starts with a zero byte and prints as 0x00000001.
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
        // Leaves out the terminating NUL that string_entry stores; a ref, stored without one, is
        // printed at full length.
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
        // Coordinates lie back to back, four bytes each, in the order that floats() wrote them.
        printf("(%g, %g)", get_float(b), get_float(b + 4));
        return;
    case B_RECT_TYPE:
        printf("(%g, %g, %g, %g)", get_float(b), get_float(b + 4), get_float(b + 8),
               get_float(b + 12));
        return;
    // Other types are dumped byte by byte: 1 and 255 print as <01 ff>, and an empty entry as <>.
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

// A linear search whose result points into fFields, so adding or erasing a field can invalidate
// it.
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
    return const_cast<BMessage*>(this)->FieldFor(name);
}

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
    // Null data is accepted with a size of zero and stands for an empty entry, which must still
    // pass entry_fits.
    if (!valid_name(name) || numBytes < 0 || (data == nullptr && numBytes > 0))
        return B_BAD_VALUE;
    std::string bytes;
    if (numBytes > 0)
        bytes.assign(static_cast<const char*>(data), static_cast<size_t>(numBytes));
    // Tested before any field is touched, so a refused value does not leave a new field without
    // entries behind.
    if (!entry_fits(type, bytes))
        return B_BAD_VALUE;
    Field* field = FieldFor(name);
    if (field == nullptr) {
        fFields.push_back(Field{name, type, {}});
        // Taken after the push, which may have moved the fields in memory.
        field = &fFields.back();
    } else if (field->type != type) {
        // The first entry fixes the type of a name: after AddInt32 on "x", AddString on "x" fails
        // and leaves the integer in place.
        return B_BAD_TYPE;
    }
    field->entries.push_back(std::move(bytes));
    return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const
{
    if (!valid_name(name))
        return B_BAD_VALUE;
    const Field* field = FieldFor(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    // B_ANY_TYPE matches whatever type is stored. A wrong type is reported before a bad index.
    if (type != B_ANY_TYPE && type != field->type)
        return B_BAD_TYPE;
    if (index < 0 || static_cast<size_t>(index) >= field->entries.size())
        return B_BAD_INDEX;
    const std::string& entry = field->entries[static_cast<size_t>(index)];
    // Either output may be null, which HasData uses to test for an entry without fetching it.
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
    // Later entries move down one index either way, so removing index 0 repeatedly takes them in
    // the order they were added.
    if (index == 0)
        field->entries.pop_front();
    else
        field->entries.erase(field->entries.begin() + index);
    // A field goes with its last entry, so GetInfo then reports the name as not found. The pointer
    // difference gives the field's position, and field must not be used after the erase.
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
    // Drops all entries of the name at once; the remaining fields keep their order.
    fFields.erase(fFields.begin() + (field - fFields.data()));
    return B_OK;
}

// Only the fields are cleared; what keeps its value.
status_t BMessage::MakeEmpty()
{
    fFields.clear();
    return B_OK;
}

// The outputs are written only on success, and either may be null if the caller does not need it.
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

// Counts fields, not entries: a name holding three integers adds one.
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

namespace {

// How each typed Add and Find stores its value: the type code, the entry's
// bytes for a value, and the value for an entry (whose size the type fixes,
// or which Add wrote).
struct int32_entry {
    using value = int32;
    static constexpr type_code type = B_INT32_TYPE;
    static std::string bytes(int32 v)
    {
        std::string out;
        // The cast to unsigned keeps the bit pattern, so -1 is stored as 0xffffffff and read()
        // turns it back into -1.
        put_u32(&out, static_cast<uint32>(v));
        return out;
    }
    static int32 read(const char* b, size_t)
    {
        return static_cast<int32>(get_u32(reinterpret_cast<const unsigned char*>(b)));
    }
};

// Appends the values in the order given. The readers use fixed offsets 0, 4, 8 and 12, so callers
// must keep that order.
std::string floats(std::initializer_list<float> values)
{
    std::string out;
    for (float value : values)
        put_float(&out, value);
    return out;
}

struct point_entry {
    using value = BPoint;
    static constexpr type_code type = B_POINT_TYPE;
    static std::string bytes(BPoint p) { return floats({p.x, p.y}); }
    static BPoint read(const char* b, size_t) { return BPoint(get_float(b), get_float(b + 4)); }
};

struct rect_entry {
    using value = BRect;
    static constexpr type_code type = B_RECT_TYPE;
    static std::string bytes(BRect r) { return floats({r.left, r.top, r.right, r.bottom}); }
    static BRect read(const char* b, size_t)
    {
        return BRect(get_float(b), get_float(b + 4), get_float(b + 8), get_float(b + 12));
    }
};

// With its NUL.
struct string_entry {
    using value = const char*;
    static constexpr type_code type = B_STRING_TYPE;
    // The extra byte lets read() hand out the stored bytes directly as a C string. "hi" takes
    // three bytes, and an empty string takes one.
    static std::string bytes(const char* text) { return std::string(text, strlen(text) + 1); }
    static const char* read(const char* b, size_t) { return b; }
};

// The path, without NUL.
struct ref_entry {
    using value = entry_ref;
    static constexpr type_code type = B_REF_TYPE;
    static std::string bytes(const entry_ref& ref) { return ref.path(); }
    static entry_ref read(const char* b, size_t size)
    {
        // The stored path has no NUL of its own by convention, so its size delimits it and the
        // temporary string supplies the terminator.
        return entry_ref(std::string(b, size).c_str());
    }
};

// Entry selects the type code and the byte layout together, so the two cannot disagree. AddData
// copies the bytes, which lets the local string go on return.
template <class Entry>
status_t add_entry(BMessage* message, const char* name, const typename Entry::value& value)
{
    std::string bytes = Entry::bytes(value);
    return message->AddData(name, Entry::type, bytes.data(), static_cast<ssize_t>(bytes.size()));
}

template <class Entry, class Out>
status_t find_entry(const BMessage& message, const char* name, int32 index, Out* out)
{
    const void* data;
    ssize_t size;
    status_t status = message.FindData(name, Entry::type, index, &data, &size);
    if (status != B_OK)
        return status;
    // Checked after the lookup, so a null output gives B_BAD_VALUE only when the entry exists;
    // otherwise the lookup's own error is returned.
    if (out == nullptr)
        return B_BAD_VALUE;
    *out = Entry::read(static_cast<const char*>(data), static_cast<size_t>(size));
    return B_OK;
}

} // namespace

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
    // Checked here because the pointer is dereferenced before AddData could refuse anything.
    if (ref == nullptr)
        return B_BAD_VALUE;
    return add_entry<ref_entry>(this, name, *ref);
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
    return find_entry<ref_entry>(*this, name, index, ref);
}

status_t BMessage::AddPoint(const char* name, BPoint point)
{
    return add_entry<point_entry>(this, name, point);
}

status_t BMessage::FindPoint(const char* name, int32 index, BPoint* point) const
{
    return find_entry<point_entry>(*this, name, index, point);
}

status_t BMessage::AddRect(const char* name, BRect rect)
{
    return add_entry<rect_entry>(this, name, rect);
}

status_t BMessage::FindRect(const char* name, int32 index, BRect* rect) const
{
    return find_entry<rect_entry>(*this, name, index, rect);
}

status_t BMessage::AddString(const char* name, const char* text)
{
    // string_entry::bytes calls strlen, which must not be given null.
    if (text == nullptr)
        return B_BAD_VALUE;
    return add_entry<string_entry>(this, name, text);
}

// The text stays owned by the message; the caller must not free it.
status_t BMessage::FindString(const char* name, int32 index, const char** text) const
{
    return find_entry<string_entry>(*this, name, index, text);
}

status_t BMessage::FindString(const char* name, int32 index, BString* text) const
{
    const char* found;
    status_t status = FindString(name, index, &found);
    if (status != B_OK)
        return status;
    // Same order as in find_entry: a missing name or wrong type is reported ahead of a null
    // output.
    if (text == nullptr)
        return B_BAD_VALUE;
    text->SetTo(found);
    return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
    return add_entry<int32_entry>(this, name, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
    return find_entry<int32_entry>(*this, name, index, value);
}

// Prints one line per entry, so a name with several values is repeated in index order. A message
// without fields prints just its command and the braces.
void BMessage::PrintToStream() const
{
    printf("BMessage(");
    print_code(what);
    printf(") {\n");
    for (const Field& field : fFields) {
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
