#include "Mp3Tag.h"

#include "Constants.h"
#include "Id3v1Block.h"

#include <Entry.h>
#include <File.h>
#include <OS.h>

#include <cstdio>
#include <cstring>

static const int kBlockSize = kTagBlockSize;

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
    if (got == kBlockSize && id3v1::is_tag(raw)) {
        file->Seek(end - kBlockSize, SEEK_SET);
        fAppending = false;
        fTrack = id3v1::track_of(raw);
    } else {
        // No tag: prepare one, to be appended by the first write.
        id3v1::make_empty(raw);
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

void Mp3Tag::Close()
{
    delete file;
    file = NULL;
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
    bool isComment =
        raw_field == raw + kFields[Comment].tag_offset && width == kFields[Comment].tag_width;
    id3v1::store(source, raw_field, text_field, width, isComment, fTrack);
}

bool Mp3Tag::differs(Field field, const char* source)
{
    return id3v1::differs(field_text(field), source, kFields[field].tag_width);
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
