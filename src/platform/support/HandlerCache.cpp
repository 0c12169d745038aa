/*
 * Tags what a thread learns with a number drawn from one process-wide counter, and makes it stale
 * by moving the thread to another number. The folder kept by SawFolderOf is not cleared then:
 * FolderSeen refuses it once its number differs from the thread's current one.
 */
#include "HandlerCache.h"

#include <atomic>

namespace {

std::atomic<uint64> sNextCache{1};
thread_local uint64 tCache = 0;
thread_local uint64 tFolderCache = 0;
thread_local std::string tFolderPath;

// The length of the folder part of an absolute path ("/" for a top-level one).
size_t folder_length(const std::string& path)
{
    // With "/a/b" the slash is at 2 and the folder is "/a"; with "/a" it is at 0, and 1 keeps the
    // "/".
    size_t slash = path.rfind('/');
    return slash == 0 ? 1 : slash;
}

uint64 next_cache()
{
    return sNextCache.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

HandlerCache::Scope::Scope()
{
    tCache = next_cache();
}

HandlerCache::Scope::~Scope()
{
    tCache = 0;
}

uint64 HandlerCache::Current()
{
    return tCache;
}

void HandlerCache::Forget()
{
    if (tCache != 0)
        tCache = next_cache();
}

void HandlerCache::SawFolderOf(const std::string& path)
{
    if (tCache == 0 || path.empty() || path[0] != '/')
        return;
    tFolderCache = tCache;
    tFolderPath.assign(path, 0, folder_length(path));
}

bool HandlerCache::FolderSeen(const std::string& path)
{
    if (tCache == 0 || tFolderCache != tCache || path.empty() || path[0] != '/')
        return false;
    size_t length = folder_length(path);
    return length == tFolderPath.size() && path.compare(0, length, tFolderPath) == 0;
}
