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
