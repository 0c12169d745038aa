// Typing the selected files by their content, as the file manager would.
#include "Sniff.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Sniff, TypesMp3FilesByContentAndKeepsATypeAlreadyThere)
{
    test::TempDir dir;
    std::string mp3 = dir.file("song.bin");
    test::write_file(mp3, test::read_file(PELKORIN_SOURCE_DIR "/samples/01-morning-light.mp3"));
    std::string text = dir.file("notes.mp3");
    test::write_file(text, "Just some words, not music at all.\n");
    std::string typed = dir.file("typed.mp3");
    test::write_file(typed, test::read_file(mp3));
    test::set_attr(typed, "BEOS:TYPE", 'MIMS', std::string("text/x-kept", 12));

    EXPECT_TRUE(ensure_type(mp3));
    EXPECT_EQ(test::get_xattr(mp3, "BEOS:TYPE"), std::string("MIMSaudio/x-mpeg\0", 17));
    // A file the add-on would refuse is left untouched.
    EXPECT_FALSE(ensure_type(text));
    bool exists = true;
    test::get_xattr(text, "BEOS:TYPE", &exists);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(ensure_type(typed));
    EXPECT_EQ(test::get_xattr(typed, "BEOS:TYPE"), std::string("MIMStext/x-kept\0", 16));
    EXPECT_FALSE(ensure_type(dir.file("missing.mp3")));
}
