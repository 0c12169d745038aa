// The editor window's layout as a user meets it: every widget by the name a
// screen reader gives it, in reading and in Tab order; at the window's
// smallest size every widget whole and none over another; each row of the
// two sides on one line; each button sending its command.
#include "EditorSupport.h"

#include <Window.h>

#include <gtest/gtest.h>

#include <Gui.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <map>
#include <set>

namespace {

// The window's top-level widget, shown off screen at the smallest size the
// window can be given, its layouts done.
class SmallestWindow {
public:
    explicit SmallestWindow(const test::Editor& editor)
        : fHost(editor.window()->ChildAt(0)->Widget()->window())
    {
        fHost->show();
        fHost->resize(fHost->minimumSize());
        Settle();
    }
    ~SmallestWindow() { fHost->hide(); }
    SmallestWindow(const SmallestWindow&) = delete;
    SmallestWindow& operator=(const SmallestWindow&) = delete;

    QWidget* host() const { return fHost; }

    // Shows this tab on both sides.
    void ChooseTabs(int index)
    {
        for (QTabWidget* tabs : fHost->findChildren<QTabWidget*>())
            tabs->setCurrentIndex(index);
        Settle();
    }

    // A widget's place in the window.
    QRect Place(const QWidget* widget) const
    {
        return QRect(widget->mapTo(fHost, QPoint(0, 0)), widget->size());
    }

    // The shown widget with this accessible name (a label's is its text).
    QWidget* Named(const std::string& name) const
    {
        for (QWidget* widget : fHost->findChildren<QWidget*>()) {
            if (widget->isVisible() && name_of(widget) == name)
                return widget;
        }
        ADD_FAILURE() << "no widget named \"" << name << "\" is shown";
        return fHost;
    }

    static std::string name_of(const QWidget* widget)
    {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
        return accessible ? accessible->text(QAccessible::Name).toStdString() : "";
    }

private:
    void Settle()
    {
        // The texts the window set reach their widgets, and a layout redone
        // asks its parent's again: a pass a level.
        QCoreApplication::processEvents();
        for (int pass = 0; pass < 8; pass++)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    QWidget* fHost;
};

// What a screen reader meets, in the order it reads the window: one line
// per label, field, button, tab and frame, hidden pages left out.
void read_out(QAccessibleInterface* node, std::string* out)
{
    if (node == nullptr || node->state().invisible)
        return;
    const std::map<QAccessible::Role, const char*> kKinds = {
        {QAccessible::StaticText, "label"}, {QAccessible::EditableText, "field"},
        {QAccessible::Button, "button"},    {QAccessible::PageTab, "tab"},
        {QAccessible::Grouping, "frame"},
    };
    auto kind = kKinds.find(node->role());
    if (kind != kKinds.end())
        *out +=
            std::string(kind->second) + " " + node->text(QAccessible::Name).toStdString() + "\n";
    for (int i = 0; i < node->childCount(); i++)
        read_out(node->child(i), out);
}

// Where the keyboard focus goes at each Tab, by Qt's rule for Tab: the
// next widget in the focus chain that takes the focus by Tab, is shown and
// enabled, and does not hand the focus on to another. A tab bar is named by
// its current tab.
std::string tab_order(QWidget* host)
{
    std::string order;
    for (QWidget* widget = host->nextInFocusChain(); widget != host;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisible() ||
            !widget->isEnabled() || widget->focusProxy() != nullptr)
            continue;
        std::string name = SmallestWindow::name_of(widget);
        if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            QString tab = bar->accessibleTabName(bar->currentIndex());
            name = (tab.isEmpty() ? bar->tabText(bar->currentIndex()) : tab).toStdString();
        }
        order += name + "\n";
    }
    return order;
}

// The widgets a user sees and uses; the groups around them are not.
std::vector<QWidget*> shown_widgets(QWidget* host)
{
    std::vector<QWidget*> widgets;
    for (QWidget* widget : host->findChildren<QWidget*>()) {
        if (widget->isVisible() &&
            (qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget) ||
             qobject_cast<QPushButton*>(widget) || qobject_cast<QTabBar*>(widget)))
            widgets.push_back(widget);
    }
    return widgets;
}

