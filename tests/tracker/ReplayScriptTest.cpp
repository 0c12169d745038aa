// Reading replay scripts, and the JSON that "show" writes.
#include "Replay.h"
#include "Sniff.h"
#include "TestSupport.h"

#include <Node.h>

#include <gtest/gtest.h>

// Checks script parsing, JSON quoting and file typing through direct calls, with no window or
// application set up. The parser tests pass a whole script as one string and examine the action
// list and the error text. The JSON test compares exact bytes, and the last test writes files to a
// temporary directory and reads their type attribute back. The tests share no state, so their
// order does not matter.
TEST(ReplayScript, ReadsEveryAction)
{
    std::vector<ReplayAction> actions;
    std::string error;
    ASSERT_TRUE(parse_script("click Next\n"
                             "  # a comment\n"
                             "\n"
                             "type Tags Album Caf\\xe9 \\x41 end \n"
                             "tab left 1\n"
                             "modifier\n"
                             "drop 'a b.mp3' c\\ d.mp3 \"e\\\"f.mp3\"\n"
                             "move -20 40\n"
                             "show\n"
                             "click >all\n"
                             "close\n",
                             &actions, &error))
        << error;
    // Eleven script lines give nine actions, as the comment and the blank line add none. The
    // assertion also guards the indexing below.
    ASSERT_EQ(actions.size(), 9u);
    EXPECT_EQ(actions[0].verb, "click");
    EXPECT_EQ(actions[0].words, (std::vector<std::string>{"Next"}));
    EXPECT_EQ(actions[1].line, 4);
    EXPECT_EQ(actions[1].words, (std::vector<std::string>{"Tags", "Album"}));
    // The text runs to the end of the line, trailing space included.
    EXPECT_EQ(actions[1].text, "Caf\xe9 A end ");
    EXPECT_EQ(actions[2].words, (std::vector<std::string>{"left", "1"}));
    // Single quotes, a backslash before a space and an escaped quote inside double quotes each
    // keep a name in one word.
    EXPECT_EQ(actions[4].words, (std::vector<std::string>{"a b.mp3", "c d.mp3", "e\"f.mp3"}));
    EXPECT_EQ(actions[5].words, (std::vector<std::string>{"-20", "40"}));
    EXPECT_EQ(actions[7].words, (std::vector<std::string>{">all"}));
}

TEST(ReplayScript, ABadLineStopsTheScriptThereAndIsNamed)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"jump\n", "unknown action"},
        {"type Side Title x\n", "unknown panel"},
        {"type Tags Genre x\n", "unknown field"},
        {"type Tags Title \\xZZ\n", "bad \\x escape"},
        {"tab middle 0\n", "tab takes"},
        {"tab left 2\n", "tab takes"},
        {"move 1\n", "move takes"},
        {"move a b\n", "move takes"},
        {"drop 'open\n", "unbalanced quotes"},
        {"show now\n", "takes no arguments"},
        {"click\n", "click needs a label"},
    };
    for (const auto& [line, why] : cases) {
        std::vector<ReplayAction> actions;
        std::string error;
        EXPECT_FALSE(parse_script("click Save\n" + line + "click Next\n", &actions, &error))
            << line;
        EXPECT_NE(error.find("script line 2"), std::string::npos) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
        // What came before the bad line is still performed.
        ASSERT_EQ(actions.size(), 1u) << line;
        EXPECT_EQ(actions[0].words[0], "Save");
    }
}

TEST(ReplayScript, JsonKeepsEveryByteAsPythonSurrogateescapeReadsIt)
{
    EXPECT_EQ(json_string("plain"), "\"plain\"");
    EXPECT_EQ(json_string("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
    EXPECT_EQ(json_string("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    // A lone e9 is not valid UTF-8, so it becomes the surrogate dc00 + e9 = dce9.
    EXPECT_EQ(json_string("caf\xe9"), "\"caf\\udce9\"");
    // The complete four-byte character passes unchanged, while each byte of the cut-off one is
    // escaped separately.
    EXPECT_EQ(json_string("\xf0\x9f\x8e\xb5 \xf0\x9f"), "\"\xf0\x9f\x8e\xb5 \\udcf0\\udc9f\"");
    // The explicit length keeps the zero byte, where a plain C string would end at "a".
    EXPECT_EQ(json_string(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(Sniff, TypesMp3FilesByContentAndKeepsATypeAlreadyThere)
{
    test::TempDir dir;
    std::string mp3 = dir.file("song.bin");
    test::write_file(mp3, test::read_file(PELKORIN_SOURCE_DIR "/samples/01-morning-light.mp3"));
    std::string text = dir.file("notes.mp3");
    test::write_file(text, "Just some words, not music at all.\n");
    std::string typed = dir.file("typed.mp3");
    test::write_file(typed, test::read_file(mp3));
    // Length 12 is the 11 characters plus the terminating zero.
    test::set_attr(typed, "BEOS:TYPE", 'MIMS', std::string("text/x-kept", 12));

    EXPECT_TRUE(ensure_type(mp3));
    EXPECT_EQ(test::get_xattr(mp3, "BEOS:TYPE"), std::string("MIMSaudio/x-mpeg\0", 17));
    // A file the add-on would refuse is left untouched.
    EXPECT_FALSE(ensure_type(text));
    // Starts as true so that only the call can make the check below pass.
    bool exists = true;
    test::get_xattr(text, "BEOS:TYPE", &exists);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(ensure_type(typed));
    EXPECT_EQ(test::get_xattr(typed, "BEOS:TYPE"), std::string("MIMStext/x-kept\0", 16));
    EXPECT_FALSE(ensure_type(dir.file("missing.mp3")));
}
