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

// Opens `path` as a node does (close-on-exec; a file it makes readable by
// all and writable by its owner), again when a signal cuts the open short:
// the descriptor, or -1 with errno set.
int open_node(const char* path, int flags);

// How many changes this process's BFiles have made to files' data or sizes:
// an end learnt holds only while none came in between.
uint64 data_changes();

} // namespace be_private
