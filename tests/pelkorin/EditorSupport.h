// Helpers for the editor window's tests: real MP3 files, a window built on
// the test's thread (never shown), its widgets found by name, and its trace.
#pragma once

#include "TagViewer_window.h"
#include "TestSupport.h"

#include <Entry.h>
#include <Layout.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test {

// The rows of every panel, top to bottom.
const Field kScreenRows[] = {Artist, Title, Album, Year, Comment};
static_assert(per_field(kScreenRows), "kScreenRows: each field in its screen row");

BMessage refs_message(const std::vector<std::string>& paths, uint32 what = 0);

// The editor's widgets, found by name; throws naming the first name missing
// or naming a view of another kind.
struct EditorViews {
    MStringView* pos = nullptr;
    MStringView* path = nullptr;
    MStringView* name = nullptr;
    TabGroup* leftTabs = nullptr;
    TabGroup* rightTabs = nullptr;
    MTextControl* controls[kPanelCount][kFieldCount] = {};

    explicit EditorViews(const BWindow* window);
};

// A window made with a copy of `message`, destroyed with the test.
class Editor {
public:
    explicit Editor(const BMessage& message = BMessage());
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    TagViewer_window* window() const { return fWindow; }
    // Destroys the window now, as closing it would.
    void Close();

    void Send(uint32 what);
    void Send(BMessage message);

    MStringView* pos_view() const { return fViews.pos; }
    MStringView* path_view() const { return fViews.path; }
    MStringView* name_view() const { return fViews.name; }
    TabGroup* left_tabs() const { return fViews.leftTabs; }
    TabGroup* right_tabs() const { return fViews.rightTabs; }
    MTextControl* control(Panel panel, Field field) const { return fViews.controls[panel][field]; }
    std::string text(Panel panel, Field field) const { return control(panel, field)->Text(); }

private:
    TagViewer_window* fWindow;
    EditorViews fViews;
};

// Standard output written while `work` runs.
template <class Work> std::string trace_of(Work work)
{
    return capture(work).out;
}

// Points $XDG_CONFIG_HOME at `dir` for the object's life.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& dir);
    ~ConfigHome();

private:
    std::string fOld;
    bool fHadOld;
};

} // namespace test
