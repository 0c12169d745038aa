// The ID3v1 tag of one MP3 file: the 128-byte block that ends the file.
#pragma once

#include "Constants.h"

#include <SupportDefs.h>

class BFile;
struct entry_ref;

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
    void strncpy_space(char* source, char* raw_field, char* text_field, unsigned char width);
    // The decoded text member that holds `field`.
    char* field_text(Field field);

    status_t status;
    BFile* file;
    char raw[128];
    char year[5];
    char title[31];
    char artist[31];
    char album[31];
    char comment[31];

private:
    // ID3v1.1 keeps a track number in the last byte of Comment, after a NUL.
    // We remember it from the block read so that saving does not destroy it.
    unsigned char fTrack = 0;
    // True while the block is not yet in the file: the next write appends it.
    bool fAppending = false;
};
