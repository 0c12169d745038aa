// Copying fields between the visible panels, once or over every file.
#include "EditorSupport.h"

#include <ViewPrivate.h>
#include <ViewState.h>

#include <gtest/gtest.h>

namespace {

// Sends copy commands to an editor window and checks where the text lands: in a control for a
// single copy, or in the attributes of each loaded file in ALL mode. show_tab() picks the visible
// panel of a side by setting the tab view's state directly; the visible panels decide a copy's
// source and target, so tabs are set before the command is sent. B_MODIFIERS_CHANGED switches ALL
// mode on, and a second one switches it off again.
void show_tab(TabGroup* tabs, int32 index)
{
    set_view_index(BView::Private(tabs).State(), index);
}

// get_xattr() puts the four-character type before the value: "CSTRArtist 0" plus a NUL comes back
// from here as "Artist 0" plus the NUL. Anything shorter than four bytes is handed back whole,
// since substr(4) would throw on it.
std::string attribute(const std::string& path, const std::string& name)
{
    std::string raw = test::get_xattr(path, name);
    return raw.size() >= 4 ? raw.substr(4) : raw;
}

// from and to must agree with the tabs and the direction of the code: left tab 0 is Tags and 1 the
// Left Form, right tab 0 is Attributes and 1 the Right Form.
struct CopyCase {
    int32 leftTab, rightTab;
    uint32 code;
    Panel from, to;
    Field field;
};

// Takes the highest byte first: 0x61626364 gives "abcd".
std::string code_name(uint32 code)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8)
        name += static_cast<char>((code >> shift) & 0xff);
    return name;
}

void PrintTo(const CopyCase& c, std::ostream* out)
{
    *out << "tabs " << c.leftTab << c.rightTab << " " << code_name(c.code);
}

class SingleCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(SingleCopy, GoesFromTheVisiblePanelToTheOtherSidesVisiblePanel)
{
    const CopyCase& c = GetParam();
    test::Editor editor;
    const Panel panels[] = {Tags, LeftForm, Attributes, RightForm};
    // Each control gets a text of its own, panel and field number, so a copy from the wrong place
    // or into a hidden panel shows.
    for (Panel panel : panels)
        for (Field field : test::kScreenRows)
            editor.control(panel, field)
                ->SetText((std::to_string(panel) + ":" + std::to_string(field)).c_str());
    show_tab(editor.left_tabs(), c.leftTab);
    show_tab(editor.right_tabs(), c.rightTab);

    EXPECT_EQ(test::trace_of([&] { editor.Send(c.code); }), "window::MessageReceived()\n");

    for (Panel panel : panels) {
        for (Field field : test::kScreenRows) {
            // Only the target cell may change. For the first row below, Attributes Artist must
            // hold the Tags Artist text and the other 19 controls their own.
            Panel source = panel == c.to && field == c.field ? c.from : panel;
            EXPECT_EQ(editor.text(panel, field),
                      std::to_string(source) + ":" + std::to_string(field))
                << "panel " << panel << " field " << field;
        }
    }
}

// Ten rows for ten codes: each field goes once in each direction, and each of the four tab pairs
// is used both ways.
INSTANTIATE_TEST_SUITE_P(
    Tabs, SingleCopy,
    testing::Values(CopyCase{0, 0, MSG_ARTIST_RIGHT, Tags, Attributes, Artist},
                    CopyCase{0, 1, MSG_TITLE_RIGHT, Tags, RightForm, Title},
                    CopyCase{1, 0, MSG_ALBUM_RIGHT, LeftForm, Attributes, Album},
                    CopyCase{1, 1, MSG_YEAR_RIGHT, LeftForm, RightForm, Year},
                    CopyCase{0, 0, MSG_COMMENT_LEFT, Attributes, Tags, Comment},
                    CopyCase{0, 1, MSG_TITLE_LEFT, RightForm, Tags, Title},
                    CopyCase{1, 0, MSG_ARTIST_LEFT, Attributes, LeftForm, Artist},
                    CopyCase{1, 1, MSG_ALBUM_LEFT, RightForm, LeftForm, Album},
                    CopyCase{0, 0, MSG_YEAR_LEFT, Attributes, Tags, Year},
                    CopyCase{0, 0, MSG_COMMENT_RIGHT, Tags, Attributes, Comment}),
    [](const testing::TestParamInfo<CopyCase>& row) {
        return "Tabs" + std::to_string(row.param.leftTab) + std::to_string(row.param.rightTab) +
               "_" + code_name(row.param.code);
    });

