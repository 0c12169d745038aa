/*
 * Runs work on other threads, either detached with an exit value to wait for, or split over helper
 * threads joined before the call returns. Spawning stores a record under a new id; the thread
 * fills it when its body returns, and a waiter blocks on it, takes the value and drops the id. The
 * splitting calls keep no record: the calling thread takes a share itself, so the work gets done
 * even when no helper can be started.
 */
#include "OS.h"
#include "Waiting.h"
#include "QuietThread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <csignal>
#include <pthread.h>
#include <map>
#include <memory>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Held by shared pointer from the map, the running thread and its waiters, so it outlives its
// removal from the map. `lock` guards the fields below it.
struct thread_record {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    status_t exitValue = B_OK;
};

std::mutex sThreadsLock;
std::map<thread_id, std::shared_ptr<thread_record>> sThreads;
std::atomic<thread_id> sNextThread{1};
// 0 until the thread has an id; ids are handed out from 1.
thread_local thread_id tCurrent = 0;

} // namespace

thread_id spawn_thread(std::function<int32()> body, const char*)
{
    thread_id id = sNextThread.fetch_add(1);
    auto record = std::make_shared<thread_record>();
    {
        std::lock_guard<std::mutex> guard(sThreadsLock);
        // Stored before the thread starts, so a wait right after the spawn finds the id even if
        // the body has already returned.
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
    // A thread waiting for itself would block forever, since `done` is set only after its body
    // returns.
    if (thread == tCurrent)
        return B_BAD_VALUE;
    // The waiter's own trace goes out before it blocks.
    fflush(stdout);
    std::unique_lock<std::mutex> lock(record->lock);
    // The predicate covers a thread that ended before the wait began, as well as spurious wakeups.
    record->ended.wait(lock, [&] { return record->done; });
    if (exitValue)
        *exitValue = record->exitValue;
    // Released first so that the two locks are never held together. Once erased, the id answers
    // B_BAD_VALUE to a later wait.
    lock.unlock();
    std::lock_guard<std::mutex> guard(sThreadsLock);
    sThreads.erase(thread);
    return B_OK;
}

thread_id find_thread(const char*)
{
    // A thread not started by spawn_thread gets its id on first asking; it has no record, so it
    // cannot be waited for.
    if (tCurrent == 0)
        tCurrent = sNextThread.fetch_add(1);
    return tCurrent;
}

void snooze(bigtime_t microseconds)
{
    before_wait();
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

size_t usable_processors()
{
    cpu_set_t usable;
    size_t processors = sched_getaffinity(0, sizeof usable, &usable) == 0
                            ? static_cast<size_t>(CPU_COUNT(&usable))
                            : std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when it cannot tell.
    return std::max<size_t>(1, processors);
}

void run_in_stretches(size_t count, size_t minimum,
                      const std::function<void(size_t from, size_t to)>& work)
{
    size_t processors = usable_processors();
    minimum = std::max<size_t>(1, minimum);
    // Rounded up: 10 items with a minimum of 3 allow 4 threads. The step is then 3, workers start
    // at 3, 6 and 9, the last with one item, and the caller does 0 to 3.
    size_t threads = std::min<size_t>({processors, 8, (count + minimum - 1) / minimum});
    if (threads <= 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> workers;
    size_t step = (count + threads - 1) / threads;
    for (size_t from = step; from < count; from += step) {
        size_t to = std::min(count, from + step);
        try {
            workers.emplace_back(work, from, to);
        } catch (const std::system_error&) {
            work(from, to); // no thread to be had: this one works
        }
    }
    work(0, step);
    // Not through before_wait(): these threads do only the caller's own
    // looking (Waiting.h).
    for (std::thread& worker : workers)
        worker.join();
}

void run_in_pieces(size_t count, size_t piece, size_t threads,
                   const std::function<void(size_t from, size_t to)>& work)
{
    piece = std::max<size_t>(1, piece);
    // No more threads than pieces: 20 items in pieces of 8 need at most 3. A count of 0 leaves the
    // caller alone, and `work` is not called.
    threads = std::max<size_t>(1, std::min(threads, (count + piece - 1) / piece));
    std::atomic<size_t> next{0};
    auto take = [&] {
        for (;;) {
            // Each claim gets a different start, which is all the counter must ensure, so relaxed
            // order is enough; the joins make the results visible to the caller.
            size_t from = next.fetch_add(piece, std::memory_order_relaxed);
            if (from >= count)
                return;
            work(from, std::min(count, from + piece));
        }
    };
    std::vector<std::thread> workers;
    for (size_t i = 1; i < threads; i++) {
        try {
            workers.emplace_back(take);
        } catch (const std::system_error&) {
            break; // no thread to be had: the others share the work
        }
    }
    take();
    for (std::thread& worker : workers)
        worker.join();
}

bool be_private::start_quiet_thread(std::vector<std::thread>* threads, std::function<void()> body)
{
    sigset_t all, before;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigdelset(&all, fault);
    // A new thread inherits its creator's mask, so the signals are blocked before it starts and
    // the caller's mask is put back afterwards. Faults stay unblocked so that their handlers can
    // still run on that thread.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    bool started = true;
    try {
        threads->emplace_back(std::move(body));
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}