std::string describe(const SmallestWindow& window, const QWidget* widget)
{
    QRect r = window.Place(widget);
    return std::string(widget->metaObject()->className()) + " \"" +
           SmallestWindow::name_of(widget) + "\" at " + std::to_string(r.x()) + "," +
           std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The names of a side's five fields, top to bottom.
std::vector<std::string> field_names(Panel panel)
{
    std::vector<std::string> names;
    for (Field field : test::kScreenRows)
        names.push_back(std::string(kPanelNames[panel]) + " " + kFields[field].name);
    return names;
}

// The copy buttons of one column, top to bottom.
std::vector<std::string> copy_names(const char* direction)
{
    std::vector<std::string> names;
    for (Field field : test::kScreenRows)
        names.push_back(std::string("Copy ") + kFields[field].name + " " + direction);
    return names;
}

// What a screen reader reads with the first tab of each side shown. A tab
// widget's page comes before its tab list, as Qt gives them.
const char* const kReadOut = R"(frame File
label 0/0
label Path
label Name
label Artist
label Title
label Album
label Year
label Comment
field Tags Artist
field Tags Title
field Tags Album
field Tags Year
field Tags Comment
tab Tags
tab Left Form
button About
button Play
button Reload
button Save
frame copy
button Copy Artist to the right
button Copy Title to the right
button Copy Album to the right
button Copy Year to the right
button Copy Comment to the right
button Copy Artist to the left
button Copy Title to the left
button Copy Album to the left
button Copy Year to the left
button Copy Comment to the left
button Copy all fields to the right
button Copy all fields to the left
field Attributes Artist
field Attributes Title
field Attributes Album
field Attributes Year
field Attributes Comment
tab Attributes
tab Right Form
button Prev
button Next
)";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(Layout, AScreenReaderReadsEveryWidgetByItsNameInOrder)
{
    test::Editor editor;
    SmallestWindow window(editor);
    std::string heard;
    read_out(QAccessible::queryAccessibleInterface(window.host()), &heard);
    EXPECT_EQ(heard, kReadOut);

    // The Form tabs show fields of their own, named for their side, in
    // the same places.
    window.ChooseTabs(1);
    heard.clear();
    read_out(QAccessible::queryAccessibleInterface(window.host()), &heard);
    EXPECT_EQ(heard, replaced(replaced(kReadOut, "field Tags ", "field Left Form "),
                              "field Attributes ", "field Right Form "));
}

TEST(Layout, TabGoesThroughTheWidgetsSideBySideAndTopToBottom)
{
    test::Editor editor;
    SmallestWindow window(editor);
    EXPECT_EQ(tab_order(window.host()), R"(Tags
Tags Artist
Tags Title
Tags Album
Tags Year
Tags Comment
About
Play
Reload
Save
Copy Artist to the right
Copy Title to the right
Copy Album to the right
Copy Year to the right
Copy Comment to the right
Copy Artist to the left
Copy Title to the left
Copy Album to the left
Copy Year to the left
Copy Comment to the left
Copy all fields to the right
Copy all fields to the left
Attributes
Attributes Artist
Attributes Title
Attributes Album
Attributes Year
Attributes Comment
Prev
Next
)");
}

// At the smallest size, with either tab showing: every widget inside the
// window, none over another, none smaller than it needs to show its text
// (a tab bar: all its tabs in it).
TEST(Layout, AtItsSmallestSizeEveryWidgetIsWholeAndNoneCoversAnother)
{
    test::Editor editor;
    SmallestWindow window(editor);
    for (int tab : {0, 1}) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        window.ChooseTabs(tab);
        std::vector<QWidget*> widgets = shown_widgets(window.host());
        // 8 labels, 10 fields, 18 buttons, 2 tab bars.
        ASSERT_EQ(widgets.size(), 38u);
        for (size_t i = 0; i < widgets.size(); i++) {
            QWidget* widget = widgets[i];
            QRect place = window.Place(widget);
            EXPECT_TRUE(window.host()->rect().contains(place)) << describe(window, widget);
            if (auto* bar = qobject_cast<QTabBar*>(widget)) {
                EXPECT_LE(bar->tabRect(bar->count() - 1).right(), bar->width() - 1)
                    << describe(window, widget);
            } else {
                QSize needs = widget->minimumSizeHint();
                EXPECT_GE(place.width(), needs.width()) << describe(window, widget);
                EXPECT_GE(place.height(), needs.height()) << describe(window, widget);
            }
            for (size_t j = i + 1; j < widgets.size(); j++) {
                EXPECT_FALSE(place.intersects(window.Place(widgets[j])))
                    << describe(window, widget) << " covers " << describe(window, widgets[j]);
            }
        }
    }
}

