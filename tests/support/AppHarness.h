// Runs test code the way the file manager runs an add-on: on a thread of its
// own, while the test's main thread is the GUI thread and runs the
// application's loop.
#pragma once

#include <Application.h>
#include <OS.h>

#include <functional>

namespace test {

inline BApplication* application()
{
    static BApplication* app = new BApplication("application/x-vnd.Pelkorin-test");
    return app;
}

// `body` runs on another thread; returns when it has.
inline void with_app(const std::function<void()>& body)
{
    application();
    thread_id thread = spawn_thread([&] {
        body();
        be_app->PostMessage(B_QUIT_REQUESTED);
        return 0;
    });
    be_app->Run();
    wait_for_thread(thread, nullptr);
}

} // namespace test
