// The journal's folder, its action files by name, and whether an action's
// writer still runs.
#include "JournalInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <csignal>
#include <unistd.h>
#include <zlib.h>

namespace journal {

// #pragma mark - Files and folders

bool write_at(int fd, const std::string& bytes, uint64_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes `path` and its missing parents, private to the user as the base
// directory rules ask.
bool make_folders(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    }
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The action numbers in the folder, ascending.
std::vector<uint64_t> action_ids(int dirfd, std::vector<std::string>* others)
{
    std::vector<uint64_t> ids;
    int fd = dup(dirfd);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return ids;
    }
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        size_t plen = sizeof kPrefix - 1;
        // Only the names a writer gives: "action-00009" is not action 9.
        bool digits = strncmp(name, kPrefix, plen) == 0 && name[plen] >= '1' && name[plen] <= '9' &&
                      strlen(name + plen) <= 18 &&
                      strspn(name + plen, "0123456789") == strlen(name + plen);
        if (digits)
            ids.push_back(strtoull(name + plen, nullptr, 10));
        else if (others != nullptr)
            others->push_back(name);
    }
    closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string action_name(uint64_t id)
{
    return kPrefix + std::to_string(id);
}

// #pragma mark - Writers

// The pid namespace this process sees its numbers in, 0 when unknown.
uint64_t own_pid_namespace()
{
    struct stat st;
    return stat("/proc/self/ns/pid", &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Whether process `pid` runs, and since when (clock ticks since boot, which
// tell it from a later process given the same number), as /proc tells. One
// that has ended and waits to be reaped runs no more.
Process process_start(int32_t pid, uint64_t* started)
{
    *started = 0;
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ESRCH ? Process::kGone : Process::kUnknown;
    char text[2048];
    ssize_t got = read(fd, text, sizeof text - 1);
    int error = errno;
    close(fd);
    if (got <= 0)
        return got < 0 && error == ESRCH ? Process::kGone : Process::kUnknown;
    text[got] = '\0';
    // The program's name in parentheses may hold anything: the fields are
    // counted from its last ')', the state (the third) first.
    const char* at = strrchr(text, ')');
    if (at == nullptr || at[1] != ' ' || at[2] == '\0')
        return Process::kUnknown;
    at += 2;
    if (*at == 'Z' || *at == 'X' || *at == 'x')
        return Process::kGone;
    for (int field = 3; field < 22; field++) {
        at = strchr(at, ' ');
        if (at == nullptr)
            return Process::kUnknown;
        at++;
    }
    *started = strtoull(at, nullptr, 10);
    return *started != 0 ? Process::kRuns : Process::kUnknown;
}

// Whether the writer of `action`, whose file's lock is held, still writes
// it. The lock alone does not tell: what holds it may outlive a killed
// writer for a moment after the writer was reaped. A writer whose process
// runs no more, or whose number a later process has, is gone; where its
// process cannot be told apart (another pid namespace, /proc unreadable),
// the lock is taken at its word.
bool writer_runs(const Action& action)
{
    if (action.pid <= 0 ||
        (action.pid_namespace != 0 && action.pid_namespace != own_pid_namespace()))
        return true;
    uint64_t started;
    switch (process_start(action.pid, &started)) {
    case Process::kGone:
        return false;
    case Process::kRuns:
        // An older writer's action gives only the number.
        return action.started == 0 || action.started == started;
    case Process::kUnknown:
        return true;
    }
    return true;
}

// #pragma mark - Public helpers

int open_folder(const std::string& folder, std::string* error)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        if (errno == ENOENT)
            *error = "no journal at " + folder + ": nothing has been saved yet";
        else if (errno == ELOOP || errno == ENOTDIR)
            *error = folder + ": not a folder (a link or a file is not taken as the journal)";
        else
            *error = folder + ": " + strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        *error = folder + ": " + strerror(errno);
    } else if (st.st_uid != geteuid()) {
        *error = folder + ": not yours (its owner is user " + std::to_string(st.st_uid) +
                 "): not taken as the journal";
    } else if ((st.st_mode & 077) != 0) {
        // Another user who can write there could put an action in it.
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *error = folder + ": open to other users (mode " + mode +
                 "): not taken as the journal; chmod 700 makes it yours alone";
    } else {
        return fd;
    }
    close(fd);
    errno = EACCES;
    return -1;
}

std::string default_folder()
{
    const char* state = getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/pelkorin";
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/pelkorin";
}

} // namespace journal
