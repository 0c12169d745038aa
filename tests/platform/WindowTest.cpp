// The window layer: a thread per window, locked dispatch, widgets on the GUI
// thread, texts kept byte for byte, the close box, drops and modifier keys.
#include "AppHarness.h"
#include "TestSupport.h"

#include <Alert.h>
#include <Beep.h>
#include <Control.h>
#include <Entry.h>
#include <GuiPrivate.h>
#include <HostWidget.h>
#include <LooperPrivate.h>
#include <Window.h>
#include <WindowPrivate.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records what reaches MessageReceived, and on which thread.
class RecordingWindow : public BWindow {
public:
    RecordingWindow(std::vector<uint32>* seen, std::atomic<bool>* destroyed)
        : BWindow(BRect(100, 100, 101, 101), "Test", B_TITLED_WINDOW, B_NOT_ZOOMABLE), fSeen(seen),
          fDestroyed(destroyed)
    {
        field = new BTextControl("", "");
        button = new BButton("Press", new BMessage('pres'));
        auto* root = new BView("root");
        root->AddChild(field);
        root->AddChild(button);
        AddChild(root);
    }
    ~RecordingWindow() override
    {
        destructorThread = find_thread();
        if (fDestroyed)
            fDestroyed->store(true);
    }

    void MessageReceived(BMessage* message) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            fSeen->push_back(message->what);
            handlerThread = find_thread();
            wasLocked = IsLocked();
        }
        if (message->what == 'slow') {
            inSlow = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            inSlow = false;
            return;
        }
        if (message->what == 'hold') {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        if (message->what == 'abou') {
            int32 result = (new BAlert(nullptr, "Hello", "Oki"))->Go();
            std::lock_guard<std::mutex> guard(lock);
            alertResult = result;
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (false) {
        } else if (message->what == 'setx') {
            const char* bytes;
            message->FindString("text", &bytes);
            field->SetText(bytes);
            readBack = field->Text();
        } else if (message->what == 'read') {
            readBack = field->Text();
        } else if (message->what == B_SIMPLE_DATA) {
            entry_ref ref;
            for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
                dropped.push_back(ref.path());
        }
    }

    std::mutex lock;
    BTextControl* field;
    BButton* button;
    thread_id handlerThread = -1;
    static inline thread_id destructorThread = -1;
    bool wasLocked = false;
    std::atomic<bool> inSlow{false};
    std::atomic<bool> release{false};
    int32 alertResult = -2;
    std::string readBack;
    std::vector<std::string> dropped;

private:
    std::vector<uint32>* fSeen;
    std::atomic<bool>* fDestroyed;
};

QMessageBox* open_alert()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The alert the window's thread opens, once it shows (null, and a failure,
// when it does not).
QMessageBox* wait_for_alert()
{
    QMessageBox* box = nullptr;
    EXPECT_TRUE(test::eventually(
        [&] {
            gui_call([&] { box = open_alert(); });
            return box != nullptr;
        },
        "the alert to show"));
    return box;
}

void close_window(BWindow* window, std::atomic<bool>& destroyed)
{
    gui_call([&] { BWindow::Private(window).Shared()->host->close(); });
    EXPECT_TRUE(test::eventually([&] { return destroyed.load(); }, "the closed window to go"));
}

} // namespace

// A recording window for each test, made on the thread the file manager
// would use while the test's main thread runs the application's loop.
class Window : public ::testing::Test {
protected:
    // Runs `body` with `window` made, and shown unless `show` is false; then
    // closes the window through the close box, unless the body did (and
    // said so in `closed`: the window may be going away already).
    void with_window(const std::function<void()>& body, bool show = true)
    {
        test::with_app([&] {
            window = new RecordingWindow(&seen, &destroyed);
            if (show)
                window->Show();
            body();
            if (!closed)
                close_window(window, destroyed);
        });
    }

    // The close box, from the body.
    void close()
    {
        closed = true;
        close_window(window, destroyed);
    }

    std::vector<uint32> seen;
    std::atomic<bool> destroyed{false};
    RecordingWindow* window = nullptr;
    bool closed = false;
};

