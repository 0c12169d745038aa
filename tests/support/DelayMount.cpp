/*
 * Runs the delayfs program as a child to serve a delayed view of a folder, waits until the mount
 * is visible, and takes both down again. A check or mount that fails leaves fPath empty and a
 * reason in fWhy, so callers look at the path first. stop() serves both the timeout and the
 * destructor.
 */
#include "DelayMount.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

namespace {

// A mounted folder has a device number of its own; until then it shares its parent's. A failing
// stat counts as not mounted yet.
bool is_mounted(const std::string& point, const std::string& parent)
{
    struct stat inside {
    }, outside{};
    return stat(point.c_str(), &inside) == 0 && stat(parent.c_str(), &outside) == 0 &&
           inside.st_dev != outside.st_dev;
}

} // namespace

DelayMount::DelayMount(const TempDir& dir, const std::string& delayfs, double delayUs,
                       double cacheSeconds)
{
    if (access(delayfs.c_str(), X_OK) != 0) {
        fWhy = "no " + delayfs +
               " (it is built with the benchmark, -DPELKORIN_BENCH=ON, where libfuse3-dev is "
               "installed)";
        return;
    }
    if (!running_as_root()) {
        fWhy = "mounting a FUSE file system needs root here";
        return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        fWhy = std::string("/dev/fuse: ") + strerror(errno);
        return;
    }
    fBacking = dir.file("share-files");
    fPoint = dir.file("share");
    if (mkdir(fBacking.c_str(), 0755) != 0 || mkdir(fPoint.c_str(), 0755) != 0) {
        fWhy = std::string("mkdir: ") + strerror(errno);
        return;
    }
    ChildSetup setup;
    // No destructor runs if the test crashes, so the kernel has to end delayfs then.
    setup.dieWithCaller = true;
    fChild = start_child({delayfs, "--delay-us", std::to_string(delayUs), "--cache",
                          std::to_string(cacheSeconds), fBacking, fPoint},
                         setup);
    // Mounted once the folder is on another device than its parent; a
    // delayfs that ended says why on its standard error.
    for (int attempt = 0; attempt < 1000; attempt++) {
        if (is_mounted(fPoint, dir.path())) {
            fPath = fPoint;
            return;
        }
        int status = 0;
        if (waitpid(fChild.pid, &status, WNOHANG) == fChild.pid) {
            // waitpid has already reaped the child, so stop() must not signal or wait for this pid
            // again.
            fChild.pid = -1;
            close(fChild.execErrors);
            fWhy = "delayfs could not mount (status " + std::to_string(status) + ")";
            return;
        }
        usleep(10000);
    }
    fWhy = "delayfs did not mount within 10 seconds";
    stop();
}

DelayMount::~DelayMount()
{
    stop();
}

void DelayMount::stop()
{
    if (fChild.pid > 0) {
        // delayfs unmounts as it ends.
        kill(fChild.pid, SIGTERM);
        wait_child(fChild);
        fChild.pid = -1;
    }
    // fPoint is set even if nothing was mounted; the unmount then fails and its result is ignored.
    if (!fPoint.empty())
        umount2(fPoint.c_str(), MNT_DETACH);
}

} // namespace test
