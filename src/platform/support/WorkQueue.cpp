#include "WorkQueue.h"

#include "HandlerCache.h"
#include "OS.h"
#include "QuietThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

thread_local bool tInJob = false;

// A job that takes less than this on average is quick: a disk that answers
// at once. Jobs that wait for round trips of a share take far longer.
constexpr bigtime_t kQuick = 100;
// Quick jobs go to a thread in bunches of about this much work, so that the
// hand-over and the wake-up a bunch costs are shared by its jobs; a bunch
// that waits longer would hold back what the handing thread takes next.
constexpr bigtime_t kBunchTime = 1000;
constexpr size_t kMostInBunch = 32;

bigtime_t now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct job {
    uint64 number;
    std::function<void()> work;
    bool waits; // known to wait: teaches nothing of the others
};

} // namespace

bool in_handed_job()
{
    return tInJob;
}

struct BWorkQueue::state {
    size_t most = 0;
    // How long a job has taken of late, in microseconds (a running mean);
    // until the first has ended, as long as a job handed to a thread.
    bigtime_t usual = kQuick;
    std::mutex lock;
    std::condition_variable work;  // a bunch waits, or the queue ends
    std::condition_variable ended; // a bunch ended
    // Bunches of jobs handed in a row, each run by one thread in its order.
    std::deque<std::vector<job>> waiting;
    // The quick jobs handed last, not yet gone to a thread.
    std::vector<job> gathering;
    // The jobs handed, and those ended: a job's number is ended when it is
    // below `endedBelow` or in one of the runs `endedAbove` (first, last).
    uint64 handed = 0;
    uint64 endedBelow = 1;
    std::vector<std::pair<uint64, uint64>> endedAbove;
    size_t idle = 0;
    bool stop = false;
    std::vector<std::thread> threads;

    bool has_ended(uint64 number) const
    {
        if (number < endedBelow)
            return true;
        for (const auto& run : endedAbove) {
            if (number >= run.first && number <= run.second)
                return true;
        }
        return false;
    }

    void end(uint64 first, uint64 last)
    {
        if (first != endedBelow) {
            endedAbove.emplace_back(first, last);
            return;
        }
        endedBelow = last + 1;
        // The runs that ended before this one follow it.
        for (auto it = endedAbove.begin(); it != endedAbove.end();) {
            if (it->first == endedBelow) {
                endedBelow = it->second + 1;
                endedAbove.erase(it);
                it = endedAbove.begin();
            } else {
                ++it;
            }
        }
    }

    // Runs `jobs` in their order and tells of their end; called without the
    // lock, which it takes to tell.
    void run_bunch(std::vector<job>& jobs, std::unique_lock<std::mutex>& guard)
    {
        bigtime_t took[kMostInBunch];
        size_t count = jobs.size();
        for (size_t i = 0; i < count; i++) {
            took[std::min(i, kMostInBunch - 1)] = timed(jobs[i].work);
            jobs[i].work = nullptr;
        }
        guard.lock();
        for (size_t i = 0; i < count; i++) {
            if (!jobs[i].waits)
                learn(took[std::min(i, kMostInBunch - 1)]);
        }
        end(jobs.front().number, jobs.back().number);
    }

    void run()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            idle++;
            work.wait(guard, [&] { return stop || !waiting.empty(); });
            idle--;
            if (waiting.empty())
                return;
            std::vector<job> jobs = std::move(waiting.front());
            waiting.pop_front();
            guard.unlock();
            run_bunch(jobs, guard);
            ended.notify_all();
        }
    }

    static bigtime_t timed(const std::function<void()>& job)
    {
        bigtime_t start = now();
        tInJob = true;
        job();
        tInJob = false;
        return now() - start;
    }

    void learn(bigtime_t took) { usual += (took - usual) / 8; }

    // Hands `jobs` to a free thread, or runs them here and now where no
    // thread can run them. Called with the lock.
    void send(std::vector<job>&& jobs, std::unique_lock<std::mutex>& guard)
    {
        if (jobs.empty())
            return;
        bool more = idle <= waiting.size() && threads.size() < most;
        if (more && !be_private::start_quiet_thread(&threads, [this] { run(); }))
            most = threads.size();
        if (threads.empty()) {
            std::vector<job> here = std::move(jobs);
            guard.unlock();
            run_bunch(here, guard);
            return;
        }
        waiting.push_back(std::move(jobs));
        work.notify_one();
    }

    void send_gathered(std::unique_lock<std::mutex>& guard)
    {
        std::vector<job> jobs;
        jobs.swap(gathering);
        gathering.reserve(kMostInBunch);
        send(std::move(jobs), guard);
    }
};

BWorkQueue::BWorkQueue(size_t threads) : fState(std::make_unique<state>())
{
    fState->most = usable_processors() < 2 ? 0 : threads;
}

BWorkQueue::~BWorkQueue()
{
    {
        std::unique_lock<std::mutex> guard(fState->lock);
        fState->send_gathered(guard);
        fState->stop = true;
        fState->work.notify_all();
    }
    // Every job handed runs to its end first: the threads leave only once
    // none waits.
    for (std::thread& thread : fState->threads)
        thread.join();
}

uint64 BWorkQueue::Hand(std::function<void()> work, bool waits)
{
    state& s = *fState;
    std::unique_lock<std::mutex> guard(s.lock);
    uint64 number = ++s.handed;
    if (s.most == 0) {
        // One processor: the job runs here and now.
        guard.unlock();
        bigtime_t took = state::timed(work);
        guard.lock();
        if (!waits)
            s.learn(took);
        s.end(number, number);
        return number;
    }
    if (!waits && s.usual < kQuick) {
        s.gathering.push_back(job{number, std::move(work), false});
        size_t count = s.gathering.size();
        if (count >= kMostInBunch ||
            static_cast<bigtime_t>(count) * std::max<bigtime_t>(s.usual, 1) >= kBunchTime)
            s.send_gathered(guard);
        return number;
    }
    // A job that waits goes at once, after those gathered before it.
    s.send_gathered(guard);
    std::vector<job> alone;
    alone.push_back(job{number, std::move(work), waits});
    s.send(std::move(alone), guard);
    return number;
}

void BWorkQueue::Send()
{
    std::unique_lock<std::mutex> guard(fState->lock);
    fState->send_gathered(guard);
}

bool BWorkQueue::Ended(uint64 number)
{
    std::lock_guard<std::mutex> guard(fState->lock);
    return fState->has_ended(number);
}

void BWorkQueue::WaitFor(uint64 number)
{
    state& s = *fState;
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.gathering.empty() && number >= s.gathering.front().number)
        s.send_gathered(guard);
    s.ended.wait(guard, [&] { return s.has_ended(number); });
}