TEST_F(Window, HandlesMessagesOnItsOwnThreadLockedAndQuitsThroughTheCloseBox)
{
    with_window([&] {
        thread_id windowThread = window->Thread();
        window->PostMessage('one ');
        gui_call([&] { static_cast<QAbstractButton*>(window->button->Widget())->click(); });
        BLooper::Private(window).WaitUntilIdle();
        {
            std::lock_guard<std::mutex> guard(window->lock);
            EXPECT_EQ(seen, (std::vector<uint32>{'one ', 'pres'}));
            EXPECT_EQ(window->handlerThread, windowThread);
            EXPECT_NE(window->handlerThread, find_thread());
            EXPECT_TRUE(window->wasLocked);
        }
        close();
        EXPECT_TRUE(destroyed.load());
        // The quit request is handled below MessageReceived.
        EXPECT_EQ(seen.size(), 2u);
        EXPECT_EQ(RecordingWindow::destructorThread, windowThread);
        EXPECT_EQ(wait_for_thread(windowThread, nullptr), B_OK);
    });
}

// A window that quits as soon as it runs is still there for the thread that
// showed it to take its thread; it goes once that thread waits.
TEST(WindowLifetime, AWindowThatQuitsAtOnceStaysUntilItsShowerWaits)
{
    test::with_app([] {
        std::vector<uint32> seen;
        std::atomic<bool> destroyed{false};
        auto* window = new RecordingWindow(&seen, &destroyed);
        std::shared_ptr<looper_port> port = BLooper::Private(window).Port();
        window->PostMessage(B_QUIT_REQUESTED);
        window->Show();
        ASSERT_TRUE(
            test::eventually([&] { return port->IsClosed(); }, "the window's port to close"));
        EXPECT_FALSE(destroyed.load());
        // Taking the thread lets go of nothing: only a wait does.
        thread_id thread = window->Thread();
        EXPECT_GE(thread, 0);
        EXPECT_EQ(window->Thread(), thread);
        EXPECT_FALSE(destroyed.load());
        EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
        EXPECT_TRUE(destroyed.load());
    });
}

TEST_F(Window, GuiGoesOnWhileAHandlerRunsAndTheCloseBoxWaitsForIt)
{
    with_window([&] {
        window->PostMessage('slow');
        ASSERT_TRUE(
            test::eventually([&] { return window->inSlow.load(); }, "the slow handler to start"));
        // The GUI thread answers and takes the close box while the handler runs.
        bool answeredDuringHandler = false;
        closed = true;
        gui_call([&] {
            BWindow::Private(window).Shared()->host->close();
            answeredDuringHandler = window->inSlow.load();
        });
        EXPECT_TRUE(answeredDuringHandler);
        EXPECT_FALSE(destroyed.load());
        EXPECT_TRUE(test::eventually([&] { return destroyed.load(); },
                                     "the window to go once the handler has ended"));
        EXPECT_EQ(seen, (std::vector<uint32>{'slow'}));
    });
}

// The wait cursor, as the GUI thread shows it: none, or Qt's cursor shape.
int override_cursor()
{
    int shape = -1;
    gui_call([&] {
        if (QCursor* cursor = QApplication::overrideCursor())
            shape = cursor->shape();
    });
    return shape;
}

testing::AssertionResult cursor_becomes(int shape)
{
    return test::eventually([&] { return override_cursor() == shape; },
                            "the cursor shape " + std::to_string(shape));
}

TEST_F(Window, WaitCursorWhileAHandlerHoldsTheWindowButNotWhileAnAlertAsks)
{
    with_window([&] {
        EXPECT_EQ(override_cursor(), -1);
        window->PostMessage('hold');
        EXPECT_TRUE(cursor_becomes(Qt::WaitCursor));
        window->release = true;
        EXPECT_TRUE(cursor_becomes(-1));

        window->PostMessage('abou');
        QMessageBox* box = wait_for_alert();
        ASSERT_NE(box, nullptr);
        // Well past the moment after which a held window shows it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(override_cursor(), -1);
        gui_call([&] { box->buttons().at(0)->click(); });
        BLooper::Private(window).WaitUntilIdle();
    });
}

TEST_F(Window, AlertBlocksTheWindowUntilItsButtonIsPressed)
{
    with_window([&] {
        window->PostMessage('abou');
        window->PostMessage('ping');
        QMessageBox* box = wait_for_alert();
        ASSERT_NE(box, nullptr);
        // The window is held in the alert: 'ping' waits behind it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard<std::mutex> guard(window->lock);
            EXPECT_EQ(seen, (std::vector<uint32>{'abou'}));
        }
        QString text, button;
        gui_call([&] {
            text = box->text();
            button = box->buttons().at(0)->text();
            EXPECT_EQ(box->buttons().size(), 1);
            box->buttons().at(0)->click();
        });
        EXPECT_EQ(text, "Hello");
        EXPECT_EQ(button, "Oki");
        BLooper::Private(window).WaitUntilIdle();
        {
            std::lock_guard<std::mutex> guard(window->lock);
            EXPECT_EQ(seen, (std::vector<uint32>{'abou', 'ping'}));
            EXPECT_EQ(window->alertResult, 0);
        }
    });
}

