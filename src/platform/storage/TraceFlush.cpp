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
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

// The trace held back while reports are due (TraceOrder.h): standard output
// is then a stream of the kit's own that keeps what is printed, and `places`
// are where in it the reports go. Its stream's lock guards `text`.
struct held_trace {
    pthread_t owner; // the thread whose reports are due
    FILE* real = nullptr;
    FILE* stream = nullptr;
    std::string text;
    std::deque<size_t> places;
};
held_trace sHeld;

ssize_t hold_text(void*, const char* buffer, size_t size)
{
    sHeld.text.append(buffer, size);
    return static_cast<ssize_t>(size);
}

// Writes what is held up to `length` to the real standard output.
void let_out(size_t length)
{
    fwrite(sHeld.text.data(), 1, length, sHeld.real);
    sHeld.text.erase(0, length);
    for (size_t& place : sHeld.places)
        place -= length;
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
    if (sHeld.stream != nullptr) {
        if (stdout != sHeld.stream)
            flush_soon(sHeld.stream);
        let_out(sHeld.text.size());
        fflush(sHeld.real);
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
    if (sHeld.stream != nullptr) {
        let_out(sHeld.text.size());
        fflush(sHeld.real);
    }
    restore_previous(signal);
    raise(signal);
}

bool termination_requested()
{
    return (sHolds.load() & kEnding) != 0;
}

// Whether the calling thread's reports are due: one thread holds at a time.
bool holding()
{
    return sHeld.stream != nullptr && pthread_equal(sHeld.owner, pthread_self());
}

void trace_report_later()
{
    if (sHeld.stream != nullptr && !holding())
        return;
    if (sHeld.stream == nullptr) {
        cookie_io_functions_t io = {};
        io.write = hold_text;
        FILE* stream = fopencookie(nullptr, "w", io);
        if (stream == nullptr) {
            // No stream to hold with: the report comes where it comes.
            return;
        }
        setvbuf(stream, nullptr, _IOFBF, 1 << 16);
        fflush(stdout);
        sHeld.owner = pthread_self();
        sHeld.real = stdout;
        sHeld.stream = stream;
        stdout = stream;
    }
    fflush(sHeld.stream);
    flockfile(sHeld.stream);
    sHeld.places.push_back(sHeld.text.size());
    funlockfile(sHeld.stream);
}

void trace_report_begin()
{
    if (!holding())
        return;
    fflush(sHeld.stream);
    flockfile(sHeld.stream);
    size_t place = sHeld.places.empty() ? sHeld.text.size() : sHeld.places.front();
    if (!sHeld.places.empty())
        sHeld.places.pop_front();
    let_out(place);
    funlockfile(sHeld.stream);
    // The report itself goes out as it is printed.
    stdout = sHeld.real;
}

void trace_report_end()
{
    if (!holding())
        return;
    if (!sHeld.places.empty()) {
        stdout = sHeld.stream;
        return;
    }
    // The last report is out: what followed it, and from now on all, goes
    // straight out.
    FILE* stream = sHeld.stream;
    fflush(stream);
    flockfile(stream);
    let_out(sHeld.text.size());
    sHeld.stream = nullptr;
    funlockfile(stream);
    stdout = sHeld.real;
    fclose(stream);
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
