/*
 * Drives an open editor window from a text script and reports what it shows. parse_script checks
 * each line and makes a ReplayAction of it, so perform can index the words and ignore conversion
 * results. run_replay waits for a shown window, maps its views and performs the actions in order,
 * letting the window settle so the next action sees the effects. Views are walked on the window's
 * thread through on_window_thread, and widgets are touched on the GUI thread through gui_call.
 * Both hand results back in captured locals, so the caller must wait for the work to end. The
 * first failing action stops the script.
 */
#include "Replay.h"

#include "Constants.h"

#include <Application.h>
#include <Beep.h>
#include <Control.h>
#include <Entry.h>
#include <GuiPrivate.h>
#include <OS.h>
#include <Window.h>
#include <WindowPrivate.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTabWidget>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// The order in which show_json writes the panels. The names must match those in field_of, and
// parse_script accepts the same four.
const char* const kPanels[] = {"Tags", "Attributes", "LeftForm", "RightForm"};

// Gives the field's position on screen, not its index in kFields: kScreenOrder maps the one to the
// other. WindowMap's rows are numbered the same way, so the window's text controls must come in
// screen order too. An unknown name gives -1.
int row_of(const std::string& field)
{
    for (int i = 0; i < kFieldCount; i++) {
        if (field == kFields[kScreenOrder[i]].name)
            return i;
    }
    return -1;
}

// Takes either case, so 'b' and 'B' both give 11. `*value` is left alone when the character is no
// hex digit.
bool hex_digit(char c, int* value)
{
    if (c >= '0' && c <= '9')
        *value = c - '0';
    else if (c >= 'a' && c <= 'f')
        *value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        *value = c - 'A' + 10;
    else
        return false;
    return true;
}

// "\xHH" is any byte; everything else stands for itself.
bool decode_text(const std::string& text, std::string* bytes)
{
    bytes->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
            int hi, lo;
            // Both digits must lie inside the text: "\x4" has size 3, and 0 + 3 reaches it, so it
            // is refused. A backslash not followed by 'x' never gets here and is kept as it is.
            if (i + 3 >= text.size() + 0 || !hex_digit(text[i + 2], &hi) ||
                !hex_digit(text[i + 3], &lo))
                return false;
            // "\x41" gives 4 * 16 + 1 = 65, the byte 'A'. The skip of 3 and the loop's own step
            // together pass all four characters.
            bytes->push_back(static_cast<char>(hi * 16 + lo));
            i += 3;
        } else {
            bytes->push_back(text[i]);
        }
    }
    return true;
}

struct named_key {
    const char* name;
    Qt::Key key;
};

// Matched by exact spelling, case included. A brace that starts none of these names is typed as an
// ordinary character.
const named_key kNamedKeys[] = {
    {"{Left}", Qt::Key_Left}, {"{Right}", Qt::Key_Right},         {"{Home}", Qt::Key_Home},
    {"{End}", Qt::Key_End},   {"{BackSpace}", Qt::Key_Backspace}, {"{Delete}", Qt::Key_Delete},
};

// One key press per character of `text` (UTF-8), or per named key such as
// "{BackSpace}". Each key is the character's code and its text; false on
// text that is not UTF-8.
bool decode_keys(const std::string& text, std::vector<std::pair<int, QString>>* keys)
{
    keys->clear();
    QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // fromUtf8 puts a replacement character where bytes are malformed, so converting back gives
    // other bytes than came in. That difference is how bad input is noticed.
    if (all.toUtf8() != QByteArray(text.data(), static_cast<qsizetype>(text.size())))
        return false;
    qsizetype i = 0;
    while (i < all.size()) {
        bool named = false;
        for (const named_key& k : kNamedKeys) {
            QLatin1StringView name(k.name);
            if (all.mid(i, name.size()) == name) {
                // A named key carries no text, so the line edit acts on the key code alone.
                keys->push_back({k.key, QString()});
                i += name.size();
                named = true;
                break;
            }
        }
        if (named)
            continue;
        // A character beyond the 16-bit range takes two QChars, and both must go into one key
        // press. Split, each half would be sent as a broken character.
        qsizetype n = all[i].isHighSurrogate() && i + 1 < all.size() ? 2 : 1;
        QString character = all.mid(i, n);
        char32_t code = character.toUcs4().value(0);
        // Qt names letter keys by their capitals, so "a" is sent as key 0x41 with the text "a".
        // Characters outside ASCII go as Key_unknown and are carried by their text.
        int key = code < 0x80 ? static_cast<int>(QChar(code).toUpper().unicode()) : Qt::Key_unknown;
        keys->push_back({key, character});
        i += n;
    }
    return true;
}

