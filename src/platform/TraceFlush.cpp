// The trace on standard output is buffered when it goes to a file or a pipe
// (a batch traces several lines a file). The kit flushes it whenever a
// looper has handled a message, a thread ends or is waited for, and an alert
// is about to block; this file adds the abnormal ends: a fatal signal
// flushes what is buffered and then goes on to whatever handled the signal
// before (the default action, or a sanitizer's report).
#include "TraceFlush.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP};
struct sigaction sPrevious[sizeof kSignals / sizeof kSignals[0]];

void flush_and_pass_on(int signal, siginfo_t* info, void*)
{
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
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) {
        if (kSignals[i] == signal)
            sigaction(signal, &sPrevious[i], nullptr);
    }
    // A fault the kernel raised recurs as soon as this handler returns, with
    // its own details, for the handler before; a sent signal is sent again.
    if (info == nullptr || info->si_code <= 0)
        raise(signal);
}

} // namespace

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
