// Telling UTF-8 from other bytes, without the GUI: the program cuts texts to
// a field's width on whole characters with it.
#pragma once

#include <cstddef>

// Length of the valid UTF-8 sequence (shortest form, no surrogates, at most
// U+10FFFF) that starts at `p`, or 0 when the byte there starts none.
size_t utf8_sequence_length(const unsigned char* p, size_t left);
