// Inside the replay: the table of verbs, which the script reader and the
// performer share, and what the performer knows of the window.
#pragma once

#include "Replay.h"

#include <Fields.h>

#include <Gui.h>
#include <ViewState.h>

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BView;
class BWindow;
class QAbstractButton;
class QTabWidget;
struct looper_port;

// The editor's panels and their fields (kPanelNames, kFields) as its window
// names them to a screen reader, which is how the replay finds them: a
// panel's field is named "<panel> <field>" ("Left Form Year"). A script
// names a panel by its name without spaces ("LeftForm") and a field by its
// name; "show" writes them in that table's order.

// What the replay knows of the editor window, found once by name. The
// window's thread deletes the views when the window closes, so the replay
// keeps only what outlives them: the views' shared state, and the widgets
// through guarded pointers (GUI thread only).
struct WindowMap {
    // Compared, never used: it may have gone.
    BWindow* window = nullptr;
    std::shared_ptr<looper_port> port;
    std::shared_ptr<window_shared> shared;
    // [0] left, [1] right.
    std::shared_ptr<view_state> tabs[2];
    QPointer<QTabWidget> tabWidgets[2];
    // In Panel order, then Field order.
    std::vector<std::shared_ptr<view_state>> fields[kPanelCount];
    std::shared_ptr<view_state> pos, path, name;
    // Every button, by its accessible name (its label unless it has one).
    struct Button {
        std::string name;
        QPointer<QAbstractButton> widget;
    };
    std::vector<Button> buttons;
};

// One verb of a script: how its line is read and how it is performed. A
// reader takes the text after the verb and fills in `action`, or returns
// false with `why`. A performer returns false with its message written;
// after one that `settles`, the replay waits for the window to finish.
struct replay_verb {
    const char* name;
    bool (*read)(const std::string& rest, ReplayAction* action, std::string* why);
    bool (*perform)(const ReplayAction& action, WindowMap& map, bool* closed);
    bool settles;
};

// The verbs, ending with an entry whose name is null.
extern const replay_verb kReplayVerbs[];
const replay_verb* find_verb(const std::string& name);

// Readers (ReplayScript.cpp).
bool read_click(const std::string& rest, ReplayAction* action, std::string* why);
bool read_field_text(const std::string& rest, ReplayAction* action, std::string* why);
bool read_tab(const std::string& rest, ReplayAction* action, std::string* why);
bool read_nothing(const std::string& rest, ReplayAction* action, std::string* why);
bool read_paths(const std::string& rest, ReplayAction* action, std::string* why);
bool read_point(const std::string& rest, ReplayAction* action, std::string* why);
// One key press per character of `text` (UTF-8), or per named key such as
// "{BackSpace}"; false on text that is not UTF-8.
bool decode_keys(const std::string& text, std::vector<std::pair<int, QString>>* keys);
bool to_int(const std::string& word, int* value);
// The panel a script names ("Tags", "Attributes", "LeftForm", "RightForm"),
// or -1; and the field, or -1. Indexes into kPanelNames and kFields.
int panel_of(const std::string& word);
// What a script calls a panel: its name without spaces.
std::string panel_word(int panel);
int field_of(const std::string& word);

// Performers (ReplayActions.cpp).
bool do_click(const ReplayAction& action, WindowMap& map, bool* closed);
bool do_type(const ReplayAction& action, WindowMap& map, bool* closed);
bool do_keys(const ReplayAction& action, WindowMap& map, bool* closed);
bool do_tab(const ReplayAction& action, WindowMap& map, bool* closed);
bool do_modifier(const ReplayAction& action, WindowMap& map, bool* closed);
bool do_drop(const ReplayAction& action, WindowMap& map, bool* closed);
bool do_show(const ReplayAction& action, WindowMap& map, bool* closed);
bool do_move(const ReplayAction& action, WindowMap& map, bool* closed);
bool do_close(const ReplayAction& action, WindowMap& map, bool* closed);
// Performs one action of a script read by parse_script; sets `closed` once
// the window is closed.
bool perform(const ReplayAction& action, WindowMap& map, bool* closed);
// Waits until the window has handled everything the last action caused, or
// until an alert it opened is on screen.
void settle_window(const WindowMap& map);

// The window's views by name (ReplayWindow.cpp), found on the window's
// thread or before the window is shown: the states, and the widgets to be
// taken on the GUI thread. False with `missing` naming the first view not
// there, or there as another kind.
struct FoundViews {
    QWidget* tabs[2] = {};
    std::vector<QWidget*> buttons; // as map->buttons
};
bool find_views(const BWindow* window, WindowMap* map, FoundViews* found, std::string* missing);
// Maps map->window, which is shown; false with `why` when it closed first or
// a view is missing.
bool map_window(WindowMap* map, std::string* why);
// A button by the name a script gives it: its label, or for the copy buttons
// ">Artist" .. ">all" and "<Artist" .. "<all". GUI thread.
QAbstractButton* button_of(const WindowMap& map, const std::string& name);
// Runs `work` on the window's thread, between its messages, where the window
// and its views are alive. False when the window went first.
bool on_window_thread(const WindowMap& map, std::function<void()> work);
bool window_exists(BWindow* window);

// The JSON object "show" writes (ReplayJson.cpp). Reads only state that
// outlives the window and its views.
std::string show_json(const WindowMap& map);
