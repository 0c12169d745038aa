// Key presses through the fields' own editing (the replay's `keys`): what an
// edit leaves of the bytes a field was loaded with.
#include "EditorRun.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

struct KeysCase {
    const char* name;
    const char* loaded; // the Artist in the tag and in the attribute
    const char* keys;
    const char* saved;
    int beeps;
};

// Latin-1 texts as lame and id3v2 write them, and UTF-8 ones.
const KeysCase kCases[] = {
    {"typed at the end of Latin-1", "\xc5sa Nystr\xf6m", " jr", "\xc5sa Nystr\xf6m jr", 0},
    {"a Latin-1 character typed", "M\xfcller", "\xc3\xa9", "M\xfcller\xe9", 0},
    {"deleted in the middle", "\xc5sa Nystr\xf6m", "{Left}{Left}{BackSpace}{Left}{Delete}",
     "\xc5sa Nys\xf6m", 0},
    {"a character with no Latin-1 byte is left out", "M\xfcller",
     "{Home}\xe2\x82\xac"
     "a",
     "aM\xfcller", 1},
    {"UTF-8 stays UTF-8", "Caf\xc3\xa9", " \xc3\xb6 \xe2\x82\xac",
     "Caf\xc3\xa9 \xc3\xb6 \xe2\x82\xac", 0},
};

} // namespace

TEST(Keys, AnEditKeepsTheBytesItDoesNotTouch)
{
    for (const KeysCase& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string song = lame_mp3(dir, "song.mp3", {.title = "Night Ferry"});
        std::string bytes = test::read_file(song);
        test::write_file(song, bytes.substr(0, bytes.size() - 128) +
                                   id3_block({.title = "Night Ferry", .artist = c.loaded}, 0xff));
        set_song(song, "Artist", c.loaded);
        std::string script = std::string("keys Tags Artist ") + c.keys +
                             "\nkeys Attributes Artist " + c.keys + "\nshow\nclick Save\n";
        Session s = replay(dir, script, {song});
        ASSERT_EQ(s.status, 0) << s.err;
        ASSERT_EQ(s.shows.size(), 1u) << s.err;
        EXPECT_EQ(beeps(s.shows[0]), 2 * c.beeps);
        std::string tag = last_128(song);
        ASSERT_EQ(tag.size(), 128u);
        EXPECT_EQ(test::escaped(tag.substr(33, 30)), test::escaped(id3_field(c.saved, 30)));
        EXPECT_EQ(test::escaped(test::get_xattr(song, "Artist")), test::escaped(stored(c.saved)));
    }
}

// ID3v1 has no encoding field; every reader takes its bytes as Latin-1. A
// letter typed into an empty or a plain ASCII Tags field is stored so, and
// the Attributes take UTF-8.
TEST(Keys, ALetterTypedIntoATagReadsAsTypedInEveryReader)
{
    test::TempDir dir;
    std::string song = lame_mp3(dir, "song.mp3", {.title = "Plain"});
    Session s = replay(dir,
                       "keys Tags Title \xc3\xa9\nkeys Tags Artist \xc3\xa9\n"
                       "keys Attributes Artist \xc3\xa9\nkeys Tags Year 200012345\nshow\n"
                       "click Save\n",
                       {song});
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_EQ(s.shows.size(), 1u) << s.err;
    // The Year takes four digits; each one past them is left out with a beep.
    EXPECT_EQ(json_object(s.shows[0], "Tags"),
              panel({.title = "Plain\\udce9", .artist = "\\udce9", .year = "2000"}));
    EXPECT_EQ(beeps(s.shows[0]), 5);
    std::string tag = last_128(song);
    EXPECT_EQ(test::escaped(tag.substr(3, 30)), test::escaped(id3_field("Plain\xe9", 30)));
    EXPECT_EQ(test::escaped(tag.substr(33, 30)), test::escaped(id3_field("\xe9", 30)));
    EXPECT_EQ(tag.substr(93, 4), "2000");
    EXPECT_EQ(test::get_xattr(song, "Artist"), stored("\xc3\xa9"));
    for (const char* reader : {"mutagen", "taglib"}) {
        SCOPED_TRACE(reader);
        if (!test::have_tag_reader(reader)) {
            ADD_FAILURE() << reader << " is not installed (python3-mutagen, python3-taglib)";
            continue;
        }
        std::string read = test::read_tag_with(reader, song);
        EXPECT_EQ(read.substr(0, read.find('\n', read.find('\n') + 1) + 1),
                  "Plain\xc3\xa9\n\xc3\xa9\n");
    }
}
