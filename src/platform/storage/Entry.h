// Entries: references to files by absolute path.
#pragma once

#include "SupportDefs.h"
#include <string>

class BPath;

// Names a file by its absolute path. A plain copyable value: it does not
// hold the file open and does not follow the file if it is renamed.
struct entry_ref {
    entry_ref() = default;
    explicit entry_ref(const char* absolutePath);

    // The absolute path; empty for an unset ref.
    const char* path() const { return fPath.c_str(); }
    // The leaf name: what follows the last '/'.
    const char* name() const;
    bool IsSet() const { return !fPath.empty(); }

    bool operator==(const entry_ref& other) const { return fPath == other.fPath; }
    bool operator!=(const entry_ref& other) const { return fPath != other.fPath; }

private:
    std::string fPath;
};

// Makes `path` absolute (against the working directory, without resolving
// links) and stores it in `ref`. The file need not exist.
status_t get_ref_for_path(const char* path, entry_ref* ref);

class BEntry {
public:
    BEntry() = default;
    BEntry(const entry_ref* ref, bool traverse = false);
    BEntry(const char* path, bool traverse = false);

    // B_OK when the entry's folder exists; the entry itself need not.
    // Within the handling of one message (until it waits for anything), a
    // folder that the last open of a file succeeded in is taken to exist.
    // With `traverse` a symbolic link is resolved to what it points at.
    status_t SetTo(const entry_ref* ref, bool traverse = false);
    status_t SetTo(const char* path, bool traverse = false);
    status_t InitCheck() const { return fStatus; }
    void Unset();

    bool Exists() const;
    status_t GetRef(entry_ref* ref) const;
    status_t GetPath(BPath* path) const;
    status_t GetName(char* buffer) const;

    const char* Path() const { return fPath.c_str(); }

    // Renames the entry to `newPath` (in the same file system), replacing an
    // existing file there only with `clobber`. The entry then names the new path.
    status_t Rename(const char* newPath, bool clobber = false);

private:
    std::string fPath;
    status_t fStatus = B_NO_INIT;
};
