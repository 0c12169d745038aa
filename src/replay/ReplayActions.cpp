// Performing a replay's actions on the real widgets. Each runs from the
// replay's thread: widgets are touched on the GUI thread, only while their
// window's host exists, and views only through their shared state.
#include "ReplayInternal.h"

#include <Application.h>
#include <Entry.h>
#include <LooperPort.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// GUI thread only. A message box that exists but is hidden does not count, and with several on
// screen the first in Qt's list is taken.
QMessageBox* visible_alert()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            if (box->isVisible())
                return box;
        }
    }
    return nullptr;
}

// Asks from the replay's thread. The answer is a local that the GUI thread fills in, so this
// relies on gui_call returning only after its work has run.
bool alert_showing()
{
    bool showing = false;
    gui_call([&] { showing = visible_alert() != nullptr; });
    return showing;
}

// Dismisses an open alert as its escape button would; false when none was
// open. The window's thread, waiting in the alert, then goes on.
bool dismiss_alert()
{
    bool dismissed = false;
    gui_call([&] {
        if (QMessageBox* box = visible_alert()) {
            box->reject();
            dismissed = true;
        }
    });
    return dismissed;
}

// Writes the message and returns false, so that a performer can end with "return fail(...)".
bool fail(const ReplayAction& action, const std::string& why)
{
    fprintf(stderr, "tracker-run: script line %d (%s): %s\n", action.line, action.verb.c_str(),
            why.c_str());
    return false;
}

// The words must have passed read_field_text. An unknown panel or field would give the index -1
// here, and nothing checks for it.
std::shared_ptr<view_state> field_in(const WindowMap& map, const ReplayAction& action)
{
    return map.fields[panel_of(action.words[0])][static_cast<size_t>(field_of(action.words[1]))];
}

} // namespace

// An open alert comes first: its buttons are compared by the text they show, and the window's own
// buttons are not tried even if the alert has no match. Otherwise button_of turns the label into a
// button. No match in either place fails the action.
bool do_click(const ReplayAction& action, WindowMap& map, bool*)
{
    const std::string& label = action.words[0];
    bool clicked = false;
    gui_call([&] {
        if (QMessageBox* box = visible_alert()) {
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == QString::fromStdString(label)) {
                    b->click();
                    clicked = true;
                    // The click may take the box down, so the search ends at the first match. This
                    // leaves only the lambda, with `clicked` already set.
                    return;
                }
            }
            return; // while an alert is open, nothing else takes clicks
        }
        if (QAbstractButton* button = button_of(map, label)) {
            button->click();
            clicked = true;
        }
    });
    if (!clicked)
        return fail(action, "no button \"" + label + "\" to click");
    return true;
}

// Hands over the whole text in one call, where do_keys sends it key by key. If the window's host
// has gone, nothing is typed and the action still succeeds.
bool do_type(const ReplayAction& action, WindowMap& map, bool*)
{
    std::shared_ptr<view_state> field = field_in(map, action);
    gui_call([&] {
        if (window_host(map.shared))
            type_text(field, action.text);
    });
    return true;
}

bool do_keys(const ReplayAction& action, WindowMap& map, bool*)
{
    std::shared_ptr<view_state> field = field_in(map, action);
    std::vector<std::pair<int, QString>> keys;
    // The result needs no check, because read_field_text has already refused text that cannot be
    // decoded.
    decode_keys(action.text, &keys);
    bool sent = false;
    gui_call([&] {
        // The widget is guarded: it may have gone with a closing window.
        auto* edit =
            window_host(map.shared) ? qobject_cast<QLineEdit*>(view_widget(field)) : nullptr;
        if (!edit)
            return;
        edit->setFocus(Qt::OtherFocusReason);
        for (const auto& [key, text] : keys) {
            // For "a" this is Qt::Key_A with the text "a", and for "{Left}" it is Qt::Key_Left
            // with no text. No modifier is ever set, so "A" differs from "a" only in its text.
            // sendEvent handles each event before it returns, which keeps the keys in script
            // order.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QApplication::sendEvent(edit, &release);
        }
        sent = true;
    });
    if (!sent)
        return fail(action, "the field has no widget");
    return true;
}

// read_tab let through only left or right and 0 or 1, so anything other than "left" means right,
// and anything other than "0" means 1.
bool do_tab(const ReplayAction& action, WindowMap& map, bool*)
{
    int side = action.words[0] == "left" ? 0 : 1;
    int index = action.words[1] == "0" ? 0 : 1;
    bool done = false;
    gui_call([&] {
        // The guarded pointer turns null once the widget is deleted, which is how a closed window
        // shows up here.
        if (QTabWidget* tabs = map.tabWidgets[side].data()) {
            tabs->setCurrentIndex(index);
            done = true;
        }
    });
    if (!done)
        return fail(action, "no tab group");
    return true;
}

