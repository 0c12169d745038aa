// Names and texts as pelkorin-history prints and sends them.
#include "Shown.h"

#include <gtest/gtest.h>

TEST(Shown, ANameWithATerminalsCommandsIsQuotedAsLsQuotesIt)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/music/01 Morning Light.mp3", "/music/01 Morning Light.mp3"},
        {"/music/Café.mp3", "/music/Café.mp3"},
        {"red\x1b[31m.mp3", "'red'$'\\033''[31m.mp3'"},
        {"two\nlines", "'two'$'\\n''lines'"},
        {"\t\x7f", "$'\\t\\177'"},
        {"caf\xe9.mp3", "'caf'$'\\351''.mp3'"}, // Latin-1, not UTF-8
        {"c1\xc2\x9b"
         "2J",
         "'c1'$'\\302\\233''2J'"}, // U+009B, a C1 control
        {"it's\x01", "'it'\\''s'$'\\001'"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(shown(name), expected);
}

TEST(Shown, ATextIsQuotedWithItsOtherBytesAsHex)
{
    EXPECT_EQ(quoted("Morning Light"), "\"Morning Light\"");
    EXPECT_EQ(quoted("caf\xe9 \"x\"\\"), "\"caf\\xe9 \\\"x\\\"\\\\\"");
}

// A cut falls before a whole character, never inside one.
TEST(Shown, ACutKeepsWholeCharacters)
{
    std::string text = "ab\xc3\xa9\xe2\x82\xac";
    const size_t lengths[] = {2, 2, 4, 4, 4, 7};
    for (size_t bytes = 2; bytes <= 7; bytes++)
        EXPECT_EQ(cut_utf8(text, bytes).size(), lengths[bytes - 2]) << bytes;
}
