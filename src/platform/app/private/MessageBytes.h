// Kit-internal: the bytes of a message's entries, as the typed Add and Find
// functions and the flattened form both write them.
#pragma once

#include "SupportDefs.h"

#include <cstring>
#include <string>

namespace be_private {

inline void put_u32(std::string* out, uint32 value)
{
    char b[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                 static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out->append(b, 4);
}

inline uint32 get_u32(const unsigned char* b)
{
    return uint32(b[0]) | (uint32(b[1]) << 8) | (uint32(b[2]) << 16) | (uint32(b[3]) << 24);
}

inline void put_float(std::string* out, float value)
{
    uint32 bits;
    memcpy(&bits, &value, sizeof bits);
    put_u32(out, bits);
}

inline float get_float(const char* bytes)
{
    uint32 bits = get_u32(reinterpret_cast<const unsigned char*>(bytes));
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Whether `bytes` can stand as an entry of `type`.
inline bool entry_fits(type_code type, const std::string& bytes)
{
    switch (type) {
    case B_INT32_TYPE:
    case B_FLOAT_TYPE:
        return bytes.size() == 4;
    case B_POINT_TYPE:
        return bytes.size() == 8;
    case B_RECT_TYPE:
        return bytes.size() == 16;
    case B_STRING_TYPE:
        return !bytes.empty() && bytes.back() == '\0';
    case B_REF_TYPE:
        return bytes.find('\0') == std::string::npos;
    case B_ANY_TYPE:
        return false;
    default:
        return true;
    }
}

} // namespace be_private
