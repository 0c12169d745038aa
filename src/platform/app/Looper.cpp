#include "Looper.h"
#include "HandlerCache.h"
#include "JournalEntry.h"
#include "LooperPrivate.h"
#include "OS.h"
#include "Waiting.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

looper_port::~looper_port()
{
    for (auto& item : queue)
        delete item.message;
}

bool looper_port::Push(looper_item item)
{
    std::function<void()> wakeUp;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closed) {
            delete item.message;
            return false;
        }
        queue.push_back(std::move(item));
        posted++;
        wakeUp = wake;
        // Told under the lock: once it is let go, the loop may quit and the
        // port go with it, so nothing here may touch it after that.
        changed.notify_all();
    }
    if (wakeUp)
        wakeUp();
    return true;
}

bool looper_port::PostMessage(const BMessage& message)
{
    looper_item item;
    item.message = new BMessage(message);
    return Push(std::move(item));
}

bool looper_port::PostTask(std::function<void()> task)
{
    looper_item item;
    item.task = std::move(task);
    return Push(std::move(item));
}

bool looper_port::Pop(looper_item* item)
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return closed || !queue.empty(); });
    if (closed)
        return false;
    *item = std::move(queue.front());
    queue.pop_front();
    return true;
}

bool looper_port::TryPop(looper_item* item)
{
    std::lock_guard<std::mutex> guard(lock);
    if (closed || queue.empty())
        return false;
    *item = std::move(queue.front());
    queue.pop_front();
    return true;
}

void looper_port::Close()
{
    std::deque<looper_item> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        dropped.swap(queue);
        changed.notify_all();
    }
    for (auto& item : dropped)
        delete item.message;
}

bool looper_port::IsClosed()
{
    std::lock_guard<std::mutex> guard(lock);
    return closed;
}

void looper_port::MarkHandled()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        handled++;
        changed.notify_all();
    }
}

bool looper_port::WaitUntilIdle(int64 timeoutMicros)
{
    before_wait();
    std::unique_lock<std::mutex> guard(lock);
    uint64 ticket = posted;
    auto done = [&] { return closed || handled >= ticket; };
    if (timeoutMicros < 0) {
        changed.wait(guard, done);
        return true;
    }
    return changed.wait_for(guard, std::chrono::microseconds(timeoutMicros), done);
}

void looper_port::Hold()
{
    std::lock_guard<std::mutex> guard(lock);
    held = true;
}

void looper_port::Release()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        held = false;
        changed.notify_all();
    }
}

void looper_port::WaitUntilReleased()
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return !held; });
}

namespace {

// A looper's hold on its deletion, let go of when the hold goes.
struct shown_hold {
    explicit shown_hold(std::shared_ptr<looper_port> held) : port(std::move(held)) { port->Hold(); }
    ~shown_hold() { port->Release(); }
    std::shared_ptr<looper_port> port;
};

} // namespace

void hold_for_caller(const BLooper* looper)
{
    hold_until_wait(std::make_shared<shown_hold>(BLooper::Private(looper).Port()));
}

BLooper::BLooper(const char*) : fPort(std::make_shared<looper_port>()) {}

BLooper::~BLooper()
{
    fPort->Close();
}

status_t BLooper::PostMessage(uint32 what)
{
    BMessage message(what);
    return PostMessage(&message);
}

status_t BLooper::PostMessage(BMessage* message)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    return fPort->PostMessage(*message) ? B_OK : B_BAD_VALUE;
}

status_t BLooper::Private::PostTask(std::function<void()> task) const
{
    return fLooper->fPort->PostTask(std::move(task)) ? B_OK : B_BAD_VALUE;
}

status_t BLooper::Private::WaitUntilIdle() const
{
    fLooper->fPort->WaitUntilIdle(-1);
    return B_OK;
}

// The looper whose loop runs on this thread.
static thread_local BLooper* tLooper = nullptr;

bool looper_is_current(const BLooper* looper)
{
    return tLooper == looper;
}

BLooper* current_looper()
{
    return tLooper;
}

thread_id BLooper::Thread() const
{
    return fThread.load();
}

thread_id BLooper::Run()
{
    if (fThread.load() >= 0)
        return fThread.load();
    // The thread waits until its id is stored: it may quit (and delete the
    // looper) as soon as it runs.
    auto stored = std::make_shared<std::promise<void>>();
    std::shared_future<void> ready = stored->get_future().share();
    std::shared_ptr<looper_port> port = fPort;
    thread_id thread = spawn_thread([this, ready, port] {
        ready.wait();
        tLooper = this;
        Loop();
        // Quit was called on this thread: the looper goes with it, once the
        // thread that started it has let go.
        port->WaitUntilReleased();
        delete this;
        return 0;
    });
    fThread.store(thread);
    stored->set_value();
    return thread;
}

void BLooper::Loop()
{
    tLooper = this;
    looper_item item;
    while (fPort->Pop(&item))
        Handle(&item);
}

void BLooper::Handle(looper_item* item)
{
    Lock();
    {
        HandlerCache::Scope cache;
        if (item->task) {
            item->task();
        } else {
            DispatchMessage(item->message);
            delete item->message;
        }
        // The saves of one message are one action of the journal.
        BJournal::EndAction();
        *item = looper_item();
    }
    Unlock();
    // A handler's trace is out by the time anyone learns that it was
    // handled; within one handler (a batch) it stays buffered.
    fflush(stdout);
    fPort->MarkHandled();
}

void BLooper::Quit()
{
    if (tLooper == this) {
        // Ends Loop() once the current message is done; Run's thread then
        // deletes the looper.
        fPort->Close();
        return;
    }
    if (fThread.load() >= 0) {
        fPort->PostTask([this] { Quit(); });
        return;
    }
    delete this;
}

void BLooper::DispatchMessage(BMessage* message)
{
    if (message->what == B_QUIT_REQUESTED) {
        if (QuitRequested())
            Quit();
        return;
    }
    MessageReceived(message);
}

void BLooper::MessageReceived(BMessage*) {}

bool BLooper::Lock()
{
    fLock.lock();
    if (fLockDepth++ == 0)
        fLockOwner.store(std::this_thread::get_id());
    return true;
}

void BLooper::Unlock()
{
    if (--fLockDepth == 0)
        fLockOwner.store(std::thread::id());
    fLock.unlock();
}

bool BLooper::IsLocked() const
{
    return fLockOwner.load() == std::this_thread::get_id();
}
