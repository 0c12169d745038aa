/*
 * Decodes bytes one character at a time and encodes characters back to UTF-8. The validation sits
 * in utf8_sequence_length: is_utf8 steps along by the lengths it returns, while character_at turns
 * a length of 0 into a step of one byte through single_byte_character, so both conversion loops
 * move on past malformed input. They decode with character_at, then either encode with utf8_of or
 * keep the character as one byte.
 */
#include "UTF8.h"

size_t utf8_sequence_length(const unsigned char* p, size_t left)
{
    unsigned char c = p[0];
    size_t n;
    uint32_t cp;
    if (c < 0x80)
        return 1;
    // 0xc0 and 0xc1 are left out because they could only begin overlong two-byte forms, which is
    // why the check after the loop needs no case for n == 2.
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the loop, so that a sequence cut off by the end of the text is refused without
    // reading past it.
    if (left < n)
        return 0;
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3f);
    }
    // The lead byte alone does not rule these out: e0 80 80 decodes to 0, below the 0x800 where
    // three-byte forms begin, and ed a0 80 to the surrogate 0xd800.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

// The character at `p` as a field shows it, and in `n` how many bytes it
// takes: a valid UTF-8 sequence, else the one byte.
static uint32_t character_at(const unsigned char* p, size_t left, size_t* n)
{
    // Indexed by sequence length: the bits of the lead byte that belong to the character.
    static const unsigned char kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    *n = utf8_sequence_length(p, left);
    if (*n == 0) {
        *n = 1;
        return single_byte_character(p[0]);
    }
    uint32_t cp = p[0] & kLeadBits[*n];
    for (size_t i = 1; i < *n; i++)
        cp = (cp << 6) | (p[i] & 0x3f);
    return cp;
}

bool is_utf8(const char* text, size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    while (at < length) {
        size_t n = utf8_sequence_length(p + at, length - at);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

uint32_t single_byte_character(unsigned char byte)
{
    // Windows-1252 at 0x80-0x9F; its five unassigned bytes keep their
    // Latin-1 meaning.
    static const uint16_t kWindows1252[32] = {
        0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
    };
    if (byte >= 0x80 && byte <= 0x9f)
        return kWindows1252[byte - 0x80];
    return byte;
}

std::string utf8_of(uint32_t character)
{
    std::string bytes;
    if (character < 0x80) {
        bytes += static_cast<char>(character);
    } else if (character < 0x800) {
        bytes += static_cast<char>(0xc0 | (character >> 6));
        bytes += static_cast<char>(0x80 | (character & 0x3f));
    } else if (character < 0x10000) {
        bytes += static_cast<char>(0xe0 | (character >> 12));
        bytes += static_cast<char>(0x80 | ((character >> 6) & 0x3f));
        bytes += static_cast<char>(0x80 | (character & 0x3f));
    } else {
        bytes += static_cast<char>(0xf0 | (character >> 18));
        bytes += static_cast<char>(0x80 | ((character >> 12) & 0x3f));
        bytes += static_cast<char>(0x80 | ((character >> 6) & 0x3f));
        bytes += static_cast<char>(0x80 | (character & 0x3f));
    }
    return bytes;
}

std::string shown_as_utf8(const char* text, size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    std::string utf8;
    // Only a starting size: a lone byte 0x80 becomes U+20AC, the three bytes e2 82 ac.
    utf8.reserve(length);
    for (size_t at = 0, n; at < length; at += n)
        utf8 += utf8_of(character_at(p + at, length - at, &n));
    return utf8;
}

bool utf8_as_latin1(const char* text, size_t length, std::string* latin1, uint32_t* lacking)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    std::string bytes;
    bytes.reserve(length);
    for (size_t at = 0, n; at < length; at += n) {
        uint32_t cp = character_at(p + at, length - at, &n);
        // A lone byte 0x80 also ends here, as it is read as U+20AC. The caller's latin1 stays
        // untouched, since bytes moves into it only after the loop.
        if (cp > 0xff) {
            *lacking = cp;
            return false;
        }
        bytes += static_cast<char>(cp);
    }
    *latin1 = std::move(bytes);
    return true;
}