TEST_F(Window, TextIsKeptByteForByteAndShownReadably)
{
    struct Case {
        std::string bytes;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
        // Latin-1 bytes, as many ID3v1 tags hold them: shown as the letters.
        {"\xe9t\xe9", QString::fromUtf8("\xc3\xa9t\xc3\xa9")},
        {"mixed \xc3\xa9 and \xff", QString::fromUtf8("mixed \xc3\xa9 and \xc3\xbf")},
        {"overlong \xc0\xaf", QString::fromUtf8("overlong \xc3\x80\xc2\xaf")},
        {"", ""},
    };
    with_window([&] {
        for (const Case& c : cases) {
            BMessage set('setx');
            set.AddString("text", c.bytes.c_str());
            window->PostMessage(&set);
            BLooper::Private(window).WaitUntilIdle();
            {
                std::lock_guard<std::mutex> guard(window->lock);
                EXPECT_EQ(window->readBack, c.bytes) << test::escaped(c.bytes);
            }
            // The screen follows on the GUI thread.
            QString shown;
            EXPECT_TRUE(test::eventually(
                [&] {
                    gui_call(
                        [&] { shown = static_cast<QLineEdit*>(window->field->Widget())->text(); });
                    return shown == c.shown;
                },
                "the field to show " + c.shown.toStdString()))
                << test::escaped(c.bytes) << " shows " << shown.toStdString();
        }
        // What the user types arrives as UTF-8, in order with what follows it.
        gui_call([&] {
            auto* edit = static_cast<QLineEdit*>(window->field->Widget());
            edit->setFocus();
            edit->selectAll();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier,
                          QString::fromUtf8("\xc3\xa9"));
            QApplication::sendEvent(edit, &key);
        });
        window->PostMessage('read');
        BLooper::Private(window).WaitUntilIdle();
        {
            std::lock_guard<std::mutex> guard(window->lock);
            EXPECT_EQ(window->readBack, "\xc3\xa9");
            // Typing reached no handler.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 'read'), 1);
        }
    });
}

TEST_F(Window, ModifierPressesAndReleasesPostOneMessageEach)
{
    with_window([&] {
        gui_call([&] {
            QWidget* target = window->field->Widget();
            target->setFocus();
            for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                for (int key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta,
                                Qt::Key_CapsLock}) {
                    QKeyEvent event(type, key, Qt::NoModifier);
                    QApplication::sendEvent(
                        BWindow::Private(window).Shared()->host->focusWidget()
                            ? BWindow::Private(window).Shared()->host->focusWidget()
                            : target,
                        &event);
                }
            }
            // Neither letters nor repeats of a held key count.
            QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
            QApplication::sendEvent(target, &letter);
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), true);
            QApplication::sendEvent(target, &repeat);
        });
        BLooper::Private(window).WaitUntilIdle();
        {
            std::lock_guard<std::mutex> guard(window->lock);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), B_MODIFIERS_CHANGED), 10);
            EXPECT_EQ(seen.size(), 10u);
        }
    });
}

// A Shift let go where the window does not see it (another program's grab),
// then a click that comes within the double-click interval of the one
// before: Qt hands the button a double click, not a press. The missed
// release reaches the window before the button's message all the same, so
// the click is not taken as one with Shift held (an ALL batch).
TEST_F(Window, AMissedReleaseIsCaughtUpOnBeforeADoubleClicksPress)
{
    with_window([&] {
        gui_call([&] {
            QWidget* field = window->field->Widget();
            field->setFocus();
            QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
            QApplication::sendEvent(field, &shift);
            QWidget* button = window->button->Widget();
            QPointF at(button->width() / 2.0, button->height() / 2.0);
            QPointF global = button->mapToGlobal(at);
            QMouseEvent twice(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button, &twice);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(button, &release);
        });
        BLooper::Private(window).WaitUntilIdle();
        std::lock_guard<std::mutex> guard(window->lock);
        EXPECT_EQ(seen, (std::vector<uint32>{B_MODIFIERS_CHANGED, B_MODIFIERS_CHANGED, 'pres'}));
    });
}

