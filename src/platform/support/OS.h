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

// Work that must not be cut off halfway, such as the writes of one file
// (storage/TraceFlush.cpp: the end syncs the journal of saves first).
// A request to end the program (SIGTERM, SIGINT, SIGHUP) that comes while
// any is under way waits until the last has been released, then flushes
// standard output and ends the program as the signal would; no hold starts
// after it (the thread asking waits for that end). Holds may overlap.
void hold_termination();
void release_termination();
