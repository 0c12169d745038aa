/*
 * Reads a list of paths from a file or standard input into memory, then cuts it up in one go. The
 * whole data is needed first, because a NUL anywhere in it changes the separator for all of it.
 */
#include "FileList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::vector<std::string> split_file_list(const std::string& data)
{
    // A path may hold a newline but never a NUL, so a NUL decides.
    char separator = data.find('\0') != std::string::npos ? '\0' : '\n';
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find(separator, start);
        if (end == std::string::npos)
            end = data.size();
        // "a\n\nb\n" gives "a" and "b"; the last entry needs no separator after it.
        if (end > start)
            paths.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

bool read_file_list(const std::string& path, std::vector<std::string>* files, std::string* error)
{
    bool fromInput = path == "-";
    int fd = fromInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string data;
    int failure = fd < 0 ? errno : 0;
    char buffer[65536];
    bool tooLarge = false;
    while (failure == 0 && !tooLarge) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Tested before appending, so `data` never grows past the limit; a list of exactly
            // that size is accepted.
            tooLarge = data.size() + static_cast<size_t>(n) > kFileListLimit;
            if (!tooLarge)
                data.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // A read interrupted by a signal leaves `failure` at 0 and is tried again.
            failure = errno;
        }
    }
    if (fd >= 0 && !fromInput)
        close(fd);
    std::string named = fromInput ? std::string("on standard input") : path;
    if (failure != 0) {
        *error = "cannot read the file list " + named + ": " + strerror(failure);
        return false;
    }
    if (tooLarge) {
        *error = "the file list " + named + " is larger than 256 MiB: not a list of files";
        return false;
    }
    std::vector<std::string> paths = split_file_list(data);
    // Reached only on success, so a failed call leaves `files` untouched.
    files->insert(files->end(), paths.begin(), paths.end());
    return true;
}
