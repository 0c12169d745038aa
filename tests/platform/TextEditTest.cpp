// A user's edit applied to a field's bytes: only the span it covers changes.
#include "TestSupport.h"

#include <GuiPrivate.h>
#include <TextEditPrivate.h>
#include <ViewPrivate.h>

#include <gtest/gtest.h>

TEST(TextEdit, AnEditChangesOnlyTheBytesOfTheSpanItCovers)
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
        // Shown as Windows-1252's quotes and euro sign, they stay the bytes.
        {"typed beside Windows-1252 bytes", "\x93Hi\x94 \x80",
         QString::fromUtf8("\xe2\x80\x9cHi\xe2\x80\x9d \xe2\x82\xac!"), "\x93Hi\x94 \x80!", false},
        {"deleted between Windows-1252 quotes", "\x93Hi\x94",
         QString::fromUtf8("\xe2\x80\x9cH\xe2\x80\x9d"), "\x93H\x94", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text_edit edit = text_difference(display_text(c.bytes), c.after, c.cursor);
        std::string bytes = c.bytes;
        EXPECT_EQ(apply_text_edit(&bytes, text_is_latin1(c.bytes), edit), c.refused);
        EXPECT_EQ(test::escaped(bytes), test::escaped(c.result));
    }
}

// Windows taggers fill 0x80-0x9F, which Latin-1 leaves to control codes,
// with quotes, dashes and the euro sign; a byte Windows-1252 leaves
// unassigned shows as its Latin-1 control code, so no byte is lost from view.
TEST(TextEdit, BytesThatAreNotUtf8ShowAsLatin1AndWindows1252)
{
    EXPECT_EQ(display_text("\x93Hello\x94 It\x92s \x80"),
              QString::fromUtf8("\xe2\x80\x9cHello\xe2\x80\x9d It\xe2\x80\x99s \xe2\x82\xac"));
    EXPECT_EQ(display_text("Caf\xe9 \x96 \x81\x9f"),
              QString::fromUtf8("Caf\xc3\xa9 \xe2\x80\x93 \xc2\x81\xc5\xb8"));
    // Within valid UTF-8 these bytes are parts of characters.
    EXPECT_EQ(display_text("\xe2\x80\x9c\xc2\x93"), QString::fromUtf8("\xe2\x80\x9c\xc2\x93"));
}

TEST(TextEdit, AnEditBeyondTheTextAsItIsNowLandsAtItsEnd)
{
    // The widget showed a longer text than the bytes hold by the time the
    // edit is applied: the typed character goes at the end.
    text_edit edit = text_difference("t0407", "t0407z");
    std::string bytes = "same";
    apply_text_edit(&bytes, false, edit);
    EXPECT_EQ(bytes, "samez");
}

TEST(TextEdit, ATagsFieldTypesLatin1UnlessItHoldsUtf8BeyondAscii)
{
    EXPECT_TRUE(types_latin1("", true));
    EXPECT_TRUE(types_latin1("Plain", true));
    EXPECT_FALSE(types_latin1("Caf\xc3\xa9", true));
    EXPECT_TRUE(types_latin1("Caf\xc3\xa9 \xe9t\xe9", true));
    // The attributes' rule: UTF-8 unless a byte is not.
    EXPECT_FALSE(types_latin1("", false));
    EXPECT_FALSE(types_latin1("Caf\xc3\xa9", false));
    EXPECT_TRUE(types_latin1("M\xfcller", false));
}

TEST(TextEdit, AFieldTakesNoMoreBytesThanItHolds)
{
    struct Case {
        const char* name;
        std::string bytes;
        QString after;
        bool latin1;
        std::string result;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"a fifth digit", "2000", "20001", true, "2000", true},
        {"typed until full", "20", "20123", true, "2012", true},
        {"a Latin-1 letter is one byte", "abc", QString::fromUtf8("abc\xc3\xa9"), true, "abc\xe9",
         false},
        {"a UTF-8 letter that would not fit whole", "abc", QString::fromUtf8("abc\xc3\xa9"), false,
         "abc", true},
        {"a selection replaced within the limit", "2000", "1999", true, "1999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text_edit edit = text_difference(display_text(c.bytes), c.after);
        std::string bytes = c.bytes;
        EXPECT_EQ(apply_text_edit(&bytes, c.latin1, edit, 4), c.refused);
        EXPECT_EQ(test::escaped(bytes), test::escaped(c.result));
    }
}

TEST(TextEdit, UndoAndRedoGiveBackTheBytesTheyTookAway)
{
    // "Café" in UTF-8 beside "été" in Latin-1: the field types Latin-1.
    view_state state;
    const std::string mixed = "Caf\xc3\xa9 \xe9t\xe9";
    state.latin1 = types_latin1(mixed, true);
    const QString shown = display_text(mixed);
    bool refused;

    // The widget's own undo and redo come as edits back to texts it showed.
    std::string deleted =
        edited_bytes(state, mixed, text_difference(shown, QString(shown).remove(3, 1)), &refused);
    EXPECT_EQ(test::escaped(deleted), test::escaped("Caf \xe9t\xe9"));
    std::string undone =
        edited_bytes(state, deleted, text_difference(display_text(deleted), shown), &refused);
    EXPECT_EQ(test::escaped(undone), test::escaped(mixed));
    std::string redone =
        edited_bytes(state, undone, text_difference(shown, display_text(deleted)), &refused);
    EXPECT_EQ(test::escaped(redone), test::escaped(deleted));

    // Select all, a key, undo.
    std::string typed =
        edited_bytes(state, redone, text_difference(display_text(redone), "x"), &refused);
    EXPECT_EQ(typed, "x");
    EXPECT_EQ(test::escaped(
                  edited_bytes(state, typed, text_difference("x", display_text(redone)), &refused)),
              test::escaped(deleted));
    // A text never shown is typed afresh, in the field's encoding.
    EXPECT_EQ(test::escaped(edited_bytes(
                  state, "x", text_difference("x", QString::fromUtf8("x\xc3\xa9")), &refused)),
              test::escaped("x\xe9"));
}
