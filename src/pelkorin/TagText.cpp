/*
 * Fits and converts text between a tag field, limited in bytes and read as Latin-1, and an
 * attribute, kept in UTF-8.
 */
#include "TagText.h"

#include <UTF8.h>

#include <cstring>
#include <string>

size_t tag_text_fit(const char* text, size_t width)
{
    size_t length = strlen(text);
    if (length <= width)
        return length;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t fit = 0;
    while (fit < width) {
        size_t n = utf8_sequence_length(p + fit, length - fit);
        // A byte that starts no valid sequence counts as one character, which also keeps the loop
        // moving.
        if (n == 0)
            n = 1;
        // With width 30, 29 ASCII bytes and then a two-byte character give 29, since 31 would not
        // fit.
        if (fit + n > width)
            break;
        fit += n;
    }
    return fit;
}

bool feeds_tag(Panel panel)
{
    return panel == Tags || panel == RightForm;
}

bool tag_side_text(const char* text, BString* stored, uint32* lacking)
{
    size_t length = strlen(text);
    if (!is_utf8(text, length)) {
        *stored = text;
        return true;
    }
    std::string latin1;
    uint32_t character = 0;
    if (!utf8_as_latin1(text, length, &latin1, &character)) {
        *lacking = character;
        return false;
    }
    *stored = latin1.c_str();
    return true;
}

BString attribute_side_text(const char* text)
{
    std::string utf8 = shown_as_utf8(text, strlen(text));
    return BString(utf8.c_str());
}
