// The add-on as the file manager calls it: process_refs on a thread of the
// host's, one window per call, returning once that window has closed.
#include "AppHarness.h"
#include "TestSupport.h"

#include <Application.h>
#include <Entry.h>
#include <Gui.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>
#include <WindowPrivate.h>
#include <ViewState.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <thread>

namespace {

typedef void (*process_refs_func)(entry_ref, BMessage*, void*);

process_refs_func load_addon()
{
    // RTLD_NOW resolves the symbols here, so one that is missing fails the load rather than a
    // later call. The handle is not closed, so the add-on's code stays mapped for the rest of the
    // process.
    void* library = dlopen(PELKORIN_BUILD_DIR "/Pelkorin.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<process_refs_func>(dlsym(library, "process_refs"));
}

std::vector<BWindow*> shown_windows()
{
    std::vector<BWindow*> windows;
    for (int32 i = 0; i < be_app->CountWindows(); i++) {
        BWindow* window = be_app->WindowAt(i);
        // CountWindows and WindowAt are separate calls, so a window may be gone between them.
        if (window && window->IsShown())
            windows.push_back(window);
    }
    return windows;
}

} // namespace

TEST(Addon, TwoCallsAtOnceGiveTwoWindowsAndLeaveTheirMessagesAsTheyWere)
{
    process_refs_func processRefs = load_addon();
    ASSERT_NE(processRefs, nullptr) << dlerror();
    test::TempDir dir;
    test::TempDir config;
    // An empty config folder, so that settings of the person running the test play no part.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    std::vector<BMessage> messages(2, BMessage('RRCV'));
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 2; j++) {
            std::string path = dir.file("song" + std::to_string(i) + std::to_string(j) + ".mp3");
            test::write_file(path,
                             test::read_file(PELKORIN_SOURCE_DIR "/samples/01-morning-light.mp3"));
            test::set_mpeg_type(path);
            entry_ref ref(path.c_str());
            // Message 0 names song00.mp3 and song01.mp3, message 1 song10.mp3 and song11.mp3: two
            // refs each, the count looked for at the end.
            messages[static_cast<size_t>(i)].AddRef("refs", &ref);
        }
    }

    // The calls come from threads of their own since each blocks until its window closes; this
    // body has to stay free to look at the windows and close them.
    test::with_app([&] {
        std::atomic<int> returned{0};
        thread_id callers[2];
        for (int i = 0; i < 2; i++) {
            callers[i] = spawn_thread([&, i] {
                entry_ref folder(dir.path().c_str());
                processRefs(folder, &messages[static_cast<size_t>(i)], nullptr);
                returned++;
                return 0;
            });
        }
        std::vector<BWindow*> windows;
        ASSERT_TRUE(test::eventually(
            [&] {
                // Filled afresh at each look, so windows holds the pair that met the condition.
                windows = shown_windows();
                return windows.size() == 2;
            },
            "two windows to show"));
        EXPECT_NE(windows[0]->Thread(), windows[1]->Thread());
        // Each call waits for its own window.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(returned.load(), 0);
        // Either caller may own the first window, so the test counts returns and does not ask
        // which one came back.
        gui_call([&] { window_host(BWindow::Private(windows[0]).Shared())->close(); });
        EXPECT_TRUE(test::eventually([&] { return returned.load() >= 1; },
                                     "the first call to return once its window closed"));
        EXPECT_EQ(returned.load(), 1);
        EXPECT_EQ(shown_windows().size(), 1u);
        gui_call([&] { window_host(BWindow::Private(windows[1]).Shared())->close(); });
        // The callers use messages and returned by reference, so both must have ended before these
        // go.
        for (int i = 0; i < 2; i++)
            wait_for_thread(callers[i], nullptr);
        EXPECT_EQ(returned.load(), 2);
    });
    // The window worked on its own copy: the host's message is untouched.
    for (const BMessage& message : messages) {
        type_code type;
        int32 count = 0;
        EXPECT_EQ(message.GetInfo("refs", &type, &count), B_OK);
        EXPECT_EQ(count, 2);
    }
    unsetenv("XDG_CONFIG_HOME");
}
