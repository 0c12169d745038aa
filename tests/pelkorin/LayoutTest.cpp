// The editor window's widget tree, as built before any file is shown.
#include "EditorSupport.h"

#include <Window.h>

#include <gtest/gtest.h>

#include <Gui.h>

#include <QLineEdit>
#include <QPushButton>
#include <set>

namespace {

// Spells a message code as its four characters, high byte first: 0x70726576 gives 'prev', from the
// shifts 24, 16, 8 and 0.
std::string code_text(uint32 code)
{
    std::string text = "'";
    // `shift` has to be signed, because the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((code >> shift) & 0xff);
    return text + "'";
}

// Any value other than left or right is written as "center", so the expected tree cannot tell an
// unforeseen alignment from a centred one.
const char* alignment_text(alignment align)
{
    switch (align) {
    case B_ALIGN_LEFT:
        return "left";
    case B_ALIGN_RIGHT:
        return "right";
    default:
        return "center";
    }
}

// One line per view: its kind, what it shows or sends, and its constraint.
void describe(BView* view, int depth, std::string* out)
{
    // Two spaces for each level let the indentation alone record which view is whose child.
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    // The first cast that succeeds names the view. A class derived from another one in this chain
    // must be tested before its base, or it would be described as the base.
    if (auto* button = dynamic_cast<MButton*>(view)) {
        line += "MButton \"" + std::string(button->Label()) + "\"";
        const BMessage* message = button->Message();
        // A button without a message is written as such instead of being read through a null
        // pointer. Fields in a message add "with fields"; no line of the expected tree has that,
        // so each button there must send a bare code.
        if (message == nullptr)
            line += " no message";
        else
            line += " " + code_text(message->what) + (message->IsEmpty() ? "" : " with fields");
    } else if (auto* textControl = dynamic_cast<MTextControl*>(view)) {
        line += "MTextControl \"" + std::string(textControl->Label()) + "\" \"" +
                textControl->Text() + "\"";
    } else if (auto* stringView = dynamic_cast<MStringView*>(view)) {
        line += "MStringView \"" + std::string(stringView->Text()) + "\" " +
                alignment_text(stringView->Alignment());
    } else if (auto* tabs = dynamic_cast<TabGroup*>(view)) {
        line += "TabGroup";
        // The labels go on the group's own line, while the tab pages follow below it as children.
        for (int32 i = 0; i < tabs->CountTabs(); i++)
            line += " \"" + std::string(tabs->TabLabel(i)) + "\"";
    } else if (auto* border = dynamic_cast<MBorder*>(view)) {
        line += "MBorder " + std::to_string(border->Spacing()) + " \"" + border->Label() + "\"";
    } else if (dynamic_cast<Space*>(view) != nullptr) {
        line += "Space";
    } else if (auto* group = dynamic_cast<MGroup*>(view)) {
        line += group->GetDirection() == MGroup::Vertical ? "VGroup" : "HGroup";
    } else {
        // A view of a kind not listed above still gets a line, so an unexpected widget changes the
        // text and fails the comparison.
        line += "BView";
    }

    // Views that are not an MView have no constraint to print, and a constraint that was not set
    // is left out. A line without brackets in the expected tree therefore means that no size was
    // given.
    if (auto* layoutView = dynamic_cast<MView*>(view)) {
        const minimax& size = layoutView->Constraint();
        if (size.set) {
            char buffer[100];
            // The order is minimum width and height, maximum width and height, then weight. Sizes
            // are rounded to whole numbers and the weight to one decimal, so smaller differences
            // do not show.
            snprintf(buffer, sizeof buffer, " (%.0f, %.0f, %.0f, %.0f, %.1f)", size.min_width,
                     size.min_height, size.max_width, size.max_height, size.weight);
            line += buffer;
        }
    }
    *out += line + "\n";
    // A view is written before its children, and these in their order in the parent, so swapping
    // two siblings changes the text.
    for (int32 i = 0; i < view->CountChildren(); i++)
        describe(view->ChildAt(i), depth + 1, out);
}

// The whole tree of a window that took no file in: the position shows
// 0/0, and path and name keep their first texts.
const char* kExpectedTree = R"(VGroup
  MBorder 3 "File"
    HGroup (-1, -1, -1, -1, 1.0)
      VGroup (60, -1, -1, -1, 1.0)
        MStringView "0/0" center (10, 10, 65536, 65536, 1.0)
      HGroup (300, -1, -1, -1, 1.0)
        MStringView "Path" center (10, 10, 65536, 65536, 1.0)
      HGroup (300, -1, -1, -1, 1.0)
        MStringView "Name" left (10, 10, 65536, 65536, 1.0)
  HGroup (-1, -1, -1, -1, 1.0)
    VGroup
      TabGroup "Tags" "Form"
        HGroup
          VGroup (20, -1, 21, -1, 1.0)
            MStringView "Artist" right (10, 10, 65536, 65536, 1.0)
            MStringView "Title" right (10, 10, 65536, 65536, 1.0)
            MStringView "Album" right (10, 10, 65536, 65536, 1.0)
            MStringView "Year" right (10, 10, 65536, 65536, 1.0)
            MStringView "Comment" right (10, 10, 65536, 65536, 1.0)
          VGroup (200, -1, -1, -1, 1.0)
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
        HGroup
          VGroup (20, -1, 21, -1, 1.0)
            MStringView "Artist" right (10, 10, 65536, 65536, 1.0)
            MStringView "Title" right (10, 10, 65536, 65536, 1.0)
            MStringView "Album" right (10, 10, 65536, 65536, 1.0)
            MStringView "Year" right (10, 10, 65536, 65536, 1.0)
            MStringView "Comment" right (10, 10, 65536, 65536, 1.0)
          VGroup (200, -1, -1, -1, 1.0)
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
      HGroup (-1, -1, -1, -1, 1.0)
        MButton "About" 'abou' (-1, -1, 1000000, 1000000, 1.0)
        MButton "Play" 'play' (-1, -1, 1000000, 1000000, 1.0)
        MButton "Reload" 'load' (-1, -1, 1000000, 1000000, 1.0)
        MButton "Save" 'save' (-1, -1, 1000000, 1000000, 1.0)
    VGroup
      MBorder 10 "copy"
        VGroup
          Space (5, 5, 5, 5, 1.0)
          HGroup
            VGroup (-1, -1, -1, -1, 1.0)
              MButton ">" 'arig' (-1, -1, 1000000, 1000000, 1.0)
              MButton ">" 'trig' (-1, -1, 1000000, 1000000, 1.0)
              MButton ">" 'lrig' (-1, -1, 1000000, 1000000, 1.0)
              MButton ">" 'yrig' (-1, -1, 1000000, 1000000, 1.0)
              MButton ">" 'crig' (-1, -1, 1000000, 1000000, 1.0)
            VGroup (-1, -1, -1, -1, 1.0)
              MButton "<" 'alef' (-1, -1, 1000000, 1000000, 1.0)
              MButton "<" 'tlef' (-1, -1, 1000000, 1000000, 1.0)
              MButton "<" 'llef' (-1, -1, 1000000, 1000000, 1.0)
              MButton "<" 'ylef' (-1, -1, 1000000, 1000000, 1.0)
              MButton "<" 'clef' (-1, -1, 1000000, 1000000, 1.0)
          Space (10, 10, 10, 10, 1.0)
          HGroup (-1, -1, -1, -1, 1.0)
            MButton ">" 'mrig' (-1, -1, 1000000, 1000000, 1.0)
            MButton "<" 'mlef' (-1, -1, 1000000, 1000000, 1.0)
    VGroup
      TabGroup "Attributes" "Form"
        HGroup
          VGroup (160, -1, -1, -1, 1.0)
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
        HGroup
          VGroup (160, -1, -1, -1, 1.0)
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
            MTextControl "" ""
      HGroup (-1, -1, -1, -1, 1.0)
        MButton "Prev" 'prev' (-1, -1, 1000000, 1000000, 1.0)
        MButton "Next" 'next' (-1, -1, 1000000, 1000000, 1.0)
)";

