// The ID3v1 block itself, 128 bytes in memory: telling a tag, reading its
// ID3v1.1 track number, making an empty one, and storing a field's text into
// it. Nothing here touches a file; Mp3Tag finds the block in one and writes
// it there.
#pragma once

#include "Constants.h"

#include <cstddef>

namespace id3v1 {

// Whether `block` (kTagBlockSize bytes) is a tag: it starts with kTagMark.
bool is_tag(const char* block);
// The ID3v1.1 track number of the tag `block`, or 0 for none: a NUL in
// byte 28 of the Comment makes byte 29 the track.
unsigned char track_of(const char* block);
// Makes `block` a tag of its own: each field stored empty (a NUL, then
// spaces), so that one nobody edits reads empty to every reader where spaces
// alone read as spaces to some; genre 255, "no genre" (0 would read as Blues).
void make_empty(char* block);
// Stores up to `width` bytes of `source` into `rawField` (NUL, then spaces,
// after a shorter text) and its text into `textField` (a full field without
// its padding spaces). The source may be the raw field itself. A Comment
// field (`comment`) keeps the ID3v1.1 track number `track` for as long as
// its text leaves room.
void store(const char* source, char* rawField, char* textField, unsigned char width, bool comment,
           unsigned char track);
// Whether storing `source` into a field of `width` would give it another
// text than `text`.
bool differs(const char* text, const char* source, size_t width);

} // namespace id3v1
