#include "Id3v1Block.h"

#include <cstring>

namespace id3v1 {

// The fields' places are in kFields; these are the block's other parts.
static const int kGenreOffset = 127;
// ID3v1.1: a NUL in byte 28 of the Comment makes byte 29 a track number.
static const int kTrackMarkByte = 28;
static const int kTrackByte = 29;

bool is_tag(const char* block)
{
    return strncmp(block, kTagMark, sizeof kTagMark - 1) == 0;
}

unsigned char track_of(const char* block)
{
    const char* commentField = block + kFields[Comment].tag_offset;
    if (commentField[kTrackMarkByte] == '\0' && commentField[kTrackByte] != '\0')
        return static_cast<unsigned char>(commentField[kTrackByte]);
    return 0;
}

void make_empty(char* block)
{
    memset(block, ' ', kTagBlockSize);
    memcpy(block, kTagMark, sizeof kTagMark - 1);
    for (const field_info& field : kFields)
        block[field.tag_offset] = '\0';
    block[kGenreOffset] = static_cast<char>(0xff);
}

void store(const char* source, char* rawField, char* textField, unsigned char width, bool comment,
           unsigned char track)
{
    unsigned int length = 0;
    while (length < width && source[length] != '\0')
        length++;

    // The source may be the raw field itself (decoding), so copy with memmove.
    memmove(textField, source, length);
    textField[length] = '\0';
    memmove(rawField, source, length);
    if (length < width) {
        rawField[length] = '\0';
        memset(rawField + length + 1, ' ', width - length - 1);
    } else {
        // A full field has no NUL; the spaces that pad it are not text.
        unsigned int end = length;
        while (end > 0 && textField[end - 1] == ' ')
            end--;
        textField[end] = '\0';
    }

    // Keep an ID3v1.1 track number for as long as the comment leaves room.
    if (comment) {
        if (track != 0 && length <= static_cast<unsigned int>(kTrackMarkByte)) {
            rawField[kTrackMarkByte] = '\0';
            rawField[kTrackByte] = static_cast<char>(track);
        } else if (track == 0 && length == static_cast<unsigned int>(kTrackMarkByte)) {
            // A 28-byte comment ends in a NUL at byte 28; the space after it
            // would read as track 32 to every ID3v1.1 reader.
            rawField[kTrackByte] = '\0';
        }
    }
}

bool differs(const char* text, const char* source, size_t width)
{
    // The text store would decode: cut at the width, and a full field
    // without its padding spaces.
    size_t length = strnlen(source, width);
    if (length == width) {
        while (length > 0 && source[length - 1] == ' ')
            length--;
    }
    return strlen(text) != length || memcmp(text, source, length) != 0;
}

} // namespace id3v1
