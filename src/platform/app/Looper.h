// Loopers: a thread of its own that handles messages one at a time.
#pragma once

#include "Message.h"
#include "SupportDefs.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

struct looper_item;
struct looper_port;

class BLooper {
public:
    explicit BLooper(const char* name = nullptr);
    virtual ~BLooper();
    BLooper(const BLooper&) = delete;
    BLooper& operator=(const BLooper&) = delete;

    // Queues a copy of the message (or a message with only `what`); safe
    // from any thread. Fails once the looper has quit.
    status_t PostMessage(uint32 what);
    status_t PostMessage(BMessage* message);

    // Starts the thread (once) and returns its id.
    virtual thread_id Run();
    // From the looper's own thread: ends the loop after the current message,
    // then deletes the looper on that thread. From another thread: queues the
    // quit behind what is already queued, and the looper's thread does it
    // there. Before Run: deletes the looper at once.
    virtual void Quit();
    virtual bool QuitRequested() { return true; }
    virtual void MessageReceived(BMessage* message);
    virtual void DispatchMessage(BMessage* message);

    // The loop's thread, or -1 before Run.
    thread_id Thread() const;
    bool Lock();
    void Unlock();
    // True while the calling thread holds the lock.
    bool IsLocked() const;

    // The kits' own access to the looper's queue (LooperPrivate.h).
    class Private;

protected:
    // Runs the loop on the calling thread until Quit.
    void Loop();
    // Handles one queued message or task, locked.
    void Handle(looper_item* item);

private:
    friend class Private;

    std::shared_ptr<looper_port> fPort;
    std::atomic<thread_id> fThread{-1};
    std::recursive_mutex fLock;
    std::atomic<std::thread::id> fLockOwner{};
    int fLockDepth = 0;
};
