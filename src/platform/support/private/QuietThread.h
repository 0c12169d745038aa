// Kit-internal: the threads the kit starts for a caller's own work on files
// (a read-ahead's looks, a work queue's jobs).
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace be_private {

// Starts `body` on a new thread, added to `threads`, that takes no signal
// sent to the process (its handlers run on the program's own threads); a
// fault of its own still reaches its handler. False when no thread can be
// made.
bool start_quiet_thread(std::vector<std::thread>* threads, std::function<void()> body);

} // namespace be_private
