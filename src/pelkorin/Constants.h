// The editor's message codes, panels and fields, in one place so that the
// dispatch switch and the widgets that send the codes share one list.
#pragma once

#include <Fields.h>
#include <SupportDefs.h>

#include <array>

enum : uint32 {
    MSG_NEXT = 'next',
    MSG_PREV = 'prev',
    MSG_SAVE = 'save',
    MSG_LOAD = 'load',
    MSG_PLAY = 'play',
    MSG_ABOUT = 'abou',
    MSG_TITLE_LEFT = 'tlef',
    MSG_ARTIST_LEFT = 'alef',
    MSG_ALBUM_LEFT = 'llef',
    MSG_YEAR_LEFT = 'ylef',
    MSG_COMMENT_LEFT = 'clef',
    MSG_ALL_LEFT = 'mlef',
    MSG_TITLE_RIGHT = 'trig',
    MSG_ARTIST_RIGHT = 'arig',
    MSG_ALBUM_RIGHT = 'lrig',
    MSG_YEAR_RIGHT = 'yrig',
    MSG_COMMENT_RIGHT = 'crig',
    MSG_ALL_RIGHT = 'mrig',
};

// A file's type when it is an MP3 file, and our own status for "it is not".
#define MPEG_MIME_TYPE "audio/x-mpeg"
#define TYPE_ATTRIBUTE "BEOS:TYPE"
enum : status_t { MIME_MISMATCH = 'mime' };
// A save found the file shorter than the tag its load found.
enum : status_t { TAG_CUT_SHORT = 'shrt' };

// What a load reads of a file: its type, its Song attributes (in Field
// order) and the ID3v1 block at its end.
inline constexpr std::array<const char*, kFieldCount + 1> kLoadedAttributes = [] {
    std::array<const char*, kFieldCount + 1> names{TYPE_ATTRIBUTE};
    for (int field = 0; field < kFieldCount; field++)
        names[static_cast<size_t>(field) + 1] = kFields[field].name;
    return names;
}();
inline constexpr int kTagBlockSize = 128;
// What an ID3v1 block starts with.
inline constexpr char kTagMark[] = "TAG";
// On screen the rows run Artist first.
inline constexpr Field kScreenOrder[] = {Artist, Title, Album, Year, Comment};
static_assert(per_field(kScreenOrder), "kScreenOrder: each field of kFields in its screen row");

// Each field's copy buttons: the message each sends, and the line an ALL copy
// writes for each file it copies into. In Field order.
struct field_copy {
    uint32 code[2]; // [0] to the left, [1] to the right
    const char* loop_trace[2];
};
inline constexpr field_copy kFieldCopies[] = {
    {{MSG_TITLE_LEFT, MSG_TITLE_RIGHT}, {"tlef:loop: %d\n", "trig:loop: %d\n"}},
    {{MSG_ARTIST_LEFT, MSG_ARTIST_RIGHT}, {"alef:loop: %d\n", "arig:loop: %d\n"}},
    {{MSG_ALBUM_LEFT, MSG_ALBUM_RIGHT}, {"llef:loop: %d\n", "lrig:loop: %d\n"}},
    {{MSG_YEAR_LEFT, MSG_YEAR_RIGHT}, {"ylef:loop: %d\n", "yrig:loop: %d\n"}},
    {{MSG_COMMENT_LEFT, MSG_COMMENT_RIGHT}, {"clef:loop: %d\n", "crig:loop: %d\n"}},
};
static_assert(per_field(kFieldCopies), "kFieldCopies: the copy buttons' messages for each field");