// Accepts a whole decimal number from -1000000 to 1000000 and leaves `*value` alone otherwise.
// "12x" fails because strtol stops before the end. A number too big for long is clamped by strtol
// to its limit, which the range check then refuses.
bool to_int(const std::string& word, int* value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    long v = strtol(word.c_str(), &end, 10);
    if (*end != '\0' || v < -1000000 || v > 1000000)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// What the replay knows of the editor window, found once by walking its
// views, which never change shape. The window's thread deletes the views when
// the window closes, so the replay keeps only what outlives them: the views'
// shared state, and the widgets through guarded pointers (GUI thread only).
struct WindowMap {
    // Compared, never used: it may have gone.
    BWindow* window = nullptr;
    // Held by shared ownership, so waiting on the port stays valid after the window is deleted.
    std::shared_ptr<looper_port> port;
    // Its `host` is null once the widget has gone, so GUI-thread code checks it before each use.
    std::shared_ptr<window_shared> shared;
    // Indexed by side, 0 for left and 1 for right, in the order walk meets the tab groups.
    std::shared_ptr<view_state> tabs[2];
    QPointer<QTabWidget> tabWidgets[2];
    // [side][tab][row]
    std::vector<std::shared_ptr<view_state>> fields[2][2];
    // Every string view in the order walked; show_json takes the first three as pos, path and
    // name.
    std::vector<std::shared_ptr<view_state>> strings;
    struct Button {
        std::string label;
        QPointer<QAbstractButton> widget;
    };
    // Kept in walking order, because button_of tells buttons with the same label apart by counting
    // them.
    std::vector<Button> buttons;
};

// Runs `work` on the window's thread, between its messages, where the window
// and its views are alive. False when the window went first.
bool on_window_thread(const WindowMap& map, std::function<void()> work)
{
    // Shared with the task, so the flag outlives whichever of the two ends first. It stays false
    // if the task is dropped without being run.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    looper_item item;
    item.task = [work = std::move(work), ran] {
        work();
        ran->store(true);
    };
    if (!map.port->Push(std::move(item)))
        return false;
    // Waits with no limit, which is what lets `work` capture the caller's locals by reference.
    map.port->WaitUntilIdle(-1);
    return ran->load();
}

// Depth first, a view before its children, so a control's index in `into` is its row on the page.
// field_of relies on that order matching row_of.
void collect_fields(BView* view, std::vector<std::shared_ptr<view_state>>* into)
{
    if (dynamic_cast<BTextControl*>(view))
        into->push_back(view->State());
    for (int32 i = 0; i < view->CountChildren(); i++)
        collect_fields(view->ChildAt(i), into);
}

// On the window's thread. Widgets are only noted here, and taken on the GUI
// thread while the window's host (and so every widget in it) still exists.
void walk(BView* view, WindowMap* map, int* tabGroups, std::vector<QWidget*>* tabWidgets,
          std::vector<QWidget*>* buttonWidgets)
{
    // The first two tab groups met become left and right. A later one is not recorded, though its
    // children are still walked for strings and buttons.
    if (dynamic_cast<QTabWidget*>(view->Widget()) && *tabGroups < 2) {
        int side = (*tabGroups)++;
        map->tabs[side] = view->State();
        tabWidgets->push_back(view->Widget());
        // The first two children are the pages of tab 0 and tab 1, each with its own list of
        // fields.
        for (int32 i = 0; i < view->CountChildren() && i < 2; i++)
            collect_fields(view->ChildAt(i), &map->fields[side][i]);
    }
    if (dynamic_cast<BStringView*>(view))
        map->strings.push_back(view->State());
    if (auto* button = dynamic_cast<BButton*>(view)) {
        // Pushed together with the widget below, so index i means the same button in both lists.
        // map_window pairs them up by it.
        map->buttons.push_back({button->Label(), nullptr});
        buttonWidgets->push_back(button->Widget());
    }
    for (int32 i = 0; i < view->CountChildren(); i++)
        walk(view->ChildAt(i), map, tabGroups, tabWidgets, buttonWidgets);
}

// Works in two steps, since views belong to the window's thread and guarded pointers to the GUI
// thread. False means the window closed before it could be walked.
bool map_window(WindowMap* map)
{
    std::vector<QWidget*> tabWidgets, buttonWidgets;
    BWindow* window = map->window;
    bool mapped = on_window_thread(*map, [&] {
        int tabGroups = 0;
        for (int32 i = 0; i < window->CountChildren(); i++)
            walk(window->ChildAt(i), map, &tabGroups, &tabWidgets, &buttonWidgets);
    });
    if (!mapped)
        return false;
    gui_call([&] {
        // Without a host the noted raw pointers may dangle, so they are not touched. The guarded
        // pointers then stay null and later actions find no widget.
        if (!map->shared->host)
            return;
        for (size_t i = 0; i < tabWidgets.size(); i++)
            map->tabWidgets[i] = qobject_cast<QTabWidget*>(tabWidgets[i]);
        for (size_t i = 0; i < buttonWidgets.size(); i++)
            map->buttons[i].widget = qobject_cast<QAbstractButton*>(buttonWidgets[i]);
    });
    return true;
}

// Panel names choose a side and a tab: "LeftForm" is side 0, tab 1, and "Attributes" is side 1,
// tab 0. Null comes back for an unknown panel or field, or a row the window does not have.
std::shared_ptr<view_state> field_of(const WindowMap& map, const std::string& panel,
                                     const std::string& field)
{
    int side, tab;
    if (panel == "Tags")
        side = 0, tab = 0;
    else if (panel == "LeftForm")
        side = 0, tab = 1;
    else if (panel == "Attributes")
        side = 1, tab = 0;
    else if (panel == "RightForm")
        side = 1, tab = 1;
    else
        return nullptr;
    int row = row_of(field);
    const auto& rows = map.fields[side][tab];
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return nullptr;
    return rows[static_cast<size_t>(row)];
}

// A button by its visible label; the copy buttons as ">Artist" .. ">all".
// GUI thread.
QAbstractButton* button_of(const WindowMap& map, const std::string& name)
{
    std::string label = name;
    int nth = 0;
    // A lone ">" or "<" is taken as a plain label, which gives the first button bearing it. With a
    // field name after it, the name picks which of the equally labelled buttons is meant.
    if (!name.empty() && (name[0] == '>' || name[0] == '<') && name.size() > 1) {
        label = name.substr(0, 1);
        std::string row = name.substr(1);
        // The rows count from 0 in screen order, and "all" is the button after the first five with
        // that label.
        nth = row == "all" ? 5 : row_of(row);
        if (nth < 0)
            return nullptr;
    }
    for (const WindowMap::Button& button : map.buttons) {
        // The count goes down only on a matching label, since && skips the right side otherwise.
        // For ">all", nth starts at 5, so five ">" buttons are passed and the sixth is returned.
        if (label == button.label && nth-- == 0)
            return button.widget.data();
    }
    return nullptr;
}

// GUI thread only, as it looks through the application's top-level widgets. Hidden message boxes
// do not count.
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

// Compares addresses and never follows `window`, which may already be deleted.
bool window_exists(BWindow* window)
{
    for (int32 i = 0; i < be_app->CountWindows(); i++) {
        if (be_app->WindowAt(i) == window)
            return true;
    }
    return false;
}

// Waits until the window has handled everything the last action caused, or
// until an alert it opened is on screen.
void settle(const WindowMap& map)
{
    while (true) {
        // A thread blocked in an alert does not become idle, so each wait is limited. After one
        // runs out, the loop looks for the other two reasons to stop, and otherwise waits again.
        if (map.port->WaitUntilIdle(20000))
            break;
        if (!window_exists(map.window) || alert_showing())
            break;
    }
    // Let the GUI thread catch up with what the handlers showed.
    gui_call([] {});
}

// "%g" drops trailing zeros, so 100 is written "100" and 12.5 "12.5", with at most six significant
// digits.
std::string number(float value)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

// Reads only state that outlives the window and its views.
std::string show_json(const WindowMap& map)
{
    std::string json = "{";
    BRect frame = map.shared->Frame();
    json += "\"frame\": [" + number(frame.left) + ", " + number(frame.top) + ", " +
            number(frame.right) + ", " + number(frame.bottom) + "]";
    // A side whose tab group was not found is written as -1, so the array always has two entries.
    int left = map.tabs[0] ? map.tabs[0]->Index() : -1;
    int right = map.tabs[1] ? map.tabs[1]->Index() : -1;
    json += ", \"tabs\": [" + std::to_string(left) + ", " + std::to_string(right) + "]";
    const char* names[] = {"pos", "path", "name"};
    for (size_t i = 0; i < 3; i++) {
        std::string text = i < map.strings.size() ? map.strings[i]->Text() : "";
        json += std::string(", \"") + names[i] + "\": " + json_string(text);
    }
    for (const char* panel : kPanels) {
        json += std::string(", \"") + panel + "\": {";
        // Fields come out in kFields order, not screen order. One the window lacks reads as an
        // empty string, so the keys are the same for every window.
        for (int f = 0; f < kFieldCount; f++) {
            std::shared_ptr<view_state> field = field_of(map, panel, kFields[f].name);
            json += std::string(f ? ", " : "") + "\"" + kFields[f].name +
                    "\": " + json_string(field ? field->Text() : "");
        }
        json += "}";
    }
    json += ", \"beeps\": " + std::to_string(beep_count()) + "}";
    return json;
}

// Returns false so that perform can report and leave in one statement.
bool fail(const ReplayAction& action, const std::string& why)
{
    fprintf(stderr, "tracker-run: script line %d (%s): %s\n", action.line, action.verb.c_str(),
            why.c_str());
    return false;
}

// Carries out one action and sets `*closed` once the window is gone. `action.words` must have the
// shape parse_script gives for the verb, as the entries are used without a check. Actions that may
// set the window working end in settle, while show and close return by themselves.
bool perform(const ReplayAction& action, WindowMap& map, bool* closed)
{
    BWindow* window = map.window;
    if (*closed || !window_exists(window))
        return fail(action, "the window is closed");
    const std::string& verb = action.verb;
    if (verb == "click") {
        const std::string& label = action.words[0];
        bool clicked = false;
        gui_call([&] {
            // An open alert is looked at first and takes the click alone, as it would for a user.
            // A label not found in it fails the action, even if the window behind has such a
            // button.
            if (QMessageBox* box = visible_alert()) {
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == QString::fromStdString(label)) {
                        b->click();
                        clicked = true;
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
    } else if (verb == "type") {
        std::shared_ptr<view_state> field = field_of(map, action.words[0], action.words[1]);
        if (!field)
            return fail(action, "no field " + action.words[0] + " " + action.words[1]);
        // Sets the field's text through type_text, with the bytes parse_script has decoded. The
        // "keys" verb sends single key events to the line edit instead.
        gui_call([&] {
            if (map.shared->host)
                type_text(field, action.text);
        });
    } else if (verb == "keys") {
        std::shared_ptr<view_state> field = field_of(map, action.words[0], action.words[1]);
        if (!field)
            return fail(action, "no field " + action.words[0] + " " + action.words[1]);
        std::vector<std::pair<int, QString>> keys;
        // The result can be ignored, since parse_script refuses text that does not decode.
        decode_keys(action.text, &keys);
        bool sent = false;
        gui_call([&] {
            // The widget is guarded: it may have gone with a closing window.
            auto* edit =
                map.shared->host ? qobject_cast<QLineEdit*>(field->widget.data()) : nullptr;
            if (!edit)
                return;
            // Focus comes first so that the edit handles the keys as the field being edited.
            edit->setFocus(Qt::OtherFocusReason);
            for (const auto& [key, text] : keys) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
                // sendEvent delivers at once, so the event can live on the stack and each key is
                // handled before the next is made.
                QApplication::sendEvent(edit, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
                QApplication::sendEvent(edit, &release);
            }
            sent = true;
        });
        if (!sent)
            return fail(action, "the field has no widget");
    } else if (verb == "tab") {
        int side = action.words[0] == "left" ? 0 : 1;
        int index = action.words[1] == "0" ? 0 : 1;
        bool done = false;
        gui_call([&] {
            if (QTabWidget* tabs = map.tabWidgets[side].data()) {
                tabs->setCurrentIndex(index);
                done = true;
            }
        });
        if (!done)
            return fail(action, "no tab group");
    } else if (verb == "modifier") {
        gui_call([&] {
            QWidget* host = map.shared->host;
            if (!host)
                return;
            // A Shift press goes to the widget with the focus, or to the host when none has it. No
            // release follows.
            QWidget* target = host->focusWidget() ? host->focusWidget() : host;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
            QApplication::sendEvent(target, &press);
        });
    } else if (verb == "drop") {
        QStringList paths;
        for (const std::string& word : action.words) {
            entry_ref ref;
            // All paths are resolved before anything is sent, so one bad path fails the action
            // with nothing dropped.
            if (get_ref_for_path(word.c_str(), &ref) != B_OK)
                return fail(action, "bad path " + word);
            paths << QString::fromLocal8Bit(ref.path());
        }
        gui_call([&] {
            HostWidget* host = map.shared->host;
            if (!host)
                return;
            QMimeData data;
            QList<QUrl> urls;
            for (const QString& path : paths)
                urls << QUrl::fromLocalFile(path);
            data.setUrls(urls);
            QPointF at(host->width() / 2.0, host->height() / 2.0);
            // The enter event goes first, as a drag reaches a widget before its drop does. Both
            // are aimed at the middle of the host: 400 by 300 gives (200, 150).
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(host, &enter);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(host, &drop);
        });
    } else if (verb == "show") {
        fprintf(stderr, "%s\n", show_json(map).c_str());
        fflush(stderr);
        return true;
    } else if (verb == "move") {
        int x, y;
        // parse_script has already converted both words, so x and y are set here.
        to_int(action.words[0], &x);
        to_int(action.words[1], &y);
        gui_call([&] {
            if (HostWidget* host = map.shared->host)
                host->setGeometry(QRect(x, y, host->width(), host->height()));
        });
        // A window manager moves the window in its own time, which on a busy
        // machine may be seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Leaves as soon as the shared frame has the new corner. If the deadline passes first, the
        // action still counts as done, and a later show tells where the window is.
        while (std::chrono::steady_clock::now() < deadline) {
            BRect frame = map.shared->Frame();
            if (frame.left == x && frame.top == y)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else if (verb == "close") {
        // A window waiting in an alert would never get to the close box.
        bool alertOpen = dismiss_alert();
        gui_call([&] {
            if (HostWidget* host = map.shared->host)
                host->close();
        });
        // Waits without a limit for the window to leave the application's list; only then is
        // `*closed` set.
        while (window_exists(window))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    settle(map);
    return true;
}

} // namespace

// Writes bytes as a quoted JSON string. Valid UTF-8 passes unchanged, and a byte that belongs to
// no valid sequence still leaves a trace, so broken text can be told from good.
std::string json_string(const std::string& bytes)
{
    std::string out = "\"";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    char buffer[16];
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            i++;
            continue;
        }
        size_t length = utf8_sequence_length(p + i, n - i);
        if (length > 1) {
            out.append(bytes, i, length);
            i += length;
        } else {
            snprintf(buffer, sizeof buffer, "\\udc%02x", c);
            out += buffer;
            // Only one byte is passed, so a good sequence right after the bad byte is still
            // recognised.
            i++;
        }
    }
    return out + "\"";
}

// Splits at blanks with shell-like quoting, but expands nothing. Quoted and bare pieces that touch
// form one word: 'a b'"c"d gives "a bcd". False means an unclosed quote or a final backslash, and
// `words` may then hold the words before it.
bool split_words(const std::string& text, std::vector<std::string>* words)
{
    words->clear();
    std::string word;
    // Tells an empty quoted word from no word at all: '' sets it and yields an empty string, while
    // a run of blanks yields nothing.
    bool inWord = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            size_t end = text.find('\'', i + 1);
            if (end == std::string::npos)
                return false;
            word.append(text, i + 1, end - i - 1);
            i = end;
            inWord = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; j++) {
                // Inside double quotes a backslash escapes only these four characters. Before any
                // other it stays, so "a\b" keeps its backslash.
                if (text[j] == '\\' && j + 1 < text.size() &&
                    strchr("\"\\$`", text[j + 1]) != nullptr)
                    j++;
                word.push_back(text[j]);
            }
            if (j >= text.size())
                return false;
            i = j;
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 >= text.size())
                return false;
            word.push_back(text[++i]);
            inWord = true;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord)
        words->push_back(word);
    return true;
}

// Checks the whole script before anything is performed, so a mistake on the last line stops it
// with the window untouched. On failure `error` names the line, and `actions` may hold those read
// before it.
bool parse_script(const std::string& script, std::vector<ReplayAction>* actions, std::string* error)
{
    actions->clear();
    size_t start = 0;
    int lineNumber = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines and comments are skipped, so numbers match the script as an
        // editor shows it. They start at 1, which leaves 0 free for the closing action of
        // run_replay.
        lineNumber++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line = line.substr(first);
        ReplayAction action;
        action.line = lineNumber;
        size_t space = line.find(' ');
        action.verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        auto bad = [&](const std::string& why) {
            *error = "script line " + std::to_string(lineNumber) + ": " + why + ": " + line;
            return false;
        };
        const std::string& v = action.verb;
        if (v == "click") {
            if (rest.empty())
                return bad("click needs a label");
            // The label is the whole rest of the line, spaces included, and needs no quotes.
            action.words = {rest};
        } else if (v == "type" || v == "keys") {
            size_t a = rest.find(' ');
            // With no first space there is no second one either, and `a` is passed on as npos. In
            // the substr calls below, a missing end takes everything up to the end of the line.
            size_t b = a == std::string::npos ? a : rest.find(' ', a + 1);
            std::string panel = rest.substr(0, a);
            std::string field = a == std::string::npos ? "" : rest.substr(a + 1, b - a - 1);
            // Exactly one space ends the field name, so further spaces belong to the text: two
            // spaces before "x" give " x". A line that ends after the field gives an empty text.
            std::string text = b == std::string::npos ? "" : rest.substr(b + 1);
            if (panel != "Tags" && panel != "Attributes" && panel != "LeftForm" &&
                panel != "RightForm")
                return bad("unknown panel");
            if (row_of(field) < 0)
                return bad("unknown field");
            std::vector<std::pair<int, QString>> keys;
            if (v == "keys") {
                // Decoded here only as a check; the action keeps the raw text, and perform decodes
                // it again.
                if (!decode_keys(text, &keys))
                    return bad("keys takes UTF-8 text");
                action.text = text;
            } else if (!decode_text(text, &action.text)) {
                return bad("bad \\x escape");
            }
            action.words = {panel, field};
        } else if (v == "tab") {
            if (!split_words(rest, &action.words) || action.words.size() != 2 ||
                (action.words[0] != "left" && action.words[0] != "right") ||
                (action.words[1] != "0" && action.words[1] != "1"))
                return bad("tab takes left|right and 0|1");
        } else if (v == "modifier" || v == "show" || v == "close") {
            if (!rest.empty() && rest.find_first_not_of(" \t") != std::string::npos)
                return bad(v + " takes no arguments");
        } else if (v == "drop") {
            if (!split_words(rest, &action.words))
                return bad("unbalanced quotes");
        } else if (v == "move") {
            int x, y;
            // The numbers are dropped once checked. The words stay in the action, and perform
            // converts them again.
            if (!split_words(rest, &action.words) || action.words.size() != 2 ||
                !to_int(action.words[0], &x) || !to_int(action.words[1], &y))
                return bad("move takes two whole numbers");
        } else {
            return bad("unknown action");
        }
        actions->push_back(std::move(action));
    }
    return true;
}

