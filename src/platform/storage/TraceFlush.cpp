// The trace on standard output is buffered when it goes to a file or a pipe
// (a batch traces several lines a file). The kit flushes it whenever a
// looper has handled a message, a thread ends or is waited for, and an alert
// is about to block; this file adds the abnormal ends: a fatal signal
// flushes what is buffered and then goes on to whatever handled the signal
// before (the default action, or a sanitizer's report). A request to end
// (SIGTERM, SIGINT, SIGHUP) first lets the work under a hold finish.
#include "JournalEntry.h"
#include "Termination.h"
#include "TraceFlush.h"
#include "TraceOrder.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

// Standard output is a stream of the kit's own from the start, set up
// before any thread runs, which writes what it is given to the descriptor
// as the C library's own would, except while reports are due
// (TraceOrder.h): then what is printed is held, and `places` are where in it
// the reports go; what may go out already waits in `out`, in its order.
struct trace_stream {
    std::mutex lock; // under the stream's own lock, when both are taken
    bool holding = false;
    bool reporting = false; // a report is being told
    pthread_t owner;        // the thread whose reports are due
    std::string held;
    std::deque<size_t> places;
    std::string out;
};
trace_stream sTrace;
constexpr size_t kOutAtOnce = 1 << 16;

bool write_all(const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes what waits in `out`; with `all`, what is held too. Under the lock.
void let_out(bool all)
{
    if (all) {
        sTrace.out += sTrace.held;
        sTrace.held.clear();
        sTrace.places.clear();
    }
    write_all(sTrace.out.data(), sTrace.out.size());
    sTrace.out.clear();
}

ssize_t trace_write(void*, const char* buffer, size_t size)
{
    std::lock_guard<std::mutex> guard(sTrace.lock);
    if (sTrace.holding) {
        (sTrace.reporting ? sTrace.out : sTrace.held).append(buffer, size);
        return static_cast<ssize_t>(size);
    }
    return write_all(buffer, size) ? static_cast<ssize_t>(size) : -1;
}

__attribute__((constructor)) void own_standard_output()
{
    cookie_io_functions_t io = {};
    io.write = trace_write;
    FILE* stream = fopencookie(nullptr, "w", io);
    if (stream == nullptr)
        return; // reports then come where they come
    fflush(stdout);
    // As the C library buffers standard output: line by line to a
    // terminal, in blocks to a file or a pipe (the kit flushes it whenever
    // a message has been handled).
    // Before main: the program finds errno as it would without us.
    int error = errno;
    setvbuf(stream, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    errno = error;
    stdout = stream;
}

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP};
struct sigaction sPrevious[sizeof kSignals / sizeof kSignals[0]];

// The holds under way, and a bit set once a request to end has come: the
// last hold to end then ends the program, and no new one starts.
constexpr unsigned kEnding = 1u << 31;
std::atomic<unsigned> sHolds{0};
std::atomic<int> sEndSignal{0};

bool asks_to_end(int signal)
{
    return signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
}

void restore_previous(int signal)
{
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) {
        if (kSignals[i] == signal)
            sigaction(signal, &sPrevious[i], nullptr);
    }
}

// Another thread may be in the middle of a line: give it a moment to finish
// and let go of the stream, but never wait on it for good.
void flush_soon(FILE* stream)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        if (ftrylockfile(stream) == 0) {
            fflush_unlocked(stream);
            funlockfile(stream);
            return;
        }
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

void flush_and_pass_on(int signal, siginfo_t* info, void*)
{
    if (asks_to_end(signal)) {
        int none = 0;
        sEndSignal.compare_exchange_strong(none, signal);
        unsigned before = sHolds.fetch_or(kEnding);
        // The last hold to end passes the signal on.
        if ((before & ~kEnding) != 0)
            return;
    }
    flush_soon(stdout);
    // What is held back for reports goes out as it stands: every line
    // printed up to the end, none lost.
    if (sTrace.lock.try_lock()) {
        let_out(true);
        sTrace.lock.unlock();
    }
    restore_previous(signal);
    // A fault the kernel raised recurs as soon as this handler returns, with
    // its own details, for the handler before; a sent signal is sent again,
    // and so is a request to end from the terminal (sent by the kernel).
    if (info == nullptr || info->si_code <= 0 || asks_to_end(signal))
        raise(signal);
}

} // namespace

void hold_termination()
{
    unsigned holds = sHolds.load();
    for (;;) {
        if (holds & kEnding) {
            // The program is ending: this work does not start. The thread
            // that passes the signal on ends it.
            for (;;)
                pause();
        }
        if (sHolds.compare_exchange_weak(holds, holds + 1))
            return;
    }
}

void release_termination()
{
    if (sHolds.fetch_sub(1) - 1 != kEnding)
        return;
    int signal = sEndSignal.load();
    // The journal of saves has the outcome of the file just saved.
    BJournal::SyncAction();
    fflush(stdout);
    {
        std::lock_guard<std::mutex> guard(sTrace.lock);
        let_out(true);
    }
    restore_previous(signal);
    raise(signal);
}

bool termination_requested()
{
    return (sHolds.load() & kEnding) != 0;
}

void trace_report_later()
{
    flockfile(stdout);
    {
        std::lock_guard<std::mutex> guard(sTrace.lock);
        if (sTrace.holding && !pthread_equal(sTrace.owner, pthread_self())) {
            // One thread's reports at a time: another's are told on the spot.
            funlockfile(stdout);
            return;
        }
        sTrace.holding = true;
        sTrace.owner = pthread_self();
    }
    fflush_unlocked(stdout);
    {
        std::lock_guard<std::mutex> guard(sTrace.lock);
        sTrace.places.push_back(sTrace.held.size());
    }
    funlockfile(stdout);
}

// Whether the calling thread's reports are due. Under the lock.
static bool holding()
{
    return sTrace.holding && pthread_equal(sTrace.owner, pthread_self());
}

void trace_report_begin()
{
    flockfile(stdout);
    fflush_unlocked(stdout);
    {
        std::lock_guard<std::mutex> guard(sTrace.lock);
        if (holding() && !sTrace.places.empty()) {
            size_t place = sTrace.places.front();
            sTrace.places.pop_front();
            sTrace.out.append(sTrace.held, 0, place);
            sTrace.held.erase(0, place);
            for (size_t& later : sTrace.places)
                later -= place;
            sTrace.reporting = true;
        }
    }
    funlockfile(stdout);
}

void trace_report_end()
{
    flockfile(stdout);
    fflush_unlocked(stdout);
    {
        std::lock_guard<std::mutex> guard(sTrace.lock);
        if (holding()) {
            sTrace.reporting = false;
            // The last report is out: what followed it, and from now on
            // all, goes straight out.
            if (sTrace.places.empty()) {
                sTrace.holding = false;
                let_out(true);
            } else if (sTrace.out.size() >= kOutAtOnce) {
                let_out(false);
            }
        }
    }
    funlockfile(stdout);
}

namespace be_private {

void flush_trace_on_fatal_signals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) {
            struct sigaction action = {};
            action.sa_sigaction = flush_and_pass_on;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART | SA_SIGINFO;
            if (sigaction(kSignals[i], nullptr, &sPrevious[i]) != 0)
                continue;
            // A signal someone chose to ignore stays ignored.
            if (sPrevious[i].sa_handler == SIG_IGN && !(sPrevious[i].sa_flags & SA_SIGINFO))
                continue;
            sigaction(kSignals[i], &action, nullptr);
        }
    });
}

} // namespace be_private
