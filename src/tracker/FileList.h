// Selections too long for the command line come as a list of paths.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The paths of a list: NUL-separated as `find -print0` writes them when the
// data holds a NUL, else one a line. Empty entries are left out.
std::vector<std::string> split_file_list(const std::string& data);

// A list is at most this large: a million songs' paths take a tenth of it,
// and a device such as /dev/zero would be read for ever.
constexpr size_t kFileListLimit = 256u << 20;

// Adds the paths of the list at `path` ("-" for standard input) to `files`.
// False, with the reason in `error`, when the list cannot be read.
bool read_file_list(const std::string& path, std::vector<std::string>* files, std::string* error);