// Returns 0 when every action succeeded and 1 otherwise. It blocks the calling thread by sleeping
// and waiting, while the window and GUI threads do the work.
int run_replay(const std::vector<ReplayAction>& actions)
{
    WindowMap map;
    // Waits without a limit until the application's first window is shown. The port and shared
    // state are taken here, as everything after works through them.
    while (true) {
        BWindow* window = be_app->CountWindows() > 0 ? be_app->WindowAt(0) : nullptr;
        if (window && window->IsShown()) {
            map.window = window;
            map.port = window->Port();
            map.shared = window->Shared();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!map_window(&map)) {
        fprintf(stderr, "tracker-run: the window closed before the script began\n");
        return 1;
    }
    // Lets the window finish its opening work, so the first action does not meet a half-filled
    // editor.
    settle(map);

    bool closed = false;
    int status = 0;
    for (const ReplayAction& action : actions) {
        if (!perform(action, map, &closed)) {
            status = 1;
            break;
        }
    }
    // Runs after a failed action too, so the window does not stay open behind a stopped script. An
    // alert still open at this point turns the status to 1.
    if (!closed && window_exists(map.window)) {
        ReplayAction close; // line 0: the end of the script
        close.verb = "close";
        if (!perform(close, map, &closed))
            status = 1;
    }
    return status;
}
