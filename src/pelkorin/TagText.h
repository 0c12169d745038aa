// Texts as a tag field holds them, and as a copy takes them from one side of
// the window to the other.
#pragma once

#include "Constants.h"

#include <String.h>

#include <cstddef>

// How many bytes of `text` a tag field `width` bytes wide stores: all of it
// when it fits, else as many whole characters as fit, so that no field ends
// in a broken character. A character is a valid UTF-8 sequence or any other
// single byte (a Latin-1 character), as the fields show them.
size_t tag_text_fit(const char* text, size_t width);

// Whether a panel's texts go into the tag, whose readers all read Latin-1:
// the Tags panel and the right Form, which is copied into it. The others go
// into the attributes, which are UTF-8.
bool feeds_tag(Panel panel);

// `text` as a field of the tag's side stores it, as typing it there would:
// valid UTF-8 becomes Latin-1 bytes; any other text is Latin-1 already and
// stays as it is. False when a character has no Latin-1 byte (`lacking`
// then is the first one); nothing is stored then.
bool tag_side_text(const char* text, BString* stored, uint32* lacking);

// `text` as a field of the attributes' side stores it: valid UTF-8 stays as
// it is; any other byte becomes the UTF-8 of the character it is shown as.
BString attribute_side_text(const char* text);
