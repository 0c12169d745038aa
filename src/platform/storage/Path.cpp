/*
 * Builds absolute path strings. The constructors, Append and the other overloads lead to the SetTo
 * that takes a folder and a leaf, which clears the object first and stores the new path only once
 * each step has worked. A failed SetTo therefore leaves no old path behind, and Path and Leaf give
 * null.
 */
#include "Path.h"

#include "Entry.h"
#include "StoragePrivate.h"

#include <cerrno>
#include <cstdlib>

using namespace be_private;

BPath::BPath(const char* dir, const char* leaf, bool normalize)
{
    SetTo(dir, leaf, normalize);
}

BPath::BPath(const BEntry* entry)
{
    SetTo(entry);
}

BPath::BPath(const entry_ref* ref)
{
    SetTo(ref);
}

status_t BPath::SetTo(const char* dir, const char* leaf, bool normalize)
{
    Unset();
    if (dir == nullptr)
        return fStatus = B_BAD_VALUE;
    bool hasLeaf = leaf != nullptr && *leaf != '\0';
    if (hasLeaf && leaf[0] == '/')
        return fStatus = B_BAD_VALUE;

    std::string full;
    status_t status = absolute_path(dir, &full);
    if (status != B_OK)
        return fStatus = status;
    if (hasLeaf) {
        // The root already ends in '/': "/" and "tmp" give "/tmp", "/home" and "tmp" give
        // "/home/tmp".
        std::string joined = full + (full == "/" ? "" : "/") + leaf;
        status = absolute_path(joined.c_str(), &full);
        if (status != B_OK)
            return fStatus = status;
    }
    if (normalize) {
        // Given a null buffer, realpath allocates the result, which is freed once copied.
        char* resolved = realpath(full.c_str(), nullptr);
        if (resolved == nullptr)
            return fStatus = status_from_errno(errno);
        full = resolved;
        free(resolved);
    }
    fPath = std::move(full);
    return fStatus = B_OK;
}

status_t BPath::SetTo(const BEntry* entry)
{
    if (entry == nullptr) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    if (entry->InitCheck() != B_OK) {
        Unset();
        return fStatus = entry->InitCheck();
    }
    return SetTo(entry->Path());
}

status_t BPath::SetTo(const entry_ref* ref)
{
    if (ref == nullptr || !ref->IsSet()) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->path());
}

status_t BPath::Append(const char* leaf, bool normalize)
{
    if (fStatus != B_OK)
        return B_BAD_VALUE;
    // A copy, because SetTo clears fPath before it reads `dir`. If the join fails, the path held
    // before is gone too.
    std::string dir = fPath;
    return SetTo(dir.c_str(), leaf, normalize);
}

void BPath::Unset()
{
    fPath.clear();
    fStatus = B_NO_INIT;
}

const char* BPath::Path() const
{
    return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char* BPath::Leaf() const
{
    return fStatus == B_OK ? leaf_of(fPath) : nullptr;
}
