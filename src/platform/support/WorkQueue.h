// Work that one thread hands to a few others while it goes on: calls that
// wait on a disk or a share, many of them at once. The handing thread takes
// each job's end in the order it handed them, so that what it tells of them
// reads as if it had done them one after another.
#pragma once

#include "SupportDefs.h"

#include <functional>
#include <memory>

class BWorkQueue {
public:
    // Up to `threads` threads, started as jobs come. Jobs that end within a
    // few tens of microseconds (on a disk that answers at once, where a
    // hand-over and a wake-up would cost as much as a job) go to a thread
    // in bunches, each bunch's jobs one after another. With one processor,
    // and when no thread can be made, each job runs on the handing thread
    // when it is handed, as without a queue.
    explicit BWorkQueue(size_t threads);
    // Waits for every job handed.
    ~BWorkQueue();
    BWorkQueue(const BWorkQueue&) = delete;
    BWorkQueue& operator=(const BWorkQueue&) = delete;

    // Hands `job` to a free thread; its number (from 1, in the order
    // handed). A quick job may wait for the next ones to make up a bunch:
    // it starts at the latest when it is waited for. A job that `waits`
    // (a sync of a disk) goes at once, and what it takes teaches the queue
    // nothing of the others. A job takes no signal sent to the process,
    // runs no handler and has no handler cache (HandlerCache.h): it does
    // only its own calls on what its caller named.
    uint64 Hand(std::function<void()> job, bool waits = false);
    // Hands the quick jobs gathered to a thread now, as one bunch: what is
    // handed next goes in bunches of its own, so that it does not wait
    // behind them, nor they behind it.
    void Send();
    // Whether job `number` has ended; what it did is then the caller's to
    // see. No wait.
    bool Ended(uint64 number);
    // Waits until job `number` has ended. Not through before_wait(): the
    // jobs touch only what the caller named (Waiting.h), so what the caller
    // learnt of its files holds.
    void WaitFor(uint64 number);

private:
    struct state;
    std::unique_ptr<state> fState;
};
