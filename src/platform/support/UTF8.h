// Telling UTF-8 from other bytes, without the GUI: the program cuts texts to
// a field's width on whole characters with it, and takes texts from one
// character set to the other; pelkorin-history tells printable names by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Length of the valid UTF-8 sequence (shortest form, no surrogates, at most
// U+10FFFF) that starts at `p`, or 0 when the byte there starts none.
size_t utf8_sequence_length(const unsigned char* p, size_t left);

// Whether all `length` bytes are valid UTF-8.
bool is_utf8(const char* text, size_t length);

// The character a byte that is no part of valid UTF-8 stands for: the
// Latin-1 one, but for 0x80-0x9F, which Latin-1 leaves to control codes and
// Windows taggers fill with Windows-1252's quotes, dashes and euro sign.
uint32_t single_byte_character(unsigned char byte);

// The text as it is shown, in UTF-8: valid UTF-8 stays as it is, every other
// byte becomes the UTF-8 of the character it stands for.
std::string shown_as_utf8(const char* text, size_t length);

// The valid UTF-8 `text` in Latin-1 bytes, when each of its characters has
// one (U+0000 to U+00FF). Otherwise false, with `lacking` the first
// character that has none.
bool utf8_as_latin1(const char* text, size_t length, std::string* latin1, uint32_t* lacking);

// A character's UTF-8 bytes.
std::string utf8_of(uint32_t character);
