#include "EditorSupport.h"

#include <stdexcept>
#include <stdlib.h>

namespace test {

std::string make_mp3(const TempDir& dir, const std::string& leaf, const Id3Fields& fields)
{
    return lame_mp3(dir, leaf, fields.title, fields.artist, fields.album, fields.year,
                    fields.comment);
}

BMessage refs_message(const std::vector<std::string>& paths, uint32 what)
{
    BMessage message(what);
    for (const std::string& path : paths) {
        entry_ref ref(path.c_str());
        message.AddRef("refs", &ref);
    }
    return message;
}

Editor::Editor(const BMessage& message)
    : fWindow(new TagViewer_window(BRect(100, 100, 101, 101), message))
{
    collect(fWindow->ChildAt(0), &fStrings);
    collect(fWindow->ChildAt(0), &fTabs);
    collect(fWindow->ChildAt(0), &fControls);
    if (fStrings.size() < 3 || fTabs.size() != 2 || fControls.size() != 20)
        throw std::runtime_error("unexpected widget tree");
}

Editor::~Editor()
{
    Close();
}

void Editor::Close()
{
    if (fWindow != nullptr)
        fWindow->Quit();
    fWindow = nullptr;
}

void Editor::Send(uint32 what)
{
    Send(BMessage(what));
}

void Editor::Send(BMessage message)
{
    fWindow->Lock();
    fWindow->MessageReceived(&message);
    fWindow->Unlock();
}

MTextControl* Editor::control(Panel panel, Field field) const
{
    // The tree holds the panels as Tags, left Form, Attributes, right Form.
    static const int kBlock[kPanelCount] = {0, 2, 1, 3};
    int row = 0;
    while (kScreenRows[row] != field)
        row++;
    return fControls[static_cast<size_t>(kBlock[panel] * kFieldCount + row)];
}

ConfigHome::ConfigHome(const std::string& dir)
{
    const char* old = getenv("XDG_CONFIG_HOME");
    fHadOld = old != nullptr;
    fOld = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
}

ConfigHome::~ConfigHome()
{
    if (fHadOld)
        setenv("XDG_CONFIG_HOME", fOld.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace test
