#include "Shown.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the printable UTF-8 character at text[at], or 0 for a
// control character (C0, DEL, C1) or bytes that are not a whole character.
size_t printable_at(const std::string& text, size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7f)
        return 1;
    if (c < 0xc2 || c > 0xf4)
        return 0;
    size_t length = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (at + length > text.size())
        return 0;
    uint32_t code = c & (0x7f >> length);
    for (size_t i = 1; i < length; i++) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3f);
    }
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code < 0xa0)
        return 0;
    return length;
}

} // namespace

std::string shown(const std::string& text)
{
    bool plain = true;
    for (size_t at = 0; at < text.size() && plain;) {
        size_t n = printable_at(text, at);
        plain = n > 0;
        at += n;
    }
    if (plain)
        return text;
    std::string out;
    bool quoted = false, escaped = false;
    for (size_t at = 0; at < text.size();) {
        size_t n = printable_at(text, at);
        if (n > 0) {
            if (escaped)
                out += "'";
            escaped = false;
            if (!quoted)
                out += "'";
            quoted = true;
            if (text[at] == '\'')
                out += "'\\''";
            else
                out.append(text, at, n);
            at += n;
            continue;
        }
        if (quoted)
            out += "'";
        quoted = false;
        if (!escaped)
            out += "$'";
        escaped = true;
        unsigned char c = static_cast<unsigned char>(text[at++]);
        const char* named = c == '\n'   ? "\\n"
                            : c == '\t' ? "\\t"
                            : c == '\r' ? "\\r"
                            : c == '\a' ? "\\a"
                            : c == '\b' ? "\\b"
                            : c == '\f' ? "\\f"
                            : c == '\v' ? "\\v"
                                        : nullptr;
        char octal[8];
        snprintf(octal, sizeof octal, "\\%03o", c);
        out += named != nullptr ? named : octal;
    }
    out += "'";
    return out;
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        size_t n = printable_at(text, at);
        if (n == 0) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[at++]));
            out += hex;
            continue;
        }
        if (text[at] == '"' || text[at] == '\\')
            out += '\\';
        out.append(text, at, n);
        at += n;
    }
    return out + "\"";
}

std::string cut_utf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        cut--;
    return text.substr(0, cut);
}
