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

    // Any thread. False once the port is closed; the item is then dropped.
    bool Push(looper_item item);
    // Any thread: queues a copy of the message, or work that the looper's
    // thread runs between messages, locked, without MessageReceived seeing
    // it (typing, tab changes). False once the port is closed.
    bool PostMessage(const BMessage& message);
    bool PostTask(std::function<void()> task);
    // Blocks until an item is queued; false when the port is closed.
    bool Pop(looper_item* item);
    // Takes an item without waiting; false when there is none.
    bool TryPop(looper_item* item);
    void Close();
    bool IsClosed();
    void MarkHandled();
    // Waits (before_wait, Waiting.h) until everything posted before the
    // call was handled, or the port closed. A negative timeout waits for
    // ever; false on time-out. Not from the looper's own thread.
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
    // loop ends: the thread that showed it may still take Thread()
    // (hold_for_caller, LooperPrivate.h).
    bool held = false;
    void Hold();
    void Release();
    void WaitUntilReleased();
};
