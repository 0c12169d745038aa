/*
 * Counts whole UTF-8 sequences from the start until the next would overflow.
 */
#include "TagText.h"

#include <UTF8.h>

#include <cstring>

size_t tag_text_fit(const char* text, size_t width)
{
    size_t length = strlen(text);
    if (length <= width)
        return length;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t fit = 0;
    while (fit < width) {
        size_t n = utf8_sequence_length(p + fit, length - fit);
        if (n == 0)
            n = 1;
        // At fit 29 of width 30, a two-byte character is dropped whole.
        if (fit + n > width)
            break;
        fit += n;
    }
    return fit;
}
