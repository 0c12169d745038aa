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

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {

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
    // Another thread may be in the middle of a line: give it a moment to
    // finish and let go of the stream, but never wait on it for good.
    for (int attempt = 0; attempt < 100; attempt++) {
        if (ftrylockfile(stdout) == 0) {
            fflush_unlocked(stdout);
            funlockfile(stdout);
            break;
        }
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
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
    restore_previous(signal);
    raise(signal);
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
