// The replay of a script: the table of verbs, and the run over the window.
#include "ReplayInternal.h"

#include <Application.h>
#include <LooperPrivate.h>
#include <Window.h>
#include <WindowPrivate.h>

#include <cstdio>

// The entry with a null name ends the table and is where find_verb stops; a new verb goes before
// it.
const replay_verb kReplayVerbs[] = {
    {"click", read_click, do_click, true},         {"type", read_field_text, do_type, true},
    {"keys", read_field_text, do_keys, true},      {"tab", read_tab, do_tab, true},
    {"modifier", read_nothing, do_modifier, true}, {"drop", read_paths, do_drop, true},
    {"show", read_nothing, do_show, false},        {"move", read_point, do_move, true},
    {"close", read_nothing, do_close, false},      {nullptr, nullptr, nullptr, false},
};

const replay_verb* find_verb(const std::string& name)
{
    for (const replay_verb* verb = kReplayVerbs; verb->name != nullptr; verb++) {
        if (name == verb->name)
            return verb;
    }
    return nullptr;
}

// Waits for a shown first window, performs the actions in order and closes the window if the
// script did not. Returns 0 only when the window could be mapped and no action, the final close
// included, failed.
int run_replay(const std::vector<ReplayAction>& actions)
{
    WindowMap map;
    while (true) {
        // Read before the windows are looked at, so that a change in between shows against this
        // count in the wait below.
        uint64 changes = be_app->WindowsChanges();
        BWindow* window = be_app->CountWindows() > 0 ? be_app->WindowAt(0) : nullptr;
        if (window && window->IsShown()) {
            map.window = window;
            map.port = BLooper::Private(window).Port();
            map.shared = BWindow::Private(window).Shared();
            break;
        }
        be_app->WaitForWindowsChange(changes, 100000);
    }
    std::string why;
    if (!map_window(&map, &why)) {
        fprintf(stderr, "tracker-run: %s\n", why.c_str());
        // A window that is there but lacks a view is closed, as at the end.
        if (window_exists(map.window)) {
            ReplayAction close;
            close.verb = "close";
            bool closed = false;
            // The result is not looked at: the run has failed already.
            perform(close, map, &closed);
        }
        return 1;
    }
    settle_window(map);

    bool closed = false;
    int status = 0;
    for (const ReplayAction& action : actions) {
        if (!perform(action, map, &closed)) {
            // The rest of the script is skipped, but the window is still closed below.
            status = 1;
            break;
        }
    }
    // The window may also have gone without `closed` being set, hence both tests.
    if (!closed && window_exists(map.window)) {
        ReplayAction close; // line 0: the end of the script
        close.verb = "close";
        if (!perform(close, map, &closed))
            status = 1;
    }
    return status;
}
