// A pass-through file system that answers every call after a fixed delay,
// as a network share answers a round trip: the folder BACKING shown at
// MOUNTPOINT, its extended attributes included. The kernel caches nothing
// of it (names, attributes, pages) unless --cache gives the seconds NFS
// and SMB clients keep them, so every call a program makes is a request
// here. Requests are answered on many threads at once, as a server does.
//   delayfs [--delay-us N] [--cache SECONDS] [--threads N] BACKING MOUNTPOINT
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or
// sent SIGTERM. Needs /dev/fuse and the right to mount (root, or fusermount3).
#define FUSE_USE_VERSION 312

#include <fuse3/fuse.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// main sets these three before the loop starts and nothing writes them afterwards, so the request
// threads read them without a lock.
std::string gBacking;
// Nanoseconds, though the option is given in microseconds: --delay-us 200 becomes 200000. Zero
// means no wait at all.
long gDelayNs = 0;
// Seconds. Zero does more than end the timeouts: fs_init then turns direct I/O on as well.
double gCache = 0;

// Every request waits as long as a round trip to a share would take.
void wait_a_trip()
{
    if (gDelayNs <= 0)
        return;
    // nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500000000
    // becomes 1 s and 500000000 ns.
    struct timespec pause = {gDelayNs / 1000000000, gDelayNs % 1000000000};
    // An interrupted nanosleep writes the time left back into pause, so the retry sleeps only the
    // remainder and a signal does not lengthen the trip.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// FUSE paths start with a slash and are relative to the mount, so plain joining is enough: backing
// "/srv/a" and "/b/c" give "/srv/a/b/c". The path must not be null.
std::string real(const char* path)
{
    return gBacking + path;
}

// Turns the -1 and errno of a system call into the negated errno libfuse expects, so a missing
// file gives -ENOENT. Other values pass unchanged, which lets the read, write and attribute
// handlers return their byte counts through it. Call it directly around the system call, before
// anything else can change errno.
int result(int r)
{
    return r < 0 ? -errno : r;
}

void* fs_init(struct fuse_conn_info*, struct fuse_config* cfg)
{
    // The files' own inode numbers, and no caching beyond --cache.
    cfg->use_ino = 1;
    cfg->entry_timeout = gCache;
    cfg->attr_timeout = gCache;
    // Covers names that were not found: at zero, looking up the same missing file twice makes two
    // requests.
    cfg->negative_timeout = gCache;
    // Direct I/O takes reads past the page cache, so each one reaches fs_read. With a cache time
    // set, pages may be kept, but kernel_cache at 0 still has them dropped when the file is opened
    // again.
    cfg->direct_io = gCache > 0 ? 0 : 1;
    cfg->kernel_cache = 0;
    // Keeps libfuse passing paths even where there is a file handle; fs_readdir relies on its path
    // alone.
    cfg->nullpath_ok = 0;
    return nullptr;
}

int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    wait_a_trip();
    // With an open file the descriptor is used, which still works after the name was renamed or
    // removed.
    if (fi != nullptr)
        return result(fstat(static_cast<int>(fi->fh), st));
    // lstat, so that a link is reported as a link; the kernel then follows it itself through
    // fs_readlink.
    return result(lstat(real(path).c_str(), st));
}

int fs_access(const char* path, int mask)
{
    wait_a_trip();
    return result(access(real(path).c_str(), mask));
}

