#include "Replay.h"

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
#include <QTabWidget>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const char* const kRows[] = {"Artist", "Title", "Album", "Year", "Comment"};
// The order of the fields in what `show` prints.
const char* const kFieldOrder[] = {"Title", "Artist", "Album", "Year", "Comment"};
const char* const kPanels[] = {"Tags", "Attributes", "LeftForm", "RightForm"};

int row_of(const std::string& field)
{
    for (int i = 0; i < 5; i++) {
        if (field == kRows[i])
            return i;
    }
    return -1;
}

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
            if (i + 3 >= text.size() + 0 || !hex_digit(text[i + 2], &hi) ||
                !hex_digit(text[i + 3], &lo))
                return false;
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
    if (all.toUtf8() != QByteArray(text.data(), static_cast<qsizetype>(text.size())))
        return false;
    qsizetype i = 0;
    while (i < all.size()) {
        bool named = false;
        for (const named_key& k : kNamedKeys) {
            QLatin1StringView name(k.name);
            if (all.mid(i, name.size()) == name) {
                keys->push_back({k.key, QString()});
                i += name.size();
                named = true;
                break;
            }
        }
        if (named)
            continue;
        qsizetype n = all[i].isHighSurrogate() && i + 1 < all.size() ? 2 : 1;
        QString character = all.mid(i, n);
        char32_t code = character.toUcs4().value(0);
        int key = code < 0x80 ? static_cast<int>(QChar(code).toUpper().unicode()) : Qt::Key_unknown;
        keys->push_back({key, character});
        i += n;
    }
    return true;
}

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

// What the replay knows of the editor window: found once by walking its
// views, which never change shape.
struct WindowMap {
    BWindow* window = nullptr;
    // These outlive the window, so waiting on them is safe after it has gone.
    std::shared_ptr<looper_port> port;
    std::shared_ptr<window_shared> shared;
    BView* tabs[2] = {nullptr, nullptr};
    // [side][tab][row]
    std::vector<BTextControl*> fields[2][2];
    std::vector<BStringView*> strings;
    std::vector<BButton*> buttons;
};

void collect_fields(BView* view, std::vector<BTextControl*>* into)
{
    if (auto* control = dynamic_cast<BTextControl*>(view))
        into->push_back(control);
    for (int32 i = 0; i < view->CountChildren(); i++)
        collect_fields(view->ChildAt(i), into);
}

void walk(BView* view, WindowMap* map, int* tabGroups)
{
    if (qobject_cast<QTabWidget*>(view->Widget()) && *tabGroups < 2) {
        int side = (*tabGroups)++;
        map->tabs[side] = view;
        for (int32 i = 0; i < view->CountChildren() && i < 2; i++)
            collect_fields(view->ChildAt(i), &map->fields[side][i]);
    }
    if (auto* string = dynamic_cast<BStringView*>(view))
        map->strings.push_back(string);
    if (auto* button = dynamic_cast<BButton*>(view))
        map->buttons.push_back(button);
    for (int32 i = 0; i < view->CountChildren(); i++)
        walk(view->ChildAt(i), map, tabGroups);
}

BTextControl* field_of(const WindowMap& map, const std::string& panel, const std::string& field)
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
BButton* button_of(const WindowMap& map, const std::string& name)
{
    std::string label = name;
    int nth = 0;
    if (!name.empty() && (name[0] == '>' || name[0] == '<') && name.size() > 1) {
        label = name.substr(0, 1);
        std::string row = name.substr(1);
        nth = row == "all" ? 5 : row_of(row);
        if (nth < 0)
            return nullptr;
    }
    for (BButton* button : map.buttons) {
        if (label == button->Label() && nth-- == 0)
            return button;
    }
    return nullptr;
}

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
        if (map.port->WaitUntilIdle(20000))
            break;
        if (!window_exists(map.window) || alert_showing())
            break;
    }
    // Let the GUI thread catch up with what the handlers showed.
    gui_call([] {});
}

std::string number(float value)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

std::string show_json(const WindowMap& map)
{
    std::string json = "{";
    BRect frame = map.shared->Frame();
    json += "\"frame\": [" + number(frame.left) + ", " + number(frame.top) + ", " +
            number(frame.right) + ", " + number(frame.bottom) + "]";
    int left = map.tabs[0] ? map.tabs[0]->State()->Index() : -1;
    int right = map.tabs[1] ? map.tabs[1]->State()->Index() : -1;
    json += ", \"tabs\": [" + std::to_string(left) + ", " + std::to_string(right) + "]";
    const char* names[] = {"pos", "path", "name"};
    for (size_t i = 0; i < 3; i++) {
        std::string text = i < map.strings.size() ? map.strings[i]->TextCopy() : "";
        json += std::string(", \"") + names[i] + "\": " + json_string(text);
    }
    for (const char* panel : kPanels) {
        json += std::string(", \"") + panel + "\": {";
        for (int f = 0; f < 5; f++) {
            BTextControl* control = field_of(map, panel, kFieldOrder[f]);
            json += std::string(f ? ", " : "") + "\"" + kFieldOrder[f] +
                    "\": " + json_string(control ? control->TextCopy() : "");
        }
        json += "}";
    }
    json += ", \"beeps\": " + std::to_string(beep_count()) + "}";
    return json;
}

