#include "Mp3Tag.h"

#include "Constants.h"

#include <Entry.h>
#include <File.h>
#include <OS.h>

#include <cstdio>
#include <cstring>

// The fields' places are in kFields; these are the block's other parts.
static const int kBlockSize = kTagBlockSize;
static const int kGenreOffset = 127;

// ID3v1.1: a NUL in byte 28 of the Comment makes byte 29 a track number.
static const int kTrackMarkByte = 28;
static const int kTrackByte = 29;

Mp3Tag::Mp3Tag(entry_ref* ref) : status(B_OK), file(new BFile(ref, B_READ_WRITE)), fRef(*ref)
{
    // Nothing reads these while the record is not ready; keep them empty.
    memset(raw, 0, sizeof(raw));
    year[0] = title[0] = artist[0] = album[0] = comment[0] = '\0';

    status_t result = file->InitCheck();
    if (result == B_PERMISSION_DENIED) {
        // A read-only or immutable file: its tag is still shown, and a save
        // that would change it reports why it cannot.
        result = file->SetTo(ref, B_READ_ONLY);
    }
    if (result != B_OK) {
        status = result;
        return;
    }

    // The type must start with "audio/x-mpeg" and its NUL.
    char type[240];
    ssize_t typeLength = file->ReadAttr(TYPE_ATTRIBUTE, B_STRING_TYPE, 0, type, sizeof(type));
    if (typeLength < static_cast<ssize_t>(sizeof(MPEG_MIME_TYPE)) ||
        memcmp(type, MPEG_MIME_TYPE, sizeof(MPEG_MIME_TYPE)) != 0) {
        status = MIME_MISMATCH;
        return;
    }
    status = B_OK;

    // A regular file's end is known from its open.
    fEnd = file->Seek(0, SEEK_END);
    read_block(fEnd);
    for (int field = 0; field < kFieldCount; field++) {
        char* rawField = raw + kFields[field].tag_offset;
        strncpy_space(rawField, rawField, field_text(static_cast<Field>(field)),
                      kFields[field].tag_width);
    }
}

void Mp3Tag::read_block(int64 end)
{
    fTrack = 0;
    ssize_t got = 0;
    if (end >= kBlockSize && file->Seek(end - kBlockSize, SEEK_SET) >= 0)
        got = file->Read(raw, kBlockSize);
    if (got == kBlockSize && strncmp(raw, "TAG", 3) == 0) {
        file->Seek(end - kBlockSize, SEEK_SET);
        fAppending = false;
        char* commentField = raw + kFields[Comment].tag_offset;
        if (commentField[kTrackMarkByte] == '\0' && commentField[kTrackByte] != '\0')
            fTrack = static_cast<unsigned char>(commentField[kTrackByte]);
    } else {
        // No tag: prepare one, to be appended by the first write. Each field
        // is stored empty (a NUL, then spaces): one nobody edits reads empty
        // to every reader, where spaces alone read as spaces to some.
        memset(raw, ' ', sizeof(raw));
        memcpy(raw, "TAG", 3);
        for (const field_info& field : kFields)
            raw[field.tag_offset] = '\0';
        // 255 is "no genre": 0 would read as Blues.
        raw[kGenreOffset] = static_cast<char>(0xff);
        file->Seek(end, SEEK_SET);
        fAppending = true;
    }
}

status_t Mp3Tag::Relocate()
{
    if (status != B_OK)
        return status;
    BFile* now = new BFile(&fRef, B_READ_WRITE);
    status_t result = now->InitCheck();
    if (result == B_OK)
        result = lock(now);
    if (result != B_OK) {
        delete now;
        return result;
    }
    delete file;
    file = now;
    // The length as it is now that we hold the lock: another editor of ours
    // may have written in the meantime.
    int64 end = 0;
    result = file->GetSize(&end);
    if (result != B_OK) {
        file->Unlock();
        return result;
    }
    read_block(end);
    // Shorter than when we last saw it and without a tag at its end: another
    // program is cutting or rewriting it. A block appended now could end up
    // inside its music, or after a hole.
    if (fAppending && end < fEnd) {
        file->Unlock();
        return TAG_CUT_SHORT;
    }
    fEnd = end;
    return B_OK;
}

// Another editor of ours holds the file only for its one write; one that
// holds it much longer than that is not waited for.
status_t Mp3Tag::lock(BFile* opened)
{
    const int kAttempts = 200;
    const bigtime_t kPause = 10000;
    status_t result = opened->Lock();
    for (int attempt = 1; result == B_BUSY && attempt < kAttempts; attempt++) {
        snooze(kPause);
        result = opened->Lock();
    }
    return result;
}

void Mp3Tag::Unlock()
{
    file->Unlock();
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
        fEnd = start + kBlockSize;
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
    return written < 0 ? static_cast<status_t>(written) : B_ERROR;
}

void Mp3Tag::strncpy_space(const char* source, char* raw_field, char* text_field,
                           unsigned char width)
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
        if (fTrack != 0 && length <= static_cast<unsigned int>(kTrackMarkByte)) {
            raw_field[kTrackMarkByte] = '\0';
            raw_field[kTrackByte] = static_cast<char>(fTrack);
        } else if (fTrack == 0 && length == static_cast<unsigned int>(kTrackMarkByte)) {
            // A 28-byte comment ends in a NUL at byte 28; the space after it
            // would read as track 32 to every ID3v1.1 reader.
            raw_field[kTrackByte] = '\0';
        }
    }
}

bool Mp3Tag::differs(Field field, const char* source)
{
    // The text strncpy_space would decode: cut at the width, and a full
    // field without its padding spaces.
    size_t width = kFields[field].tag_width;
    size_t length = strnlen(source, width);
    if (length == width) {
        while (length > 0 && source[length - 1] == ' ')
            length--;
    }
    const char* text = field_text(field);
    return strlen(text) != length || memcmp(text, source, length) != 0;
}

void Mp3Tag::read_texts()
{
    // Decoded from a copy: `raw` stays the bytes the file holds.
    char block[kBlockSize];
    memcpy(block, raw, sizeof(block));
    for (int field = 0; field < kFieldCount; field++) {
        char* rawField = block + kFields[field].tag_offset;
        strncpy_space(rawField, rawField, field_text(static_cast<Field>(field)),
                      kFields[field].tag_width);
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
    case Comment:
        return comment;
    }
    return comment;
}
