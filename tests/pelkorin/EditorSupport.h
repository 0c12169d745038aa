// Helpers for the editor window's tests: real MP3 files, a window built on
// the test's thread (never shown), its widgets found through the view tree,
// and its trace.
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
const Field kScreenRows[kFieldCount] = {Artist, Title, Album, Year, Comment};

struct Id3Fields {
    std::string title, artist, album, year, comment;
};

// An MP3 file made by lame, with an ID3v1 tag and the MP3 type attribute.
std::string make_mp3(const TempDir& dir, const std::string& leaf, const Id3Fields& fields);

BMessage refs_message(const std::vector<std::string>& paths, uint32 what = 0);

// Every view of `T` below `root`, depth first, in child order.
template <class T> void collect(BView* root, std::vector<T*>* into)
{
    if (T* view = dynamic_cast<T*>(root))
        into->push_back(view);
    for (int32 i = 0; i < root->CountChildren(); i++)
        collect(root->ChildAt(i), into);
}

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

    MStringView* pos_view() const { return fStrings[0]; }
    MStringView* path_view() const { return fStrings[1]; }
    MStringView* name_view() const { return fStrings[2]; }
    TabGroup* left_tabs() const { return fTabs[0]; }
    TabGroup* right_tabs() const { return fTabs[1]; }
    MTextControl* control(Panel panel, Field field) const;
    std::string text(Panel panel, Field field) const { return control(panel, field)->Text(); }

private:
    TagViewer_window* fWindow;
    std::vector<MStringView*> fStrings;
    std::vector<TabGroup*> fTabs;
    std::vector<MTextControl*> fControls;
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
