/*
 * Turns path strings into absolute paths and keeps them in entry_ref and BEntry, which name a file
 * without holding it open. The helpers in be_private work on the string, asking the system just
 * for the working directory. BEntry::SetTo makes the path absolute, follows links if asked, then
 * checks the folder, and stores the path once all of that has succeeded. Its outcome stays in
 * fStatus, which the getters test first, so a failed SetTo shows up in each later call.
 */
#include "Entry.h"

#include "Path.h"
#include "HandlerCache.h"
#include "StoragePrivate.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace be_private {

// Trailing slashes go but "." and ".." stay: with "/home" as working directory, "a/../b/" becomes
// "/home/a/../b". `result` is written on success alone.
status_t absolute_path(const char* path, std::string* result)
{
    if (path == nullptr || *path == '\0')
        return B_BAD_VALUE;
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else {
        std::vector<char> cwd(PATH_MAX);
        while (getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE)
                return status_from_errno(errno);
            // ERANGE means the buffer was too short for the directory's name, so it doubles and
            // tries again.
            cwd.resize(cwd.size() * 2);
        }
        full = cwd.data();
        if (full.back() != '/')
            full += '/';
        full += path;
    }
    // The size test keeps "/" itself from becoming empty.
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    *result = std::move(full);
    return B_OK;
}

// Points into `path`, so it is valid only while that string lives unchanged. For "/" the leaf is
// empty.
const char* leaf_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace be_private

using namespace be_private;

entry_ref::entry_ref(const char* absolutePath) : fPath(absolutePath ? absolutePath : "") {}

const char* entry_ref::name() const
{
    return leaf_of(fPath);
}

// On failure `ref` keeps its old value.
status_t get_ref_for_path(const char* path, entry_ref* ref)
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    std::string full;
    status_t status = absolute_path(path, &full);
    if (status != B_OK)
        return status;
    *ref = entry_ref(full.c_str());
    return B_OK;
}

BEntry::BEntry(const entry_ref* ref, bool traverse)
{
    SetTo(ref, traverse);
}

BEntry::BEntry(const char* path, bool traverse)
{
    SetTo(path, traverse);
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse)
{
    if (ref == nullptr || !ref->IsSet()) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->path(), traverse);
}

// Follows `path` while it is a symbolic link. Each target is taken
// relative to the folder of the link that named it, as the kernel does.
static status_t resolve_links(std::string* path)
{
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        // A path that can't be examined ends the walk with B_OK, so a link to a missing file
        // resolves to that missing path.
        if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return B_OK;
        // A link may report size 0, hence PATH_MAX. The extra byte shows truncation: readlink
        // filling the whole buffer means the target may be longer. Such a retry uses up one of the
        // 40 hops.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(path->c_str(), target.data(), target.size());
        if (n < 0)
            return status_from_errno(errno);
        if (static_cast<size_t>(n) >= target.size())
            continue; // the link changed under us: read it again
        std::string next(target.data(), static_cast<size_t>(n));
        if (next.empty())
            return B_ENTRY_NOT_FOUND;
        // A link "/a/b" to "../c" gives "/a/../c"; in the root folder no second slash is added.
        if (next[0] != '/')
            next = folder_of(*path) + (folder_of(*path) == "/" ? "" : "/") + next;
        status_t status = absolute_path(next.c_str(), path);
        if (status != B_OK)
            return status;
    }
    return B_LINK_LIMIT;
}

status_t BEntry::SetTo(const char* path, bool traverse)
{
    Unset();
    std::string full;
    status_t status = absolute_path(path, &full);
    if (status == B_OK && traverse)
        status = resolve_links(&full);
    // The folder must exist; within one handler cache, one that an open
    // in it has just shown to exist is not looked at again.
    if (status == B_OK && !HandlerCache::FolderSeen(full)) {
        struct stat st;
        // stat follows links, so a link to a directory counts as a folder.
        if (stat(folder_of(full).c_str(), &st) != 0)
            status = status_from_errno(errno);
        else if (!S_ISDIR(st.st_mode))
            status = B_NOT_A_DIRECTORY;
        else
            HandlerCache::SawFolderOf(full);
    }
    if (status == B_OK)
        fPath = std::move(full);
    return fStatus = status;
}

void BEntry::Unset()
{
    fPath.clear();
    fStatus = B_NO_INIT;
}

bool BEntry::Exists() const
{
    struct stat st;
    // lstat looks at the link itself, so a dangling link exists.
    return fStatus == B_OK && lstat(fPath.c_str(), &st) == 0;
}

status_t BEntry::GetRef(entry_ref* ref) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (ref == nullptr)
        return B_BAD_VALUE;
    *ref = entry_ref(fPath.c_str());
    return B_OK;
}

status_t BEntry::GetPath(BPath* path) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (path == nullptr)
        return B_BAD_VALUE;
    return path->SetTo(fPath.c_str());
}

status_t BEntry::GetName(char* buffer) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (buffer == nullptr)
        return B_BAD_VALUE;
    // The buffer is B_FILE_NAME_LENGTH (256) bytes, as on the original kits;
    // a leaf is at most NAME_MAX (255) bytes on Linux.
    const char* leaf = leaf_of(fPath);
    // SetTo does not check the leaf's length; a longer one is cut to 255 bytes, leaving room for
    // the terminator.
    size_t length = strnlen(leaf, 255);
    memcpy(buffer, leaf, length);
    buffer[length] = '\0';
    return B_OK;
}
