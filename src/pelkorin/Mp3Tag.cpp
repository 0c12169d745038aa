#include "Mp3Tag.h"

#include "Constants.h"

#include <Entry.h>
#include <File.h>

#include <cstdio>
#include <cstring>

// The fields' places are in kFields; these are the block's other parts.
static const int kBlockSize = 128;
static const int kGenreOffset = 127;

// ID3v1.1: a NUL in byte 28 of the Comment makes byte 29 a track number.
static const int kTrackMarkByte = 28;
static const int kTrackByte = 29;

Mp3Tag::Mp3Tag(entry_ref* ref) : status(B_OK), file(new BFile(ref, B_READ_WRITE))
{
    // Nothing reads these while the record is not ready; keep them empty.
    memset(raw, 0, sizeof(raw));
    year[0] = title[0] = artist[0] = album[0] = comment[0] = '\0';

    status_t result = file->InitCheck();
    if (result != B_OK) {
        status = result;
        return;
    }

    // The type must start with "audio/x-mpeg" and its NUL.
    char type[240];
    ssize_t typeLength = file->ReadAttr(TYPE_ATTRIBUTE, B_STRING_TYPE, 0, type, sizeof(type));
    if (typeLength < (ssize_t)sizeof(MPEG_MIME_TYPE) ||
        memcmp(type, MPEG_MIME_TYPE, sizeof(MPEG_MIME_TYPE)) != 0) {
        status = MIME_MISMATCH;
        return;
    }
    status = B_OK;

    file->Seek(-kBlockSize, SEEK_END);
    ssize_t got = file->Read(raw, kBlockSize);
    if (got == kBlockSize && strncmp(raw, "TAG", 3) == 0) {
        file->Seek(-kBlockSize, SEEK_END);
        char* commentField = raw + kFields[Comment].tag_offset;
        if (commentField[kTrackMarkByte] == '\0' && commentField[kTrackByte] != '\0')
            fTrack = (unsigned char)commentField[kTrackByte];
    } else {
        // No tag: prepare one, to be appended by the first write.
        memset(raw, ' ', sizeof(raw));
        memcpy(raw, "TAG", 3);
        // 255 is "no genre": 0 would read as Blues.
        raw[kGenreOffset] = (char)0xff;
        file->Seek(0, SEEK_END);
        fAppending = true;
    }

    for (int field = 0; field < kFieldCount; field++) {
        char* rawField = raw + kFields[field].tag_offset;
        strncpy_space(rawField, rawField, field_text((Field)field), kFields[field].tag_width);
    }
}

Mp3Tag::~Mp3Tag()
{
    delete file;
}

status_t Mp3Tag::InitCheck()
{
    return status;
}

status_t Mp3Tag::WriteToDisk()
{
    if (status != B_OK)
        return B_OK;

    int64 start = file->Position();
    ssize_t written = file->Write(raw, kBlockSize);
    if (written == kBlockSize) {
        fAppending = false;
        file->Seek(-kBlockSize, SEEK_END);
        return B_OK;
    }

    if (fAppending && start >= 0) {
        // Whatever part of the block got out would become the file's last
        // bytes, and the next write would land 128 bytes before the end,
        // on the music. Take the file back to where it was.
        file->SetSize(start);
        file->Seek(start, SEEK_SET);
    } else {
        file->Seek(-kBlockSize, SEEK_END);
    }
    return written < 0 ? (status_t)written : B_ERROR;
}

void Mp3Tag::strncpy_space(char* source, char* raw_field, char* text_field, unsigned char width)
{
    unsigned int length = 0;
    while (length < width && source[length] != '\0')
        length++;

    // The source may be the raw field itself (decoding), so copy with memmove.
    memmove(text_field, source, length);
    text_field[length] = '\0';
    memmove(raw_field, source, length);
    if (length < width) {
        raw_field[length] = '\0';
        memset(raw_field + length + 1, ' ', width - length - 1);
    } else {
        // A full field has no NUL; the spaces that pad it are not text.
        unsigned int end = length;
        while (end > 0 && text_field[end - 1] == ' ')
            end--;
        text_field[end] = '\0';
    }

    // Keep an ID3v1.1 track number for as long as the comment leaves room.
    if (raw_field == raw + kFields[Comment].tag_offset && width == kFields[Comment].tag_width) {
        if (fTrack != 0 && length <= (unsigned int)kTrackMarkByte) {
            raw_field[kTrackMarkByte] = '\0';
            raw_field[kTrackByte] = (char)fTrack;
        } else if (fTrack == 0 && length == (unsigned int)kTrackMarkByte) {
            // A 28-byte comment ends in a NUL at byte 28; the space after it
            // would read as track 32 to every ID3v1.1 reader.
            raw_field[kTrackByte] = '\0';
        }
    }
}

char* Mp3Tag::field_text(Field field)
{
    switch (field) {
    case Title:
        return title;
    case Artist:
        return artist;
    case Album:
        return album;
    case Year:
        return year;
    default:
        return comment;
    }
}
