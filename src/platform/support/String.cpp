/*
 * Wraps a std::string so that C texts go in by one rule: SetTo and Append measure them with
 * bounded_length, and the constructors and the number operator go through these two.
 */
#include "String.h"

#include <cstring>
#include <string_view>

// Like the C strings they come from, texts end at their first NUL.
static size_t bounded_length(const char* text, int32 length)
{
    if (text == nullptr)
        return 0;
    if (length < 0)
        return strlen(text);
    // Looks at no more than `length` bytes, so a text at least that long needs no NUL.
    return strnlen(text, static_cast<size_t>(length));
}

BString::BString(const char* text)
{
    SetTo(text);
}

BString::BString(const char* text, int32 length)
{
    SetTo(text, length);
}

BString& BString::SetTo(const char* text)
{
    return SetTo(text, -1);
}

BString& BString::SetTo(const char* text, int32 length)
{
    size_t size = bounded_length(text, length);
    if (size == 0)
        fData.clear();
    else
        fData.assign(text, size);
    return *this;
}

BString& BString::Append(const char* text)
{
    return Append(text, -1);
}

BString& BString::Append(const char* text, int32 length)
{
    size_t size = bounded_length(text, length);
    if (size > 0)
        fData.append(text, size);
    return *this;
}

BString& BString::operator<<(int32 value)
{
    return Append(std::to_string(value).c_str());
}

BString& BString::Truncate(int32 newLength)
{
    if (newLength < 0)
        newLength = 0;
    // Only ever shortens: with a greater length, resize would pad the text with NULs.
    if (static_cast<size_t>(newLength) < fData.size())
        fData.resize(static_cast<size_t>(newLength));
    return *this;
}

int32 BString::FindLast(const char* text) const
{
    // rfind would find an empty text at the very end; here it counts as not found.
    if (text == nullptr || *text == '\0')
        return B_ERROR;
    size_t at = fData.rfind(text);
    return at == std::string::npos ? B_ERROR : static_cast<int32>(at);
}

BString& BString::RemoveLast(const char* text)
{
    int32 at = FindLast(text);
    // Taking "ab" from "abab" finds it at 2 and leaves "ab".
    if (at >= 0)
        fData.erase(static_cast<size_t>(at), strlen(text));
    return *this;
}

bool BString::operator==(const char* text) const
{
    // A null text equals the empty string.
    return std::string_view(fData) == std::string_view(text == nullptr ? "" : text);
}
