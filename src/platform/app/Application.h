// The application object: the process's GUI thread and its message loop.
#pragma once

#include "Looper.h"

class BWindow;

class BApplication : public BLooper {
public:
    explicit BApplication(const char* signature);
    ~BApplication() override;

    // Runs the loop on the calling thread, which must be the thread that
    // made the application (the GUI thread), until a B_QUIT_REQUESTED that
    // QuitRequested agrees to has been handled.
    thread_id Run() override;
    void Quit() override;

    // The windows that exist now, in order of creation.
    int32 CountWindows() const;
    BWindow* WindowAt(int32 index) const;
    // A number that changes whenever a window is made, shown or gone; and a
    // wait until it is no longer `seen` (false when the timeout, in
    // microseconds, passed first): a thread that watches the windows sleeps
    // until they change instead of looking again and again.
    uint64 WindowsChanges() const;
    bool WaitForWindowsChange(uint64 seen, int64 timeoutMicros) const;

private:
    // Handles what is queued now, on the GUI thread.
    void DispatchQueued();

    struct Private;
    std::unique_ptr<Private> fPrivate;
};

extern BApplication* be_app;

// True on the thread that made the application and runs its loop.
bool is_gui_thread();
