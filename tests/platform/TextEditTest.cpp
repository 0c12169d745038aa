// A user's edit applied to a field's bytes: only the span it covers changes.
#include "TestSupport.h"

#include <GuiPrivate.h>
#include <TextEditPrivate.h>

#include <gtest/gtest.h>

TEST(TextEditTest, AnEditChangesOnlyTheBytesOfTheSpanItCovers)
{
    struct Case {
        const char* name;
        std::string bytes;
        QString after; // the widget's text after the edit
        std::string result;
        bool refused;
        qsizetype cursor = -1; // after the edit, when it tells
    };
    const std::vector<Case> cases = {
        {"typed at the end of Latin-1", "\xc5sa", QString::fromUtf8("\xc3\x85sa \xc3\xa9"),
         "\xc5sa \xe9", false},
        {"a selection over Latin-1 replaced", "M\xfcller", "Mx", "Mx", false},
        {"no Latin-1 byte: left out", "M\xfcller", QString::fromUtf8("M\xe2\x82\xac\xc3\xbcller"),
         "M\xfcller", true},
        {"a character of four bytes deleted",
         "a\xf0\x9f\x98\x80"
         "b",
         "ab", "ab", false},
        // The two share their first UTF-16 unit; the edit must not split them.
        {"one such character for another", "a\xf0\x9f\x98\x80",
         QString::fromUtf8("a\xf0\x9f\x98\x81"), "a\xf0\x9f\x98\x81", false},
        {"UTF-8 and Latin-1 of one letter: the first deleted", "\xc3\xa9\xe9",
         QString::fromUtf8("\xc3\xa9"), "\xe9", false, 0},
        {"UTF-8 and Latin-1 of one letter: the second deleted", "\xc3\xa9\xe9",
         QString::fromUtf8("\xc3\xa9"), "\xc3\xa9", false, 1},
        {"typed into UTF-8", "caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"),
         "caf\xc3\xa9 \xe2\x82\xac", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text_edit edit = text_difference(display_text(c.bytes), c.after, c.cursor);
        std::string bytes = c.bytes;
        EXPECT_EQ(apply_text_edit(&bytes, text_is_latin1(c.bytes), edit), c.refused);
        EXPECT_EQ(test::escaped(bytes), test::escaped(c.result));
    }
}

TEST(TextEditTest, AnEditBeyondTheTextAsItIsNowLandsAtItsEnd)
{
    // The widget showed a longer text than the bytes hold by the time the
    // edit is applied: the typed character goes at the end.
    text_edit edit = text_difference("t0407", "t0407z");
    std::string bytes = "same";
    apply_text_edit(&bytes, false, edit);
    EXPECT_EQ(bytes, "samez");
}
