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

TEST(KeysTest, AnEditKeepsTheBytesItDoesNotTouch)
{
    for (const KeysCase& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string song = lame_mp3(dir, "song.mp3", "Night Ferry", "", "", "", "");
        std::string bytes = test::read_file(song);
        test::write_file(song, bytes.substr(0, bytes.size() - 128) +
                                   id3_block("Night Ferry", c.loaded, "", "", "", 0xff));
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