bool fail(const ReplayAction& action, const std::string& why)
{
    fprintf(stderr, "tracker-run: script line %d (%s): %s\n", action.line, action.verb.c_str(),
            why.c_str());
    return false;
}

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
            if (BButton* button = button_of(map, label)) {
                if (auto* b = qobject_cast<QAbstractButton*>(button->Widget())) {
                    b->click();
                    clicked = true;
                }
            }
        });
        if (!clicked)
            return fail(action, "no button \"" + label + "\" to click");
    } else if (verb == "type") {
        BTextControl* control = field_of(map, action.words[0], action.words[1]);
        if (!control)
            return fail(action, "no field " + action.words[0] + " " + action.words[1]);
        gui_call([&] { control->TypeText(action.text); });
    } else if (verb == "keys") {
        BTextControl* control = field_of(map, action.words[0], action.words[1]);
        if (!control)
            return fail(action, "no field " + action.words[0] + " " + action.words[1]);
        std::vector<std::pair<int, QString>> keys;
        decode_keys(action.text, &keys);
        bool sent = false;
        gui_call([&] {
            auto* edit = qobject_cast<QLineEdit*>(control->Widget());
            if (!edit)
                return;
            edit->setFocus(Qt::OtherFocusReason);
            for (const auto& [key, text] : keys) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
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
            if (map.tabs[side]) {
                if (auto* tabs = qobject_cast<QTabWidget*>(map.tabs[side]->Widget())) {
                    tabs->setCurrentIndex(index);
                    done = true;
                }
            }
        });
        if (!done)
            return fail(action, "no tab group");
    } else if (verb == "modifier") {
        gui_call([&] {
            QWidget* host = map.shared->host;
            if (!host)
                return;
            QWidget* target = host->focusWidget() ? host->focusWidget() : host;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
            QApplication::sendEvent(target, &press);
        });
    } else if (verb == "drop") {
        QStringList paths;
        for (const std::string& word : action.words) {
            entry_ref ref;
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
        to_int(action.words[0], &x);
        to_int(action.words[1], &y);
        gui_call([&] {
            if (HostWidget* host = map.shared->host)
                host->setGeometry(QRect(x, y, host->width(), host->height()));
        });
        // A window manager moves the window in its own time.
        for (int i = 0; i < 200; i++) {
            BRect frame = map.shared->Frame();
            if (frame.left == x && frame.top == y)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else if (verb == "close") {
        gui_call([&] {
            if (HostWidget* host = map.shared->host)
                host->close();
        });
        while (window_exists(window))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        *closed = true;
        return true;
    }
    settle(map);
    return true;
}

} // namespace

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
            i++;
        }
    }
    return out + "\"";
}

bool split_words(const std::string& text, std::vector<std::string>* words)
{
    words->clear();
    std::string word;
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
            action.words = {rest};
        } else if (v == "type" || v == "keys") {
            size_t a = rest.find(' ');
            size_t b = a == std::string::npos ? a : rest.find(' ', a + 1);
            std::string panel = rest.substr(0, a);
            std::string field = a == std::string::npos ? "" : rest.substr(a + 1, b - a - 1);
            std::string text = b == std::string::npos ? "" : rest.substr(b + 1);
            if (panel != "Tags" && panel != "Attributes" && panel != "LeftForm" &&
                panel != "RightForm")
                return bad("unknown panel");
            if (row_of(field) < 0)
                return bad("unknown field");
            std::vector<std::pair<int, QString>> keys;
            if (v == "keys") {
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

int run_replay(const std::vector<ReplayAction>& actions)
{
    WindowMap map;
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
    gui_call([&] {
        int tabGroups = 0;
        for (int32 i = 0; i < map.window->CountChildren(); i++)
            walk(map.window->ChildAt(i), &map, &tabGroups);
    });
    settle(map);

    bool closed = false;
    int status = 0;
    for (const ReplayAction& action : actions) {
        if (!perform(action, map, &closed)) {
            status = 1;
            break;
        }
    }
    if (!closed) {
        ReplayAction close;
        close.verb = "close";
        perform(close, map, &closed);
    }
    return status;
}