TEST_F(Window, ReturnEnterAndSpacePressAFocusedButton)
{
    with_window([&] {
        gui_call([&] {
            QWidget* button = window->button->Widget();
            button->setFocus();
            for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::sendEvent(button, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                QApplication::sendEvent(button, &release);
            }
        });
        BLooper::Private(window).WaitUntilIdle();
        std::lock_guard<std::mutex> guard(window->lock);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 'pres'), 3);
    });
}

// A key held down comes as its press, then the X server's repeats, each a
// release and a press of one timestamp, then its release. Qt marks some
// repeats, and not others (those it read before their press was queued);
// either way the held key presses the button once. A new press after the
// release presses it again.
TEST_F(Window, AHeldKeyPressesAFocusedButtonOnce)
{
    with_window([&] {
        gui_call([&] {
            QWidget* button = window->button->Widget();
            button->setFocus();
            auto send = [&](QEvent::Type type, int key, ulong time, bool marked) {
                QKeyEvent event(type, key, Qt::NoModifier, QString(), marked);
                event.setTimestamp(time);
                QApplication::sendEvent(button, &event);
            };
            ulong t = 5000;
            for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
                send(QEvent::KeyPress, key, t, false);
                for (bool marked : {true, false, false, true}) {
                    t += 40;
                    send(QEvent::KeyRelease, key, t, marked);
                    send(QEvent::KeyPress, key, t, marked);
                }
                send(QEvent::KeyRelease, key, t + 1, false);
                // Let go and pressed again: a second press.
                send(QEvent::KeyPress, key, t + 200, false);
                send(QEvent::KeyRelease, key, t + 210, false);
                t += 1000;
            }
        });
        BLooper::Private(window).WaitUntilIdle();
        std::lock_guard<std::mutex> guard(window->lock);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 'pres'), 6);
    });
}

TEST_F(Window, DroppedFilesArriveAsRefsInDropOrder)
{
    with_window([&] {
        gui_call([&] {
            BWindow::Private(window).Shared()->host->DropFiles(
                {"/tmp/b file.mp3", "/tmp/a.mp3", "/tmp/b file.mp3"});
        });
        BLooper::Private(window).WaitUntilIdle();
        {
            std::lock_guard<std::mutex> guard(window->lock);
            EXPECT_EQ(seen, (std::vector<uint32>{B_SIMPLE_DATA}));
            EXPECT_EQ(window->dropped, (std::vector<std::string>{"/tmp/b file.mp3", "/tmp/a.mp3",
                                                                 "/tmp/b file.mp3"}));
        }
    });
}

TEST_F(Window, FrameIsTheContentAreaSizedFromTheTreeAndMovable)
{
    with_window(
        [&] {
            BRect frame = window->Frame();
            EXPECT_EQ(frame.LeftTop(), BPoint(100, 100));
            EXPECT_GT(frame.Width(), 10);
            EXPECT_GT(frame.Height(), 10);
            window->MoveTo(BPoint(240, 130));
            window->Show();
            EXPECT_EQ(window->Frame().LeftTop(), BPoint(240, 130));
            EXPECT_EQ(window->Frame().Width(), frame.Width());
        },
        false);
}

TEST(Beep, CountsEveryBeep)
{
    int32 before = beep_count();
    beep();
    beep();
    EXPECT_EQ(beep_count(), before + 2);
}

TEST(FindView, FindsAViewByItsNameOrAccessibleNameWhereverItIs)
{
    BView root("root");
    auto* group = new BView("group");
    root.AddChild(group);
    auto* position = new BStringView("1 / 3");
    position->SetName("Position");
    group->AddChild(position);
    auto* field = new BTextControl("", "");
    field->SetAccessibleName("Tags Artist");
    group->AddChild(field);
    EXPECT_EQ(root.FindView("Position"), position);
    EXPECT_EQ(root.FindView("Tags Artist"), field);
    EXPECT_EQ(root.FindView("root"), &root);
    EXPECT_EQ(root.FindView("Tags Title"), nullptr);
    EXPECT_EQ(root.FindView(nullptr), nullptr);

    // A label added in front changes no answer.
    group->AddChild(new BStringView("Position?"), position);
    root.AddChild(new BStringView("A label"), group);
    EXPECT_EQ(root.FindView("Position"), position);
    EXPECT_EQ(root.FindView("Tags Artist"), field);
}
