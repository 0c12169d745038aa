#include "Shown.h"

#include <UTF8.h>

#include <cstdio>

namespace {

// The length of the printable UTF-8 character at text[at], or 0 for a
// control character (C0, DEL, C1) or bytes that are not a whole character.
size_t printable_at(const std::string& text, size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    size_t n = utf8_sequence_length(p, text.size() - at);
    bool control =
        (n == 1 && (p[0] < 0x20 || p[0] == 0x7f)) || (n == 2 && p[0] == 0xc2 && p[1] < 0xa0);
    return control ? 0 : n;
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
