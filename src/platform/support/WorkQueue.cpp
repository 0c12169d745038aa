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
#include <vector>

namespace {

thread_local bool tInJob = false;

// A job that takes less than this on average runs on the handing thread:
// handing it to another would cost it about as much (a disk that answers at
// once). Jobs that wait for round trips of a share take far longer.
constexpr bigtime_t kQuick = 100;

bigtime_t now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    std::condition_variable work;  // a job waits, or the queue ends
    std::condition_variable ended; // a job ended
    std::deque<std::pair<uint64, std::function<void()>>> waiting;
    // The jobs handed, and those ended: a job's number is ended when it is
    // at most `endedBelow - 1` or in `endedAbove`.
    uint64 handed = 0;
    uint64 endedBelow = 1;
    std::vector<uint64> endedAbove;
    size_t idle = 0;
    bool stop = false;
    std::vector<std::thread> threads;

    bool has_ended(uint64 number) const
    {
        return number < endedBelow ||
               std::find(endedAbove.begin(), endedAbove.end(), number) != endedAbove.end();
    }

    void end(uint64 number)
    {
        if (number != endedBelow) {
            endedAbove.push_back(number);
            return;
        }
        endedBelow++;
        // The jobs that ended before this one follow it.
        for (auto it = endedAbove.begin(); it != endedAbove.end();) {
            if (*it == endedBelow) {
                endedBelow++;
                endedAbove.erase(it);
                it = endedAbove.begin();
            } else {
                ++it;
            }
        }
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
            auto job = std::move(waiting.front());
            waiting.pop_front();
            guard.unlock();
            bigtime_t took = timed(job.second);
            job.second = nullptr;
            guard.lock();
            learn(took);
            end(job.first);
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

    bool start_thread()
    {
        return be_private::start_quiet_thread(&threads, [this] { run(); });
    }
};

BWorkQueue::BWorkQueue(size_t threads) : fState(std::make_unique<state>())
{
    fState->most = usable_processors() < 2 ? 0 : threads;
}

BWorkQueue::~BWorkQueue()
{
    {
        std::lock_guard<std::mutex> guard(fState->lock);
        fState->stop = true;
        fState->work.notify_all();
    }
    // Every job handed runs to its end first: the threads leave only once
    // none waits.
    for (std::thread& thread : fState->threads)
        thread.join();
}

uint64 BWorkQueue::Hand(std::function<void()> job)
{
    state& s = *fState;
    std::unique_lock<std::mutex> guard(s.lock);
    uint64 number = ++s.handed;
    bool quick = s.usual < kQuick;
    bool more = !quick && s.idle <= s.waiting.size() && s.threads.size() < s.most;
    if (more && !s.start_thread())
        s.most = s.threads.size();
    if (quick || s.threads.empty()) {
        // The job runs here and now.
        guard.unlock();
        bigtime_t took = state::timed(job);
        guard.lock();
        s.learn(took);
        s.end(number);
        return number;
    }
    s.waiting.emplace_back(number, std::move(job));
    s.work.notify_one();
    return number;
}

bool BWorkQueue::Ended(uint64 number)
{
    std::lock_guard<std::mutex> guard(fState->lock);
    return fState->has_ended(number);
}

void BWorkQueue::WaitFor(uint64 number)
{
    std::unique_lock<std::mutex> guard(fState->lock);
    fState->ended.wait(guard, [&] { return fState->has_ended(number); });
}
