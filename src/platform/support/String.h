// A growable string of bytes.
#pragma once

#include "SupportDefs.h"
#include <string>

class BString {
public:
    BString() = default;
    BString(const char* text);
    BString(const char* text, int32 length);

    const char* String() const { return fData.c_str(); }
    int32 Length() const { return static_cast<int32>(fData.size()); }

    // With a length: at most that many bytes, ending early at a NUL (a
    // negative length takes the whole text). A null text is the empty one.
    BString& SetTo(const char* text);
    BString& SetTo(const char* text, int32 length);
    BString& operator=(const char* text) { return SetTo(text); }
    BString& Append(const char* text);
    BString& Append(const char* text, int32 length);
    BString& operator<<(const char* text) { return Append(text); }
    BString& operator<<(int32 value);
    BString& Truncate(int32 newLength);

    // Removes the last occurrence of `text`, if any.
    BString& RemoveLast(const char* text);
    int32 FindLast(const char* text) const;

    bool operator==(const BString& other) const { return fData == other.fData; }
    bool operator==(const char* text) const;
    bool operator!=(const BString& other) const { return !(*this == other); }

    const std::string& Bytes() const { return fData; }

private:
    std::string fData;
};
