/*
 * Numbers the current span of work on each thread and keeps the last folder seen with the number
 * it was seen in, so a new or ended span makes that folder stale without clearing it.
 */
#include "StoragePrivate.h"

#include <atomic>

namespace {

// Starts at 1, since 0 stands for no span.
std::atomic<uint64> sNextSpan{1};
thread_local uint64 tSpan = 0;
thread_local uint64 tFolderSpan = 0;
thread_local std::string tFolderPath;

// The length of the folder part of an absolute path ("/" for a top-level one).
size_t folder_length(const std::string& path)
{
    // "/a/b" gives 2 for "/a"; "/a" gives 1 for "/".
    size_t slash = path.rfind('/');
    return slash == 0 ? 1 : slash;
}

} // namespace

namespace be_private {

uint64 current_span()
{
    return tSpan;
}

void begin_span()
{
    tSpan = sNextSpan.fetch_add(1, std::memory_order_relaxed);
}

void end_span()
{
    tSpan = 0;
}

void break_span()
{
    // Outside a span this must not start one.
    if (tSpan != 0)
        begin_span();
}

void saw_folder_of(const std::string& path)
{
    if (tSpan == 0 || path.empty() || path[0] != '/')
        return;
    tFolderSpan = tSpan;
    tFolderPath.assign(path, 0, folder_length(path));
}

bool folder_seen(const std::string& path)
{
    if (tSpan == 0 || tFolderSpan != tSpan || path.empty() || path[0] != '/')
        return false;
    size_t length = folder_length(path);
    return length == tFolderPath.size() && path.compare(0, length, tFolderPath) == 0;
}

} // namespace be_private
