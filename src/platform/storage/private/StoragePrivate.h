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

// How many changes this process's BFiles have made to files' data or sizes:
// an end learnt holds only while none came in between.
uint64 data_changes();

} // namespace be_private
