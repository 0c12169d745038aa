/*
 * Gives tests an editor window they can drive without a running message loop, along with messages
 * of file references and a temporary configuration folder. Editor creates the window first and
 * then looks up its widgets, so a missing or mistyped view throws during construction. Sending
 * calls the window's handler directly under its lock, so the handler has finished when Send
 * returns.
 */
#include "EditorSupport.h"

#include <stdexcept>
#include <stdlib.h>

namespace test {

BMessage refs_message(const std::vector<std::string>& paths, uint32 what)
{
    BMessage message(what);
    for (const std::string& path : paths) {
        entry_ref ref(path.c_str());
        message.AddRef("refs", &ref);
    }
    return message;
}

template <class T> static T* find_view(const BWindow* window, const std::string& name)
{
    BView* view = window->FindView(name.c_str());
    if (view == nullptr)
        throw std::runtime_error("no view named \"" + name + "\" in the window");
    T* typed = dynamic_cast<T*>(view);
    if (typed == nullptr)
        throw std::runtime_error("the view named \"" + name + "\" is of another kind");
    return typed;
}

EditorViews::EditorViews(const BWindow* window)
    : pos(find_view<MStringView>(window, "Position")), path(find_view<MStringView>(window, "Path")),
      name(find_view<MStringView>(window, "Name")),
      leftTabs(find_view<TabGroup>(window, "Left tabs")),
      rightTabs(find_view<TabGroup>(window, "Right tabs"))
{
    for (int panel = 0; panel < kPanelCount; panel++) {
        for (int field = 0; field < kFieldCount; field++) {
            controls[panel][field] = find_view<MTextControl>(
                window, std::string(kPanelNames[panel]) + " " + kFields[field].name);
        }
    }
}

Editor::Editor(const BMessage& message)
    : fWindow(new TagViewer_window(BRect(100, 100, 101, 101), message)), fViews(fWindow)
{
}

Editor::~Editor()
{
    Close();
}

void Editor::Close()
{
    if (fWindow != nullptr)
        fWindow->Quit();
    // Makes a second Close(), such as the destructor's after an explicit one, do nothing.
    fWindow = nullptr;
}

void Editor::Send(uint32 what)
{
    Send(BMessage(what));
}

// Taken by value, so the handler may alter the message without touching the caller's.
void Editor::Send(BMessage message)
{
    fWindow->Lock();
    fWindow->MessageReceived(&message);
    fWindow->Unlock();
}

ConfigHome::ConfigHome(const std::string& dir)
{
    const char* old = getenv("XDG_CONFIG_HOME");
    // Tells an unset variable from an empty one, which the destructor restores differently.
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
