// Kit-internal: the one point that every call of the kit that waits goes
// through, for another thread, the GUI thread, the user or time
// (wait_for_thread, snooze, gui_call, a looper's wait until idle, the wait
// for the windows to change). A new call that waits calls before_wait()
// first.
//
// Some waits do not, on purpose: run_in_stretches and run_in_pieces (OS.cpp)
// joining the threads that ran the other parts of its caller's work; an ALL
// batch's read-ahead (BFileReadAhead) waiting for a look under way and, at
// its end, joining its readers; and a work queue (BWorkQueue, WorkQueue.h)
// waiting for its jobs, a batch's saves. Each waits only for threads of its
// own that do the caller's own work on the files it named, run no handler
// and take no message. What they write is told to the kit as any write of
// this process is (a look of the same file no longer holds), so nothing the
// caller learnt changes behind its back; forgetting it there would make the
// caller open again in the middle of its message what it already holds.
#pragma once

#include <memory>

// Any thread, just before it waits: what the thread learnt of the files no
// longer holds (HandlerCache.h), and it lets go of what it holds until its
// next wait (hold_until_wait).
void before_wait();

// Keeps `hold` for the calling thread until it next waits or ends; a new
// hold lets go of the one before. The thread that shows a window takes its
// thread id afterwards, while the window may already be quitting: the
// window's hold keeps it, though its loop has ended, until then.
void hold_until_wait(std::shared_ptr<void> hold);