// Between the Forms too, each side keeps its own encoding: the right Form
// feeds the tag and takes Latin-1, the left one feeds the attributes and
// takes UTF-8. A text with a character Latin-1 lacks is not copied.
TEST(CopyEncoding, TheFormsTakeTheEncodingOfTheSideTheyFeed)
{
    test::Editor editor;
    show_tab(editor.left_tabs(), 1);
    show_tab(editor.right_tabs(), 1);
    editor.control(LeftForm, Title)->SetText("Caf\xc3\xa9");
    editor.control(LeftForm, Artist)->SetText("\xe2\x82\xac uro");
    editor.control(RightForm, Artist)->SetText("kept");
    editor.control(RightForm, Album)->SetText("No\xebl \x93");

    test::Output output = test::capture([&] {
        editor.Send(MSG_TITLE_RIGHT);
        editor.Send(MSG_ARTIST_RIGHT);
        editor.Send(MSG_ALBUM_LEFT);
    });

    EXPECT_EQ(output.out, "window::MessageReceived()\nwindow::MessageReceived()\n"
                          "failure: Artist not copied: Right Form: Latin-1 has no "
                          "\"\xe2\x82\xac\" (U+20AC)\nwindow::MessageReceived()\n");
    EXPECT_EQ(output.beeps, 1);
    EXPECT_EQ(test::escaped(editor.text(RightForm, Title)), "Caf\\xe9");
    EXPECT_EQ(editor.text(RightForm, Artist), "kept");
    // Byte 0x93 is read as the quote U+201C, as Windows-1252 has it, although the euro sign, which
    // that set also has, is refused the other way.
    EXPECT_EQ(test::escaped(editor.text(LeftForm, Album)),
              test::escaped("No\xc3\xabl \xe2\x80\x9c"));
}

TEST(AllMode, EachFileGetsItsOwnTagFieldAsAttribute)
{
    test::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; i++)
        paths.push_back(test::lame_mp3(
            dir, std::string("s").append(std::to_string(i)).append(".mp3"),
            {.title = "T", .artist = std::string("Artist ").append(std::to_string(i))}));
    test::Editor editor(test::refs_message(paths));
    editor.Send(B_MODIFIERS_CHANGED);

    std::string trace = test::trace_of([&] { editor.Send(MSG_ARTIST_RIGHT); });

    for (int i = 0; i < 3; i++)
        EXPECT_EQ(attribute(paths[i], "Artist"),
                  std::string("Artist ").append(std::to_string(i)) + '\0');
    size_t at = 0;
    for (const char* line : {"arig:loop: 0\n", "arig:loop: 1\n", "arig:loop: 2\n"}) {
        // Searching on from the previous hit checks the order too; once a line is missing, at
        // stays npos and the later ones fail as well.
        at = trace.find(line, at);
        EXPECT_NE(at, std::string::npos) << line;
    }
    EXPECT_STREQ(editor.pos_view()->Text(), "ALL");
    EXPECT_STREQ(editor.name_view()->Text(), "s2.mp3");
    editor.Send(B_MODIFIERS_CHANGED);
    EXPECT_STREQ(editor.pos_view()->Text(), "3/3");
}

TEST(AllMode, AllFieldsRunFiveBatchesFieldByField)
{
    test::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 2; i++)
        paths.push_back(
            test::lame_mp3(dir, std::string("s").append(std::to_string(i)).append(".mp3"), {}));
    test::Editor editor(test::refs_message(paths));
    show_tab(editor.left_tabs(), 1);
    for (Field field : test::kScreenRows)
        editor.control(LeftForm, field)->SetText(("form " + std::to_string(field)).c_str());
    editor.Send(B_MODIFIERS_CHANGED);

    std::string trace = test::trace_of([&] { editor.Send(MSG_ALL_RIGHT); });

    std::string loops;
    // A hit starts at "rig", so one step back takes in the letter that tells the batches apart: 12
    // characters, as in "arig:loop: 0", which fits only one-digit file numbers.
    for (size_t at = trace.find("rig:loop: "); at != std::string::npos;
         at = trace.find("rig:loop: ", at + 1))
        loops += trace.substr(at - 1, 12) + " ";
    EXPECT_EQ(loops, "arig:loop: 0 arig:loop: 1 trig:loop: 0 trig:loop: 1 lrig:loop: 0 "
                     "lrig:loop: 1 yrig:loop: 0 yrig:loop: 1 crig:loop: 0 crig:loop: 1 ");
    for (const std::string& path : paths) {
        EXPECT_EQ(attribute(path, "Title"), std::string("form 0") + '\0');
        EXPECT_EQ(attribute(path, "Comment"), std::string("form 4") + '\0');
    }
    // Going through the files must not reload the Form: every later batch copies from its text.
    EXPECT_EQ(editor.text(LeftForm, Year), "form 3");
}

} // namespace
