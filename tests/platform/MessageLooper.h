// A looper whose thread runs test code as the handling of one message each:
// what the kit learns of files there lasts until that message ends or waits.
#pragma once

#include "Looper.h"
#include "LooperPrivate.h"

#include <functional>

namespace test {

class MessageLooper {
public:
    MessageLooper() : fLooper(new BLooper("files")) { fLooper->Run(); }
    ~MessageLooper() { fLooper->Quit(); }
    MessageLooper(const MessageLooper&) = delete;
    MessageLooper& operator=(const MessageLooper&) = delete;

    // Runs `work` as one message on the looper's thread and waits for it.
    void handle(const std::function<void()>& work)
    {
        BLooper::Private(fLooper).PostTask(work);
        BLooper::Private(fLooper).WaitUntilIdle();
    }

private:
    BLooper* fLooper;
};

} // namespace test
