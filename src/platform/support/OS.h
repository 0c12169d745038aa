// Threads of the kit layer.
#pragma once

#include "SupportDefs.h"
#include <functional>

// Starts `body` on a new thread; the id is valid until a wait_for_thread
// on it has returned.
thread_id spawn_thread(std::function<int32()> body, const char* name = nullptr);
// Waits until the thread has ended; B_BAD_VALUE for an unknown id.
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// The calling thread's id (threads not started by spawn_thread get one too).
thread_id find_thread(const char* name = nullptr);
void snooze(bigtime_t microseconds);

// The processors this process may run on (at least one).
size_t usable_processors();

// Calls `work(from, to)` over the stretches of [0, count): on as many
// threads as the processors this process may run on (at most eight), each
// stretch at least `minimum` long; all on the caller's thread when there is
// one processor or too little to share. Returns when every stretch is done.
// A thread that cannot be made leaves its stretch to the caller. The first
// stretch runs on the caller's thread, the others on threads without a
// handler cache, a type hook or a looper: `work` must not depend on them.
void run_in_stretches(size_t count, size_t minimum,
                      const std::function<void(size_t from, size_t to)>& work);
// Calls `work(from, to)` over [0, count) in pieces of `piece`, each piece
// taken by whichever of `threads` threads (the caller's among them) is free
// next: for work that waits on a disk or a share rather than a processor,
// where a slow answer must not hold back the pieces after it. Threads are
// as in run_in_stretches. Returns when every piece is done.
void run_in_pieces(size_t count, size_t piece, size_t threads,
                   const std::function<void(size_t from, size_t to)>& work);
