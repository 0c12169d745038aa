// Kit-internal: the kits' own access to a looper (its queue), and which
// looper runs on the calling thread.
#pragma once

#include "Looper.h"
#include "LooperPort.h"

#include <functional>
#include <memory>

class BLooper::Private {
public:
    explicit Private(const BLooper* looper) : fLooper(looper) {}

    // Any thread: the looper's queue, which outlives the looper.
    std::shared_ptr<looper_port> Port() const { return fLooper->fPort; }
    // Any thread: work that the looper's thread runs between messages,
    // locked, without MessageReceived seeing it. Fails once the looper has
    // quit.
    status_t PostTask(std::function<void()> task) const;
    // Not from the looper's own thread: returns once every message and task
    // queued before the call has been handled.
    status_t WaitUntilIdle() const;

private:
    const BLooper* fLooper;
};

// True on the thread that runs the looper's loop.
bool looper_is_current(const BLooper* looper);
// The looper whose loop runs on this thread, or null.
BLooper* current_looper();

// The thread that shows a window takes its thread id afterwards, while the
// window may already be quitting: the window outlives its loop until that
// thread next waits (before_wait, Waiting.h: wait_for_thread, gui_call, a
// wait until idle, snooze), shows another window, or ends.
void hold_for_caller(const BLooper* looper);
