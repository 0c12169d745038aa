#include "OS.h"
#include "Waiting.h"

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct thread_record {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    status_t exitValue = B_OK;
};

std::mutex sThreadsLock;
std::map<thread_id, std::shared_ptr<thread_record>> sThreads;
std::atomic<thread_id> sNextThread{1};
thread_local thread_id tCurrent = 0;

} // namespace

thread_id spawn_thread(std::function<int32()> body, const char*)
{
    thread_id id = sNextThread.fetch_add(1);
    auto record = std::make_shared<thread_record>();
    {
        std::lock_guard<std::mutex> guard(sThreadsLock);
        sThreads[id] = record;
    }
    // Detached: a waiter is told through the record, and a thread nobody
    // waits for must not keep the process from exiting.
    std::thread([record, id, body = std::move(body)] {
        tCurrent = id;
        int32 result = body();
        // What the thread traced is out before anyone learns that it ended.
        fflush(stdout);
        std::lock_guard<std::mutex> guard(record->lock);
        record->exitValue = result;
        record->done = true;
        record->ended.notify_all();
    }).detach();
    return id;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue)
{
    before_wait();
    std::shared_ptr<thread_record> record;
    {
        std::lock_guard<std::mutex> guard(sThreadsLock);
        auto it = sThreads.find(thread);
        if (it == sThreads.end())
            return B_BAD_VALUE;
        record = it->second;
    }
    if (thread == tCurrent)
        return B_BAD_VALUE;
    // The waiter's own trace goes out before it blocks.
    fflush(stdout);
    std::unique_lock<std::mutex> lock(record->lock);
    record->ended.wait(lock, [&] { return record->done; });
    if (exitValue)
        *exitValue = record->exitValue;
    lock.unlock();
    std::lock_guard<std::mutex> guard(sThreadsLock);
    sThreads.erase(thread);
    return B_OK;
}

thread_id find_thread(const char*)
{
    if (tCurrent == 0)
        tCurrent = sNextThread.fetch_add(1);
    return tCurrent;
}

void snooze(bigtime_t microseconds)
{
    before_wait();
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}