// The five rows read the same across the window: a field and the field of
// the same row on the other side at one height, its label beside it, and
// the copy buttons' rows in the same order.
TEST(Layout, TheRowsOfBothSidesLineUp)
{
    test::Editor editor;
    SmallestWindow window(editor);
    for (int tab : {0, 1}) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        window.ChooseTabs(tab);
        std::vector<std::string> left = field_names(tab == 0 ? Tags : LeftForm);
        std::vector<std::string> right = field_names(tab == 0 ? Attributes : RightForm);
        std::vector<std::string> toRight = copy_names("to the right");
        std::vector<std::string> toLeft = copy_names("to the left");
        for (int row = 0; row < kFieldCount; row++) {
            SCOPED_TRACE(left[row]);
            QRect leftField = window.Place(window.Named(left[row]));
            QRect rightField = window.Place(window.Named(right[row]));
            EXPECT_EQ(leftField.top(), rightField.top());
            EXPECT_EQ(leftField.height(), rightField.height());
            EXPECT_LT(leftField.right(), rightField.left());
            QRect label = window.Place(window.Named(kFields[test::kScreenRows[row]].name));
            EXPECT_LT(label.right(), leftField.left());
            EXPECT_GE(label.center().y(), leftField.top());
            EXPECT_LE(label.center().y(), leftField.bottom());
            QRect copyRight = window.Place(window.Named(toRight[row]));
            QRect copyLeft = window.Place(window.Named(toLeft[row]));
            EXPECT_EQ(copyRight.top(), copyLeft.top());
            EXPECT_LT(copyRight.right(), copyLeft.left());
            EXPECT_LT(leftField.right(), copyRight.left());
            EXPECT_LT(copyLeft.right(), rightField.left());
            if (row > 0) {
                EXPECT_GT(leftField.top(), window.Place(window.Named(left[row - 1])).bottom());
                EXPECT_GT(copyRight.top(), window.Place(window.Named(toRight[row - 1])).bottom());
            }
        }
    }
}

// The rest of the window, place by place: the file strip on top, each
// side's buttons below its fields, the copy-all buttons below the rows.
TEST(Layout, TheFileStripIsOnTopAndTheButtonsBelowTheirRows)
{
    test::Editor editor;
    SmallestWindow window(editor);
    struct Order {
        const char* first;
        const char* then;
        bool across; // left to right; else top to bottom
    };
    const Order kOrders[] = {
        {"0/0", "Path", true},
        {"Path", "Name", true},
        {"Path", "Tags Artist", false},
        {"Name", "Attributes Artist", false},
        {"Tags Comment", "About", false},
        {"About", "Play", true},
        {"Play", "Reload", true},
        {"Reload", "Save", true},
        {"Copy Comment to the right", "Copy all fields to the right", false},
        {"Copy all fields to the right", "Copy all fields to the left", true},
        {"Attributes Comment", "Prev", false},
        {"Prev", "Next", true},
        {"Save", "Prev", true},
    };
    for (const Order& order : kOrders) {
        SCOPED_TRACE(std::string(order.first) + (order.across ? " left of " : " above ") +
                     order.then);
        QRect first = window.Place(window.Named(order.first));
        QRect then = window.Place(window.Named(order.then));
        if (order.across)
            EXPECT_LT(first.right(), then.left());
        else
            EXPECT_LT(first.bottom(), then.top());
    }
}

// Texts as the window shows them: the tabs' own labels, frame titles, row
// labels on the left only and right-aligned, the position and the path
// centred, the name from the left.
TEST(Layout, TabsFramesAndLabelsShowTheirTexts)
{
    test::Editor editor;
    SmallestWindow window(editor);
    std::vector<std::vector<std::string>> tabs;
    for (QTabBar* bar : window.host()->findChildren<QTabBar*>()) {
        std::vector<std::string> texts;
        for (int i = 0; i < bar->count(); i++)
            texts.push_back(bar->tabText(i).toStdString());
        tabs.push_back(texts);
    }
    std::vector<std::vector<std::string>> expectedTabs = {{"Tags", "Form"}, {"Attributes", "Form"}};
    EXPECT_EQ(tabs, expectedTabs);
    std::vector<std::string> frames;
    for (QGroupBox* frame : window.host()->findChildren<QGroupBox*>())
        frames.push_back(frame->title().toStdString());
    EXPECT_EQ(frames, (std::vector<std::string>{"File", "copy"}));

    QRect copyColumn = window.Place(window.Named("Copy Artist to the left"));
    for (Field field : test::kScreenRows) {
        auto* label = qobject_cast<QLabel*>(window.Named(kFields[field].name));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight) << kFields[field].name;
        EXPECT_LT(window.Place(label).right(), copyColumn.left()) << kFields[field].name;
    }
    auto alignment = [&](const char* name) {
        auto* label = qobject_cast<QLabel*>(window.Named(name));
        return label ? label->alignment() & Qt::AlignHorizontal_Mask : Qt::Alignment();
    };
    EXPECT_EQ(alignment("0/0"), Qt::AlignHCenter);
    EXPECT_EQ(alignment("Path"), Qt::AlignHCenter);
    EXPECT_EQ(alignment("Name"), Qt::AlignLeft);
}

