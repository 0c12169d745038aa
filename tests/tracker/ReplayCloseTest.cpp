// The replay against a window that the user closes under it: it must never
// read a view that the closing window deletes (the sanitizer build sees it).
#include "AppHarness.h"
#include "Replay.h"
#include "ReplayViews.h"
#include "TestSupport.h"

#include <Application.h>
#include <Control.h>
#include <Gui.h>
#include <OS.h>
#include <Window.h>
#include <WindowPrivate.h>
#include <ViewState.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

class TextsWindow : public BWindow {
public:
    TextsWindow() : BWindow(BRect(100, 100, 101, 101), "Texts", B_TITLED_WINDOW, 0)
    {
        BView* root = test::replay_views();
        // Many views, so that deleting them takes a while.
        for (int i = 0; i < 200; i++)
            root->AddChild(new BStringView("a text long enough to live on the heap, not inline"));
        AddChild(root);
    }
};

} // namespace

TEST(ReplayClose, TheCloseBoxUnderARunningScriptEndsItWithStatusOne)
{
    std::vector<ReplayAction> actions;
    std::string error;
    std::string script;
    for (int i = 0; i < 20000; i++)
        script += "show\n";
    ASSERT_TRUE(parse_script(script, &actions, &error)) << error;
    // `show` writes to standard error: read it away, and close the window
    // once the script is under way.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int savedErr = dup(STDERR_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[1]);
    std::atomic<bool> started{false};
    std::thread reader([&] {
        char buffer[4096];
        while (read(pipeEnds[0], buffer, sizeof buffer) > 0)
            started = true;
    });

    test::with_app([&] {
        auto* window = new TextsWindow;
        std::shared_ptr<window_shared> shared = BWindow::Private(window).Shared();
        window->Show();
        thread_id thread = window->Thread();
        std::atomic<int> status{-1};
        thread_id replay = spawn_thread([&] {
            status = run_replay(actions);
            return 0;
        });
        EXPECT_TRUE(test::eventually([&] { return started.load(); }, "the script to start"));
        gui_call([&] {
            if (QWidget* host = window_host(shared))
                host->close();
        });
        wait_for_thread(thread, nullptr);
        wait_for_thread(replay, nullptr);
        EXPECT_EQ(status.load(), 1);
    });

    fflush(stderr);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    reader.join();
    close(pipeEnds[0]);
}
