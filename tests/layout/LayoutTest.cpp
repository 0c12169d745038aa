// The layout toolkit over Qt: children in order, constraints turned into
// sizes, tabs whose choice the window's thread reads.
#include "AppHarness.h"

#include <Gui.h>
#include <Layout.h>
#include <LooperPrivate.h>
#include <ViewState.h>
#include <WindowPrivate.h>

#include <QBoxLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <chrono>
#include <thread>

namespace {

// A window around one view tree. It opens two pixels wide and high (a BRect counts both edges, so
// 100 to 101 is two), which means the sizes the tests measure must come from the tree and not from
// the frame given here.
class TreeWindow : public MWindow {
public:
    explicit TreeWindow(BView* root)
        : MWindow(BRect(100, 100, 101, 101), "Tree", B_TITLED_WINDOW, B_NOT_ZOOMABLE)
    {
        AddChild(root);
    }
    // Nothing is handed on to MWindow: the code is noted and the message ends here.
    void MessageReceived(BMessage* message) override { last = message->what; }
    // Written on the window's thread and read on the test's, hence atomic; 0 stands for no message
    // yet.
    std::atomic<uint32> last{0};
};

// Closes the window through its Qt widget, on the GUI thread as Qt demands. The tests call this
// last and do not touch the window afterwards.
void quit(BWindow* window)
{
    gui_call([&] { window_host(BWindow::Private(window).Shared())->close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

TEST(LayoutToolkit, ConstraintsBecomeSizesWithoutCuttingContent)
{
    test::with_app([] {
        auto* narrow = new MStringView("Comment", B_ALIGN_RIGHT, minimax(10, 10, 65536, 65536));
        // A maximum of 21 pixels is less than the word "Comment" needs, so the width check below
        // passes only if the content wins over the limit.
        auto* labels = new VGroup(minimax(20, -1, 21, -1), narrow);
        auto* field = new MTextControl("", "");
        auto* texts = new VGroup(minimax(200, -1, -1, -1), field);
        auto* space = new Space(minimax(5, 5, 5, 5));
        auto* button =
            new MButton("Go", new BMessage('go  '), nullptr, minimax(-1, -1, 1000000, 1000000));
        auto* root = new HGroup(labels, texts, space, button);
        auto* window = new TreeWindow(root);
        window->Show();
        gui_call([&] {
            // The label column is as wide as its longest label needs, not 21.
            QWidget* column = labels->Widget();
            auto* label = static_cast<QLabel*>(narrow->Widget());
            EXPECT_GE(column->width(), label->fontMetrics().horizontalAdvance("Comment"));
            // Equal minimum and maximum fix the column's width, so spare room goes to its
            // neighbours.
            EXPECT_EQ(column->minimumWidth(), column->maximumWidth());
            EXPECT_TRUE(label->alignment() & Qt::AlignRight);
            EXPECT_GE(texts->Widget()->width(), 200);
            EXPECT_EQ(space->Widget()->width(), 5);
            EXPECT_EQ(space->Widget()->height(), 5);
            // Children stand in the order they were given.
            auto* box = static_cast<QBoxLayout*>(root->Widget()->layout());
            // An ASSERT inside a lambda leaves just the lambda. Here it keeps itemAt(3) from being
            // used when it would be null, but the rest of the test still runs.
            ASSERT_EQ(box->count(), 4);
            EXPECT_EQ(box->itemAt(0)->widget(), labels->Widget());
            EXPECT_EQ(box->itemAt(3)->widget(), button->Widget());
            EXPECT_EQ(static_cast<QPushButton*>(button->Widget())->text(), "Go");
        });
        // The window took its size from the tree.
        BRect frame = window->Frame();
        // Width() is right minus left, one less than the pixels covered, hence the + 1. The text
        // column's 200 and the label column's 20 give the floor of 220.
        EXPECT_GE(frame.Width() + 1, 200 + 20);
        gui_call([&] { static_cast<QPushButton*>(button->Widget())->click(); });
        // The button's message is handled on the window's thread; without this wait `last` could
        // still be 0 when it is read.
        BLooper::Private(window).WaitUntilIdle();
        EXPECT_EQ(window->last.load(), uint32('go  '));
        quit(window);
    });
}

TEST(LayoutToolkit, TabsAndFramesShowTheirLabelsAndTheChosenTabIsReadable)
{
    test::with_app([] {
        auto* first = new VGroup(new MTextControl("", ""));
        auto* second = new VGroup(new MTextControl("", ""));
        auto* tabs = new TabGroup({{"Tags", first}, {"Form", second}});
        auto* frame = new MBorder(0, 10, "copy", tabs);
        auto* window = new TreeWindow(new VGroup(frame));
        EXPECT_EQ(tabs->CountTabs(), 2);
        EXPECT_STREQ(tabs->TabLabel(0), "Tags");
        EXPECT_STREQ(tabs->TabLabel(1), "Form");
        EXPECT_EQ(tabs->TabLabel(2), nullptr);
        EXPECT_EQ(tabs->ActiveTab(), 0);
        window->Show();
        gui_call([&] {
            auto* widget = static_cast<QTabWidget*>(tabs->Widget());
            EXPECT_EQ(widget->tabText(0), "Tags");
            EXPECT_EQ(widget->tabText(1), "Form");
            EXPECT_EQ(static_cast<QGroupBox*>(frame->Widget())->title(), "copy");
            widget->setCurrentIndex(1);
        });
        // The tab was changed on the GUI thread, so the window's thread gets time to catch up
        // before ActiveTab() is asked; otherwise the old index 0 might be read.
        BLooper::Private(window).WaitUntilIdle();
        EXPECT_EQ(tabs->ActiveTab(), 1);
        // Choosing a tab reaches no handler.
        EXPECT_EQ(window->last.load(), 0u);
        quit(window);
    });
}

// The frame is drawn without reading Qt's image of it, and looks as the
// style's own: under Fusion within a few levels of each pixel (its corners
// are rounded by hand), under any other style exactly.
TEST(LayoutToolkit, AFrameLooksAsTheStyleDrawsOne)
{
    test::with_app([] {
        auto* frame = new MBorder(0, 10, "copy", new MTextControl("", ""));
        auto* window = new TreeWindow(new VGroup(frame));
        window->Show();
        gui_call([&] {
            auto* box = static_cast<QGroupBox*>(frame->Widget());
            for (const char* name : {"Fusion", "Windows"}) {
                SCOPED_TRACE(name);
                std::unique_ptr<QStyle> style(QStyleFactory::create(name));
                ASSERT_NE(style, nullptr);
                QGroupBox reference(box->title());
                reference.setStyle(style.get());
                reference.resize(box->size());
                QStyle* before = box->style();
                box->setStyle(style.get());
                auto draw = [&](QWidget* widget) {
                    QImage image(widget->size(), QImage::Format_ARGB32);
                    image.fill(widget->palette().window().color());
                    // Empty RenderFlags drop the default DrawChildren, so the text field inside
                    // the frame is not painted and the childless reference can match. The fill
                    // beforehand matters too: a new QImage holds undefined pixels.
                    widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
                    return image;
                };
                QImage mine = draw(box), theirs = draw(&reference);
                // setStyle() takes no ownership, and `style` is destroyed at the end of this turn
                // of the loop, so the box must have its former style back by then.
                box->setStyle(before);
                int tolerance = std::string(name) == "Fusion" ? 8 : 0;
                int worst = 0;
                bool drawn = false;
                // Two blank pictures would agree perfectly. The corner pixel serves as the ground,
                // and at least one pixel has to differ from it.
                QRgb ground = mine.pixel(0, 0);
                for (int y = 0; y < mine.height(); y++) {
                    for (int x = 0; x < mine.width(); x++) {
                        QRgb a = mine.pixel(x, y), b = theirs.pixel(x, y);
                        drawn = drawn || a != ground;
                        // Keeps the largest difference in a single colour channel. Pixels (100,
                        // 120, 130) and (104, 113, 130) give 7, which passes under Fusion's 8 and
                        // fails where 0 is asked.
                        worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                          std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b))});
                    }
                }
                EXPECT_TRUE(drawn);
                EXPECT_LE(worst, tolerance);
            }
        });
        quit(window);
    });
}