// Each button sends the command its name says, and only its code.
TEST(Layout, EachButtonSendsItsCommand)
{
    test::Editor editor;
    std::map<std::string, uint32> sent;
    std::vector<BView*> views = {editor.window()->ChildAt(0)};
    while (!views.empty()) {
        BView* view = views.back();
        views.pop_back();
        for (int32 i = view->CountChildren() - 1; i >= 0; i--)
            views.push_back(view->ChildAt(i));
        if (auto* button = dynamic_cast<MButton*>(view)) {
            std::string name = button->AccessibleName();
            ASSERT_NE(button->Message(), nullptr) << name;
            EXPECT_TRUE(button->Message()->IsEmpty()) << name;
            sent[name.empty() ? button->Label() : name] = button->Message()->what;
        }
    }
    std::map<std::string, uint32> expected = {
        {"About", MSG_ABOUT},
        {"Play", MSG_PLAY},
        {"Reload", MSG_LOAD},
        {"Save", MSG_SAVE},
        {"Prev", MSG_PREV},
        {"Next", MSG_NEXT},
        {"Copy Title to the right", MSG_TITLE_RIGHT},
        {"Copy Artist to the right", MSG_ARTIST_RIGHT},
        {"Copy Album to the right", MSG_ALBUM_RIGHT},
        {"Copy Year to the right", MSG_YEAR_RIGHT},
        {"Copy Comment to the right", MSG_COMMENT_RIGHT},
        {"Copy all fields to the right", MSG_ALL_RIGHT},
        {"Copy Title to the left", MSG_TITLE_LEFT},
        {"Copy Artist to the left", MSG_ARTIST_LEFT},
        {"Copy Album to the left", MSG_ALBUM_LEFT},
        {"Copy Year to the left", MSG_YEAR_LEFT},
        {"Copy Comment to the left", MSG_COMMENT_LEFT},
        {"Copy all fields to the left", MSG_ALL_LEFT},
    };
    EXPECT_EQ(sent, expected);
}

TEST(Layout, WindowIsTitledAndOnlyNotZoomable)
{
    test::Editor editor;
    EXPECT_STREQ(editor.window()->Title(), "Pelkorin");
    EXPECT_EQ(editor.window()->Flags(), static_cast<uint32>(B_NOT_ZOOMABLE));
}

TEST(Layout, MembersAreTheWidgetsOfTheirPlaces)
{
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3",
                                      {.title = "Tune",
                                       .artist = "Band",
                                       .album = "Record",
                                       .year = "1984",
                                       .comment = "Remark"});
    test::Editor editor(test::refs_message({song}));

    EXPECT_STREQ(editor.pos_view()->Text(), "1/1");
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

TEST(Layout, EveryButtonAndFieldHasAnAccessibleName)
{
    test::Editor editor;
    std::vector<std::string> buttons, fields;
    gui_call([&] {
        QWidget* root = editor.window()->ChildAt(0)->Widget();
        ASSERT_NE(root, nullptr);
        for (QPushButton* b : root->findChildren<QPushButton*>())
            buttons.push_back(b->accessibleName().toStdString());
        for (QLineEdit* e : root->findChildren<QLineEdit*>())
            fields.push_back(e->accessibleName().toStdString());
    });
    std::set<std::string> distinctButtons(buttons.begin(), buttons.end());
    std::set<std::string> distinctFields(fields.begin(), fields.end());
    EXPECT_EQ(buttons.size(), 18u);
    EXPECT_EQ(distinctButtons.size(), 18u);
    EXPECT_TRUE(distinctButtons.count("Next"));
    EXPECT_TRUE(distinctButtons.count("Copy Title to the right"));
    EXPECT_TRUE(distinctButtons.count("Copy all fields to the left"));
    EXPECT_EQ(fields.size(), 20u);
    EXPECT_EQ(distinctFields.size(), 20u);
    EXPECT_TRUE(distinctFields.count("Tags Artist"));
    EXPECT_TRUE(distinctFields.count("Right Form Comment"));
    EXPECT_FALSE(distinctFields.count(""));
}

TEST(Layout, ALabelBeforeThePositionViewMovesNoWidgetOfTheTests)
{
    test::Editor editor;
    MStringView* pos = editor.pos_view();
    auto* label = new MStringView("A label", B_ALIGN_LEFT, minimax());
    pos->Parent()->AddChild(label, pos);
    // The label is now the window's first text, where "the first text" was
    // once taken for the position.
    BView* first = editor.window()->ChildAt(0);
    while (dynamic_cast<BStringView*>(first) == nullptr && first->CountChildren() > 0)
        first = first->ChildAt(0);
    ASSERT_EQ(first, label);

    test::EditorViews again(editor.window());
    EXPECT_EQ(again.pos, pos);
    EXPECT_EQ(again.path, editor.path_view());
    EXPECT_EQ(again.name, editor.name_view());
    EXPECT_EQ(again.controls[Tags][Artist], editor.control(Tags, Artist));
}
