// Path helpers shared by the entry, path and node code.
#pragma once

#include "SupportDefs.h"
#include <string>

namespace be_private {

// `path` made absolute against the working directory, lexically: links are
// not resolved and "." and ".." stay. Trailing slashes go (except for "/").
status_t absolute_path(const char* path, std::string* result);

// What follows the last '/'.
const char* leaf_of(const std::string& path);

// The folder part: everything before the last '/', "/" for a top-level entry.
std::string folder_of(const std::string& path);

} // namespace be_private

namespace be_private {

// A stretch of one thread's work that waits for nothing outside it: the
// handling of one message by a looper, up to the first time it waits for the
// user, the GUI thread or another thread. Within one, a file the kit opened is
// taken as it found it: a node set to the path a BFile opened shares the
// BFile's descriptor without looking the path up again, and the BFile's end
// is the one it learnt, moved by this process's own writes. A whole step of a
// batch (load, copy, save) is one such stretch; a load and a later save are
// two, and the save looks again.
//
// The current stretch's number, unique in the process; 0 outside one.
uint64 current_span();
// A looper starts one before a message and ends it after.
void begin_span();
void end_span();
// Called where the thread is about to wait: what it learnt no longer holds.
void break_span();

// The folder of the absolute `path` exists: an open of the path has just
// succeeded, or the folder was looked at. Kept for the current stretch only,
// and only the last one, so that a batch through one folder looks at it no
// more than its files are opened.
void saw_folder_of(const std::string& path);
// Whether the folder of the absolute `path` is the last one seen in this
// stretch.
bool folder_seen(const std::string& path);

// How many changes this process's BFiles have made to files' data or sizes:
// an end learnt holds only while none came in between.
uint64 data_changes();

} // namespace be_private