TEST(Layout, TreeHasEveryWidgetInOrderWithItsConstraint)
{
    test::Editor editor;
    // This stops the test if the window has no single root, since the next step describes child 0
    // as the whole tree.
    ASSERT_EQ(editor.window()->CountChildren(), 1);
    std::string tree;
    describe(editor.window()->ChildAt(0), 0, &tree);
    EXPECT_EQ(tree, kExpectedTree);
}

TEST(Layout, WindowIsTitledAndOnlyNotZoomable)
{
    test::Editor editor;
    EXPECT_STREQ(editor.window()->Title(), "Pelkorin");
    // The flags are compared as a whole, so any flag besides this one fails the test too.
    EXPECT_EQ(editor.window()->Flags(), static_cast<uint32>(B_NOT_ZOOMABLE));
}

TEST(Layout, MembersAreTheWidgetsOfTheirPlaces)
{
    // The five texts all differ, so two controls that had changed places would show each other's
    // text and be caught.
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3",
                                      {.title = "Tune",
                                       .artist = "Band",
                                       .album = "Record",
                                       .year = "1984",
                                       .comment = "Remark"});
    test::Editor editor(test::refs_message({song}));

    EXPECT_STREQ(editor.pos_view()->Text(), "1/1");
    // The path view holds the folder with a closing slash, and the name view holds the rest.
    EXPECT_EQ(editor.path_view()->Text(), dir.path() + "/");
    EXPECT_STREQ(editor.name_view()->Text(), "song.mp3");
    // The Tags panel's rows, top to bottom, are its Artist, Title, Album,
    // Year and Comment controls.
    EXPECT_EQ(editor.text(Tags, Artist), "Band");
    EXPECT_EQ(editor.text(Tags, Title), "Tune");
    EXPECT_EQ(editor.text(Tags, Album), "Record");
    EXPECT_EQ(editor.text(Tags, Year), "1984");
    EXPECT_EQ(editor.text(Tags, Comment), "Remark");
}

} // namespace