int fs_readlink(const char* path, char* buffer, size_t size)
{
    wait_a_trip();
    // readlink adds no terminator, so one byte is held back for it: a 4096-byte buffer takes at
    // most 4095 bytes of target, and a longer one is cut. Success is 0 here, not the length.
    ssize_t n = readlink(real(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

// Opens the directory afresh for each call and passes offset 0 to fill, which leaves the offsets
// to libfuse. The whole listing therefore costs one trip here, however many entries it has.
int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags)
{
    wait_a_trip();
    DIR* dir = opendir(real(path).c_str());
    if (dir == nullptr)
        return -errno;
    while (struct dirent* entry = readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        // Moves the entry type to where st_mode keeps it: DT_DIR, 4, becomes octal 040000. Only
        // the type and inode are given; permissions and size need fs_getattr.
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        // Non-zero means that fill can take no more; leaving by break still reaches closedir.
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    closedir(dir);
    return 0;
}

int fs_mknod(const char* path, mode_t mode, dev_t device)
{
    wait_a_trip();
    return result(mknod(real(path).c_str(), mode, device));
}

int fs_mkdir(const char* path, mode_t mode)
{
    wait_a_trip();
    return result(mkdir(real(path).c_str(), mode));
}

int fs_unlink(const char* path)
{
    wait_a_trip();
    return result(unlink(real(path).c_str()));
}

int fs_rmdir(const char* path)
{
    wait_a_trip();
    return result(rmdir(real(path).c_str()));
}

int fs_symlink(const char* target, const char* path)
{
    wait_a_trip();
    // The target is stored as given, without the backing folder, because it is resolved later by
    // whoever follows the link.
    return result(symlink(target, real(path).c_str()));
}

int fs_rename(const char* from, const char* to, unsigned int flags)
{
    wait_a_trip();
    // renameat2 carries the flags along, such as RENAME_NOREPLACE; with flags 0 it is a plain
    // rename.
    return result(renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int fs_link(const char* from, const char* to)
{
    wait_a_trip();
    return result(link(real(from).c_str(), real(to).c_str()));
}

int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    wait_a_trip();
    if (fi != nullptr)
        return result(fchmod(static_cast<int>(fi->fh), mode));
    return result(chmod(real(path).c_str(), mode));
}

int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    wait_a_trip();
    if (fi != nullptr)
        return result(fchown(static_cast<int>(fi->fh), uid, gid));
    return result(lchown(real(path).c_str(), uid, gid));
}

int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    wait_a_trip();
    if (fi != nullptr)
        return result(ftruncate(static_cast<int>(fi->fh), size));
    return result(truncate(real(path).c_str(), size));
}

int fs_utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi)
{
    wait_a_trip();
    if (fi != nullptr)
        return result(futimens(static_cast<int>(fi->fh), times));
    // Changes the times of a link itself, as lchown does for its owner.
    return result(utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fs_open(const char* path, struct fuse_file_info* fi)
{
    wait_a_trip();
    // The kernel has applied O_NOFOLLOW while walking the path, before the open arrives here.
    int fd = open(real(path).c_str(), fi->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    // The handle carries the descriptor to the later calls on this open file, until fs_release
    // closes it.
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    wait_a_trip();
    int fd = open(real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    wait_a_trip();
    // pread takes its own offset, so several threads can read through one descriptor without
    // disturbing a shared position. A short count, or 0 at the end of the file, is returned as it
    // is.
    return result(static_cast<int>(pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    wait_a_trip();
    return result(static_cast<int>(pwrite(static_cast<int>(fi->fh), buffer, size, offset)));
}

int fs_statfs(const char* path, struct statvfs* st)
{
    wait_a_trip();
    return result(statvfs(real(path).c_str(), st));
}

// Sent at each close of a descriptor, possibly several times for one open file when it was
// duplicated, so the descriptor must stay open here.
int fs_flush(const char*, struct fuse_file_info*)
{
    wait_a_trip();
    return 0;
}

int fs_release(const char*, struct fuse_file_info* fi)
{
    // The kernel does not wait for a release: no trip is felt.
    close(static_cast<int>(fi->fh));
    return 0;
}

int fs_fsync(const char*, int dataOnly, struct fuse_file_info* fi)
{
    wait_a_trip();
    int fd = static_cast<int>(fi->fh);
    return result(dataOnly ? fdatasync(fd) : fsync(fd));
}

int fs_setxattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    wait_a_trip();
    return result(lsetxattr(real(path).c_str(), name, value, size, flags));
}

// Size 0 asks only for the length, so a program that asks for the length and then the value pays
// two trips.
int fs_getxattr(const char* path, const char* name, char* value, size_t size)
{
    wait_a_trip();
    return result(static_cast<int>(lgetxattr(real(path).c_str(), name, value, size)));
}

int fs_listxattr(const char* path, char* list, size_t size)
{
    wait_a_trip();
    return result(static_cast<int>(llistxattr(real(path).c_str(), list, size)));
}

int fs_removexattr(const char* path, const char* name)
{
    wait_a_trip();
    return result(lremovexattr(real(path).c_str(), name));
}

void usage()
{
    fprintf(stderr, "usage: delayfs [--delay-us N] [--cache SECONDS] [--threads N] BACKING "
                    "MOUNTPOINT\n");
    exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    // Also bounds the throughput: 64 threads with a 1 ms delay answer at most about 64000 requests
    // a second.
    unsigned threads = 64;
    int i = 1;
    // Options come in pairs of name and value. For "--delay-us 200 /a /b", i goes from 1 to 3 and
    // argc is 5, which leaves the two folders required below.
    for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        std::string option = argv[i];
        char* end = nullptr;
        double value = strtod(argv[i + 1], &end);
        // Refuses a value with no number, with trailing text such as "12x", or below zero.
        if (end == argv[i + 1] || *end != '\0' || value < 0)
            usage();
        if (option == "--delay-us")
            gDelayNs = static_cast<long>(value * 1000);
        else if (option == "--cache")
            gCache = value;
        else if (option == "--threads" && value >= 1)
            threads = static_cast<unsigned>(value);
        else
            usage();
    }
    if (argc - i != 2)
        usage();
    char backing[PATH_MAX];
    // Makes the path absolute and fails if the folder does not exist.
    if (realpath(argv[i], backing) == nullptr) {
        fprintf(stderr, "delayfs: %s: %s\n", argv[i], strerror(errno));
        return 1;
    }
    gBacking = backing;
    const char* mountpoint = argv[i + 1];
    // A delay of a fifth of a millisecond is not lost in the timer's slack.
    prctl(PR_SET_TIMERSLACK, 1UL);

    // Zeroed first, so operations not set below stay null and libfuse deals with them itself.
    struct fuse_operations ops {};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.access = fs_access;
    ops.readlink = fs_readlink;
    ops.readdir = fs_readdir;
    ops.mknod = fs_mknod;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
    ops.link = fs_link;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.open = fs_open;
    ops.create = fs_create;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.statfs = fs_statfs;
    ops.flush = fs_flush;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.setxattr = fs_setxattr;
    ops.getxattr = fs_getxattr;
    ops.listxattr = fs_listxattr;
    ops.removexattr = fs_removexattr;

    char self[] = "delayfs";
    char dashO[] = "-o";
    char options[] = "fsname=delayfs,subtype=delayfs";
    char* fuseArgv[] = {self, dashO, options, nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    struct fuse* fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (fuse == nullptr)
        return 1;
    if (fuse_mount(fuse, mountpoint) != 0) {
        fuse_destroy(fuse);
        return 1;
    }
    // Lets SIGTERM end the loop instead of the process, so that the unmount below still runs.
    if (fuse_set_signal_handlers(fuse_get_session(fuse)) != 0) {
        fuse_unmount(fuse);
        fuse_destroy(fuse);
        return 1;
    }
    struct fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, threads);
    // Equal to the maximum, so threads once started are kept rather than ended and created again
    // between bursts.
    fuse_loop_cfg_set_idle_threads(config, threads);
    int status = fuse_loop_mt(fuse, config);
    fuse_loop_cfg_destroy(config);
    // Undone in reverse order of setup; the session belongs to fuse, so its handlers go before
    // fuse_destroy.
    fuse_remove_signal_handlers(fuse_get_session(fuse));
    fuse_unmount(fuse);
    fuse_destroy(fuse);
    return status == 0 ? 0 : 1;
}