bool do_modifier(const ReplayAction&, WindowMap& map, bool*)
{
    gui_call([&] {
        QWidget* host = window_host(map.shared);
        if (!host)
            return;
        // The press goes to the widget that has the focus inside the window, as a real key would,
        // or to the window itself when none has it.
        QWidget* target = host->focusWidget() ? host->focusWidget() : host;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(target, &press);
    });
    return true;
}

// Every path is resolved before any event is sent, so one bad path fails the action with nothing
// dropped.
bool do_drop(const ReplayAction& action, WindowMap& map, bool*)
{
    QStringList paths;
    for (const std::string& word : action.words) {
        entry_ref ref;
        if (get_ref_for_path(word.c_str(), &ref) != B_OK)
            return fail(action, "bad path " + word);
        paths << QString::fromLocal8Bit(ref.path());
    }
    gui_call([&] {
        QWidget* host = window_host(map.shared);
        if (!host)
            return;
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        // The drop lands in the middle of the window: a host 400 by 300 gets it at (200, 150).
        QPointF at(host->width() / 2.0, host->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The drag enters before it drops, in the order Qt delivers a real one. Both events point
        // to `data` on this stack, which works because sendEvent returns only after the event is
        // handled.
        QApplication::sendEvent(host, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &drop);
    });
    return true;
}

// Needs no gui_call, as show_json reads only the shared state.
bool do_show(const ReplayAction&, WindowMap& map, bool*)
{
    fprintf(stderr, "%s\n", show_json(map).c_str());
    fflush(stderr);
    return true;
}

bool do_move(const ReplayAction& action, WindowMap& map, bool*)
{
    int x, y;
    // read_point has already converted both words, so neither call can fail and x and y are set.
    to_int(action.words[0], &x);
    to_int(action.words[1], &y);
    gui_call([&] {
        if (QWidget* host = window_host(map.shared))
            host->setGeometry(QRect(x, y, host->width(), host->height()));
    });
    // A window manager moves the window in its own time, which on a busy
    // machine may be seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The float comparison is exact, since to_int limits both numbers to a million either way and
    // a float holds such whole numbers without rounding. If the window never reaches the point,
    // the wait runs out and the action still succeeds.
    while (std::chrono::steady_clock::now() < deadline) {
        BRect frame = window_frame(map.shared);
        if (frame.left == static_cast<float>(x) && frame.top == static_cast<float>(y))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool do_close(const ReplayAction& action, WindowMap& map, bool* closed)
{
    // A window waiting in an alert would never get to the close box.
    bool alertOpen = dismiss_alert();
    gui_call([&] {
        if (QWidget* host = window_host(map.shared))
            host->close();
    });
    // The count is read before window_exists looks. A window that goes between the look and the
    // wait has then already moved the count on from the value passed to the wait.
    for (uint64 changes = be_app->WindowsChanges(); window_exists(map.window);
         changes = be_app->WindowsChanges())
        be_app->WaitForWindowsChange(changes, 100000);
    *closed = true;
    if (alertOpen && action.line == 0) {
        fprintf(stderr, "tracker-run: the script ended while an alert was still open; "
                        "it was dismissed and the window closed\n");
        return false;
    }
    if (alertOpen)
        return fail(action, "an alert was still open; it was dismissed and the window closed");
    return true;
}

// The verb must be one that parse_script accepted, because the result of find_verb is used without
// a null check.
bool perform(const ReplayAction& action, WindowMap& map, bool* closed)
{
    // Any action after the window has gone fails here, a second close included.
    if (*closed || !window_exists(map.window))
        return fail(action, "the window is closed");
    const replay_verb* verb = find_verb(action.verb);
    if (!verb->perform(action, map, closed))
        return false;
    if (verb->settles)
        settle_window(map);
    return true;
}

void settle_window(const WindowMap& map)
{
    while (true) {
        // Each wait is bounded so that the loop can look around. A window thread held in an alert
        // does not become idle until the alert is answered, and one that has closed has nothing
        // left to wait for.
        if (map.port->WaitUntilIdle(20000))
            break;
        if (!window_exists(map.window) || alert_showing())
            break;
    }
    // Let the GUI thread catch up with what the handlers showed.
    gui_call([] {});
}
