// The ID3v1 tag of one MP3 file: the 128-byte block that ends the file.
#pragma once

#include "Constants.h"

#include <Entry.h>
#include <SupportDefs.h>

class BFile;

class Mp3Tag {
public:
    Mp3Tag(entry_ref* ref);
    ~Mp3Tag();

    status_t InitCheck();
    // Writes `raw` onto the block's place; returns B_OK, or why the block
    // could not be written (a short write counts as a failure). A record
    // whose status is not B_OK writes nothing and returns B_OK: it has no
    // tag to save, and its status was already reported when it was loaded.
    // A block that could not be appended whole is cut off again, so that the
    // next write appends afresh instead of landing on the music.
    status_t WriteToDisk();
    // For a save: opens the file again by its path, since another program
    // may have grown, replaced or cut it since the load, and finds its block
    // there: its last 128 bytes when they start with "TAG", else a fresh
    // block to be appended. `raw` then holds that block as it is now and
    // WriteToDisk writes there; the texts are left as they are. The file
    // stays locked against our other writers until Unlock. Writes nothing;
    // fails when the file cannot be opened for writing, another writer of
    // ours holds it for seconds (B_BUSY), or it is now shorter than when the
    // record last saw it and has no tag (TAG_CUT_SHORT).
    status_t Relocate();
    void Unlock();
    // Closes the file once a save has written it: the record keeps its
    // texts and block, and a later save opens the file again (Relocate).
    void Close();
    void strncpy_space(const char* source, char* raw_field, char* text_field, unsigned char width);
    // The decoded text member that holds `field`.
    char* field_text(Field field);
    // Whether storing `source` into `field` would give it another text.
    bool differs(Field field, const char* source);
    // The texts become what `raw` holds: after a save, a field another
    // program changed since the load has its text as the file has it.
    void read_texts();

    status_t status;
    BFile* file;
    char raw[128];
    char year[5];
    char title[31];
    char artist[31];
    char album[31];
    char comment[31];

private:
    // Takes the last 128 bytes of `file`, whose length is `end`, as the block
    // when they start with "TAG", else prepares a fresh block; the position
    // is then where the block goes.
    void read_block(int64 end);
    status_t lock(BFile* opened);

    // ID3v1.1 keeps a track number in the last byte of Comment, after a NUL.
    // We remember it from the block read so that saving does not destroy it.
    unsigned char fTrack = 0;
    // True while the block is not yet in the file: the next write appends it.
    bool fAppending = false;
    // The file's length when the record last saw it: at the load, or after
    // its own write.
    int64 fEnd = 0;
    entry_ref fRef;
};
