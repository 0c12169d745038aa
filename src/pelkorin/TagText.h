// Texts as a tag field holds them.
#pragma once

#include <cstddef>

// How many bytes of `text` a tag field `width` bytes wide stores: all of it
// when it fits, else as many whole characters as fit, so that no field ends
// in a broken character. A character is a valid UTF-8 sequence or any other
// single byte (a Latin-1 character), as the fields show them.
size_t tag_text_fit(const char* text, size_t width);
