// The editor's message codes, panels and fields, in one place so that the
// dispatch switch and the widgets that send the codes share one list.
#pragma once

#include <SupportDefs.h>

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

enum Panel { Tags, Attributes, LeftForm, RightForm };
enum Field { Title, Artist, Album, Year, Comment };
const int kPanelCount = 4;
const int kFieldCount = 5;

// What each Panel is called, in Panel order. A panel's field is named by
// panel and field ("Left Form Year"), for a screen reader and for finding it.
inline constexpr const char* kPanelNames[kPanelCount] = {"Tags", "Attributes", "Left Form",
                                                         "Right Form"};

// Each Field's name, which is also its Song attribute's name, and where it
// lies in the ID3v1 block and how wide it is there. In Field order.
struct field_info {
    const char* name;
    int tag_offset;
    unsigned char tag_width;
};
inline constexpr field_info kFields[kFieldCount] = {
    {"Title", 3, 30}, {"Artist", 33, 30}, {"Album", 63, 30}, {"Year", 93, 4}, {"Comment", 97, 30},
};
// What a load reads of a file: its type, its Song attributes (in Field
// order) and the ID3v1 block at its end.
inline constexpr const char* kLoadedAttributes[kFieldCount + 1] = {
    TYPE_ATTRIBUTE, "Title", "Artist", "Album", "Year", "Comment"};
inline constexpr int kTagBlockSize = 128;
// On screen the rows run Artist first.
inline constexpr Field kScreenOrder[kFieldCount] = {Artist, Title, Album, Year, Comment};
