// Kit-internal: the queue behind a looper. It outlives the looper, so that
// widgets and other threads can still post to a looper that has quit.
#pragma once

#include "Message.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

struct looper_item {
    BMessage* message = nullptr;
    std::function<void()> task;
};

struct looper_port {
    ~looper_port();

    // False once the port is closed; the item is then dropped.
    bool Push(looper_item item);
    // Blocks until an item is queued; false when the port is closed.
    bool Pop(looper_item* item);
    // Takes an item without waiting; false when there is none.
    bool TryPop(looper_item* item);
    void Close();
    bool IsClosed();
    void MarkHandled();
    // Waits until everything posted before the call was handled, or the
    // port closed. A negative timeout waits for ever; false on time-out.
    bool WaitUntilIdle(int64 timeoutMicros);

    std::mutex lock;
    std::condition_variable changed;
    std::deque<looper_item> queue;
    bool closed = false;
    uint64 posted = 0;
    uint64 handled = 0;
    // Called after each push, outside the lock (the application's port
    // wakes the GUI thread's event loop with it).
    std::function<void()> wake;
    // While set, the looper's thread does not delete the looper when its
    // loop ends: the thread that showed it may still take Thread().
    bool held = false;
    void Hold();
    void Release();
    void WaitUntilReleased();
};

class BLooper;
// True on the thread that runs the looper's loop.
bool looper_is_current(const BLooper* looper);
// The looper whose loop runs on this thread, or null.
BLooper* current_looper();

// The thread that shows a window takes its thread id afterwards, while the
// window may already be quitting. Until that thread calls back into the kit
// (Thread(), wait_for_thread, gui_call, PostMessage, WaitUntilIdle, another
// Show) or ends, the window outlives its loop.
void hold_for_caller(BLooper* looper);
void release_caller_hold();
