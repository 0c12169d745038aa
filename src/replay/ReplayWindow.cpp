// The replay's view of the editor window: its views found by name.
#include "ReplayInternal.h"

#include <Application.h>
#include <Control.h>
#include <LooperPort.h>
#include <ViewPrivate.h>
#include <Window.h>

#include <QAbstractButton>
#include <QTabWidget>

#include <atomic>

namespace {

// Walks the tree depth first. Both lists grow together, so an index means the same button in each;
// map_window relies on this to pair names with widgets. The widget in the map stays null until
// then.
void collect_buttons(BView* view, WindowMap* map, FoundViews* found)
{
    if (auto* button = dynamic_cast<BButton*>(view)) {
        const char* name = button->AccessibleName()[0] ? button->AccessibleName() : button->Label();
        map->buttons.push_back({name, nullptr});
        found->buttons.push_back(button->Widget());
    }
    for (int32 i = 0; i < view->CountChildren(); i++)
        collect_buttons(view->ChildAt(i), map, found);
}

// A view that is absent and one of another class both come out as null. Only the first such name
// is kept in `missing`, so the caller must clear it before a search.
template <class T> T* named(const BWindow* window, const std::string& name, std::string* missing)
{
    T* view = dynamic_cast<T*>(window->FindView(name.c_str()));
    if (view == nullptr && missing->empty())
        *missing = name;
    return view;
}

std::shared_ptr<view_state> state_of(BView* view)
{
    return view ? BView::Private(view).State() : nullptr;
}

} // namespace

// The search goes on past a missing view, so each panel's list still gets an entry for every
// field, null where there is none. The lists are cleared first, so a second call does not double
// them.
bool find_views(const BWindow* window, WindowMap* map, FoundViews* found, std::string* missing)
{
    missing->clear();
    map->pos = state_of(named<BStringView>(window, "Position", missing));
    map->path = state_of(named<BStringView>(window, "Path", missing));
    map->name = state_of(named<BStringView>(window, "Name", missing));
    const char* const tabNames[2] = {"Left tabs", "Right tabs"};
    for (int side = 0; side < 2; side++) {
        BView* tabs = named<BView>(window, tabNames[side], missing);
        map->tabs[side] = state_of(tabs);
        found->tabs[side] = tabs ? tabs->Widget() : nullptr;
    }
    for (int panel = 0; panel < kPanelCount; panel++) {
        map->fields[panel].clear();
        for (const field_info& field : kFields) {
            std::string name = std::string(kPanelNames[panel]) + " " + field.name;
            map->fields[panel].push_back(state_of(named<BTextControl>(window, name, missing)));
        }
    }
    map->buttons.clear();
    found->buttons.clear();
    for (int32 i = 0; i < window->CountChildren(); i++)
        collect_buttons(window->ChildAt(i), map, found);
    return missing->empty();
}

bool on_window_thread(const WindowMap& map, std::function<void()> work)
{
    // Shared by the task and this function, so the flag lasts until both are done with it. A task
    // that was accepted but never ran leaves it false, which is how a window that closed in
    // between is noticed.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    bool posted = map.port->PostTask([work = std::move(work), ran] {
        work();
        ran->store(true);
    });
    if (!posted)
        return false;
    // The work may refer to the caller's locals, as map_window's does, so returning before it is
    // finished would leave it with dead references.
    map.port->WaitUntilIdle(-1);
    return ran->load();
}

bool map_window(WindowMap* map, std::string* why)
{
    FoundViews found;
    std::string missing;
    bool complete = false;
    // Works in two steps: the views are searched on the window's thread, then their widgets are
    // put in guarded pointers on the GUI thread.
    BWindow* window = map->window;
    if (!on_window_thread(*map, [&] { complete = find_views(window, map, &found, &missing); })) {
        *why = "the window closed before the script began";
        return false;
    }
    if (!complete) {
        *why = "the window has no view named \"" + missing + "\"";
        return false;
    }
    // Widgets are taken on the GUI thread while the window's host (and so
    // every widget in it) still exists.
    bool tabsFound = true;
    gui_call([&] {
        // Once the host is gone the plain pointers in `found` may dangle, so they must not be
        // cast; the guarded pointers stay null.
        if (!window_host(map->shared))
            return;
        for (int side = 0; side < 2; side++) {
            map->tabWidgets[side] = qobject_cast<QTabWidget*>(found.tabs[side]);
            // qobject_cast gives null for a widget of another class, so one wrong side is enough
            // to fail.
            tabsFound = tabsFound && map->tabWidgets[side];
        }
        for (size_t i = 0; i < found.buttons.size(); i++)
            map->buttons[i].widget = qobject_cast<QAbstractButton*>(found.buttons[i]);
    });
    if (!tabsFound) {
        *why = "the views named \"Left tabs\" and \"Right tabs\" must be tab groups";
        return false;
    }
    return true;
}

// ">Artist" looks for "Copy Artist to the right", and "<all" for "Copy all fields to the left". A
// lone ">" or "<" is taken as a plain name.
QAbstractButton* button_of(const WindowMap& map, const std::string& name)
{
    std::string wanted = name;
    if (name.size() > 1 && (name[0] == '>' || name[0] == '<')) {
        std::string row = name.substr(1);
        if (row == "all")
            row = "all fields";
        else if (field_of(row) < 0)
            return nullptr;
        wanted = "Copy " + row + (name[0] == '>' ? " to the right" : " to the left");
    }
    for (const WindowMap::Button& button : map.buttons) {
        // The first button with the name wins. The result is null if its widget has been destroyed
        // since.
        if (button.name == wanted)
            return button.widget.data();
    }
    return nullptr;
}

// Compares addresses without following `window`, which may already be deleted.
bool window_exists(BWindow* window)
{
    for (int32 i = 0; i < be_app->CountWindows(); i++) {
        if (be_app->WindowAt(i) == window)
            return true;
    }
    return false;
}
