// Paths: absolute path strings with their leaf.
#pragma once

#include "SupportDefs.h"
#include <string>

class BEntry;
struct entry_ref;

class BPath {
public:
    BPath() = default;
    BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
    BPath(const BEntry* entry);
    BPath(const entry_ref* ref);

    // Joins `dir` and `leaf` with one '/'; `normalize` resolves "." and ".."
    // and links, and fails when the path does not exist.
    status_t SetTo(const char* dir, const char* leaf = nullptr, bool normalize = false);
    status_t SetTo(const BEntry* entry);
    status_t SetTo(const entry_ref* ref);
    status_t Append(const char* leaf, bool normalize = false);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // Null while the path is not initialised.
    const char* Path() const;
    const char* Leaf() const;

private:
    std::string fPath;
    status_t fStatus = B_NO_INIT;
};
