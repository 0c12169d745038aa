// The two things a batch keeps its order with: a work queue whose jobs end
// in any order while the handing thread takes them in the order handed, and
// a trace whose reports, told later, come out where they belong.
#include "OS.h"
#include "TestSupport.h"
#include "TraceOrder.h"
#include "WorkQueue.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Jobs that wait (as on a share) run on the queue's threads at once: the
// first, waiting for the second to start, ends; each job's work is seen by
// the handing thread once it has ended. Jobs that end at once (as on a local
// disk) go to a thread in a bunch, which starts at the latest when one of
// them is waited for; a sync, known to wait, goes at once all the same.
TEST(WorkQueue, JobsThatWaitRunAtOnceAndQuickOnesInBunches)
{
    if (usable_processors() < 2)
        GTEST_SKIP() << "the queue runs everything where handed on one processor";
    BWorkQueue queue(4);
    std::thread::id here = std::this_thread::get_id();
    // The first job goes to a thread, as if it waited; it does not.
    queue.WaitFor(queue.Hand([] {}));
    std::vector<std::thread::id> ranOn(3);
    std::vector<uint64> quick;
    for (size_t i = 0; i < ranOn.size(); i++)
        quick.push_back(queue.Hand([&ranOn, i] { ranOn[i] = std::this_thread::get_id(); }));
    for (uint64 job : quick)
        EXPECT_FALSE(queue.Ended(job)) << "a bunch of three went before it was waited for";
    queue.WaitFor(quick[1]);
    for (size_t i = 0; i < ranOn.size(); i++) {
        EXPECT_TRUE(queue.Ended(quick[i]));
        EXPECT_NE(ranOn[i], here);
        EXPECT_EQ(ranOn[i], ranOn[0]) << "a bunch runs on one thread";
    }
    // A sync goes at once, without being waited for.
    uint64 sync = queue.Hand([] {}, true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!queue.Ended(sync) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(queue.Ended(sync));

    // A slow job teaches the queue that jobs wait.
    queue.WaitFor(queue.Hand([] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }));
    std::atomic<bool> secondStarted{false};
    bool firstSawSecond = false;
    std::vector<int> results(8, 0);
    uint64 first = queue.Hand([&] {
        for (int i = 0; i < 5000 && !secondStarted.load(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        firstSawSecond = secondStarted.load();
        results[0] = 1;
    });
    std::vector<uint64> jobs = {first};
    jobs.push_back(queue.Hand([&] {
        secondStarted.store(true);
        results[1] = 2;
    }));
    for (int i = 2; i < 8; i++)
        jobs.push_back(queue.Hand([&results, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(8 - i));
            results[i] = i + 1;
        }));
    for (size_t i = 0; i < jobs.size(); i++) {
        queue.WaitFor(jobs[i]);
        EXPECT_TRUE(queue.Ended(jobs[i]));
        EXPECT_EQ(results[i], static_cast<int>(i) + 1);
    }
    EXPECT_TRUE(firstSawSecond);
}

namespace {

// What `work` prints to standard output, taken from the descriptor.
std::string printed(const std::function<void()>& work)
{
    test::TempDir dir;
    std::string path = dir.file("out");
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    work();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return test::read_file(path);
}

} // namespace

// Reports told later come out at their places, each after what was printed
// before its place and before what was printed after it; once the last is
// told, nothing is held.
TEST(TraceOrder, ReportsToldLaterComeOutWhereTheyBelong)
{
    std::string out = printed([] {
        printf("step 1\n");
        trace_report_later();
        printf("step 2\n");
        trace_report_later();
        printf("step 3\n");
        trace_report_begin();
        printf("report 1\n");
        trace_report_end();
        printf("step 4\n");
        trace_report_begin();
        printf("report 2\n");
        trace_report_end();
        printf("after\n");
    });
    EXPECT_EQ(out, "step 1\nreport 1\nstep 2\nreport 2\nstep 3\nstep 4\nafter\n");
}
