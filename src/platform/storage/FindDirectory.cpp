/*
 * Works out the settings directory from the environment or the password database, then checks it
 * on disk and makes it if asked. Both accepted constants give the same directory. The path is
 * handed to the caller before the disk is looked at, so it is set even when a later step returns
 * an error.
 */
#include "FindDirectory.h"

#include "Path.h"

#include <cerrno>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static bool is_absolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

// $HOME, else the password database's home of the real user.
static std::string home_directory()
{
    const char* home = getenv("HOME");
    if (is_absolute(home))
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no figure, so 16384 bytes stand in.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, so both are tested. pw_dir points into
    // `buffer`; the returned string is a copy that outlives it.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && is_absolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

static std::string settings_directory()
{
    const char* config = getenv("XDG_CONFIG_HOME");
    if (is_absolute(config))
        return config;
    std::string home = home_directory();
    if (home.empty())
        return {};
    return home + (home.back() == '/' ? "" : "/") + ".config";
}

// Makes `path` and its missing parents, as `mkdir -p` would.
static status_t make_directories(const std::string& path)
{
    // The search starts at 1 to skip the root's slash: "/a/b" makes "/a", then "/a/b" when no
    // slash is left.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return status_from_errno(errno);
        if (slash == std::string::npos)
            return B_OK;
    }
}

status_t find_directory(directory_which which, BPath* path, bool create)
{
    if (path == nullptr)
        return B_BAD_VALUE;
    std::string directory;
    switch (which) {
    case B_COMMON_SETTINGS_DIRECTORY:
    case B_USER_SETTINGS_DIRECTORY:
        directory = settings_directory();
        break;
    default:
        return B_BAD_VALUE;
    }
    if (directory.empty())
        return B_ENTRY_NOT_FOUND;

    status_t status = path->SetTo(directory.c_str());
    if (status != B_OK)
        return status;

    struct stat st;
    if (stat(directory.c_str(), &st) != 0) {
        if (errno != ENOENT || !create)
            return status_from_errno(errno);
        status = make_directories(directory);
        if (status != B_OK)
            return status;
        // EEXIST also passes for a plain file, so the result is looked at again, and `st` is
        // filled for the type test below.
        if (stat(directory.c_str(), &st) != 0)
            return status_from_errno(errno);
    }
    return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}
