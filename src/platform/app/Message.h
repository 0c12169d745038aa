// Messages: a command code and named fields of typed data.
#pragma once

#include "Point.h"
#include "Rect.h"
#include "SupportDefs.h"
#include <deque>
#include <string>
#include <vector>

struct entry_ref;
class BFile;
class BString;

class BMessage {
public:
    uint32 what = 0;

    BMessage() = default;
    explicit BMessage(uint32 what);
    BMessage(const BMessage& other) = default;
    BMessage& operator=(const BMessage& other) = default;
    virtual ~BMessage() = default;

    // Generic typed data. A field holds entries of one type; adding to a
    // field of another type fails with B_BAD_TYPE.
    status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes);
    status_t FindData(const char* name, type_code type, int32 index, const void** data,
                      ssize_t* numBytes) const;
    // Removes one entry; the field goes when its last entry does. Entry 0
    // goes in constant time.
    status_t RemoveData(const char* name, int32 index = 0);
    status_t RemoveName(const char* name);
    status_t MakeEmpty();

    status_t GetInfo(const char* name, type_code* type, int32* count) const;
    int32 CountNames(type_code type = B_ANY_TYPE) const;
    bool IsEmpty() const { return fFields.empty(); }
    bool HasData(const char* name, type_code type = B_ANY_TYPE, int32 index = 0) const;

    status_t AddRef(const char* name, const entry_ref* ref);
    status_t FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    status_t AddPoint(const char* name, BPoint point);
    status_t FindPoint(const char* name, BPoint* point) const { return FindPoint(name, 0, point); }
    status_t FindPoint(const char* name, int32 index, BPoint* point) const;
    status_t AddRect(const char* name, BRect rect);
    status_t FindRect(const char* name, int32 index, BRect* rect) const;
    status_t AddString(const char* name, const char* text);
    status_t FindString(const char* name, int32 index, const char** text) const;
    status_t FindString(const char* name, int32 index, BString* text) const;
    status_t FindString(const char* name, const char** text) const
    {
        return FindString(name, 0, text);
    }
    status_t AddInt32(const char* name, int32 value);
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }

    // Our own versioned byte layout (see MessageFlatten.cpp). Flatten writes at the
    // file's position; Unflatten reads from the position to the end of the
    // file. Flatten to a string replaces its contents. Unflatten of damaged
    // bytes, or of more than 16 MiB, fails and leaves the message empty.
    ssize_t FlattenedSize() const;
    status_t Flatten(BFile* file, ssize_t* size = nullptr) const;
    status_t Flatten(std::string* bytes) const;
    status_t Unflatten(BFile* file);
    status_t Unflatten(const void* data, size_t size);

    // Dumps the message to standard output.
    void PrintToStream() const;

private:
    struct Field {
        std::string name;
        type_code type;
        // A deque: taking entries from the front one at a time, as a reader
        // of "refs" does, costs the same however many follow.
        std::deque<std::string> entries;
    };
    Field* FieldFor(const char* name);
    const Field* FieldFor(const char* name) const;

    std::vector<Field> fFields;
};