TEST(Layout, EveryButtonAndFieldHasAnAccessibleName)
{
    test::Editor editor;
    std::vector<std::string> buttons, fields;
    // The Qt widgets are touched only inside gui_call; what leaves it are plain strings, which the
    // test can then check on its own.
    gui_call([&] {
        QWidget* root = editor.window()->ChildAt(0)->Widget();
        // A failed ASSERT returns from the lambda and not from the test. Both lists are then
        // empty, and the counts below fail as well.
        ASSERT_NE(root, nullptr);
        // findChildren searches at any depth, so buttons nested in groups and fields on a tab that
        // is not in front are found too.
        for (QPushButton* b : root->findChildren<QPushButton*>())
            buttons.push_back(b->accessibleName().toStdString());
        for (QLineEdit* e : root->findChildren<QLineEdit*>())
            fields.push_back(e->accessibleName().toStdString());
    });
    std::set<std::string> distinctButtons(buttons.begin(), buttons.end());
    std::set<std::string> distinctFields(fields.begin(), fields.end());
    // The 18 buttons are the 4 under the left panel, 5 copying each way, 2 copying all fields, and
    // Prev and Next. A set of the same size proves that no name is used twice, although the labels
    // ">" and "<" stand on six buttons each.
    EXPECT_EQ(buttons.size(), 18u);
    EXPECT_EQ(distinctButtons.size(), 18u);
    EXPECT_TRUE(distinctButtons.count("Next"));
    EXPECT_TRUE(distinctButtons.count("Copy Title to the right"));
    EXPECT_TRUE(distinctButtons.count("Copy all fields to the left"));
    // Four panels with five fields each make 20.
    EXPECT_EQ(fields.size(), 20u);
    EXPECT_EQ(distinctFields.size(), 20u);
    EXPECT_TRUE(distinctFields.count("Tags Artist"));
    EXPECT_TRUE(distinctFields.count("Right Form Comment"));
    // Distinct names could still include one empty name, so that is ruled out separately.
    EXPECT_FALSE(distinctFields.count(""));
}

TEST(Layout, ALabelBeforeThePositionViewMovesNoWidgetOfTheTests)
{
    test::Editor editor;
    MStringView* pos = editor.pos_view();
    auto* label = new MStringView("A label", B_ALIGN_LEFT, minimax());
    // The second argument puts the label in front of the position view, in the same parent.
    pos->Parent()->AddChild(label, pos);
    // The label is now the window's first text, where "the first text" was
    // once taken for the position.
    BView* first = editor.window()->ChildAt(0);
    // The walk follows first children down until it meets a text view or a view without children.
    // If it ended at some other view, the ASSERT below would fail, so the lookup is only tried
    // once the label really does come first.
    while (dynamic_cast<BStringView*>(first) == nullptr && first->CountChildren() > 0)
        first = first->ChildAt(0);
    ASSERT_EQ(first, label);

    // This second lookup runs with the label in place, while the editor's own pointers were found
    // before it was added. Both must lead to the same widgets.
    test::EditorViews again(editor.window());
    EXPECT_EQ(again.pos, pos);
    EXPECT_EQ(again.path, editor.path_view());
    EXPECT_EQ(again.name, editor.name_view());
    EXPECT_EQ(again.controls[Tags][Artist], editor.control(Tags, Artist));
}
