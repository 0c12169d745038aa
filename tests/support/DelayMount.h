// A folder served through bench/delayfs: every call on it answered after a
// fixed delay, as on a network share, for the tests and the benchmark.
#pragma once

#include "TestSupport.h"

#include <string>

namespace test {

// `dir`/share shows `dir`/share-files, each call delayed by `delayUs`
// microseconds, the kernel caching names and attributes for `cacheSeconds`.
// Empty, with the reason in `why`, where it cannot be mounted (no delayfs
// built, no /dev/fuse, not root). Unmounted when the object goes.
class DelayMount {
public:
    DelayMount(const TempDir& dir, const std::string& delayfs, double delayUs,
               double cacheSeconds = 0);
    ~DelayMount();
    DelayMount(const DelayMount&) = delete;
    DelayMount& operator=(const DelayMount&) = delete;
    const std::string& path() const { return fPath; }
    // The same files, straight on the local disk.
    const std::string& backing() const { return fBacking; }
    const std::string& why() const { return fWhy; }

private:
    void stop();

    Child fChild;
    std::string fPoint, fPath, fBacking, fWhy;
};

} // namespace test
