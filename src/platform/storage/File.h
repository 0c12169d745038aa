// Files: a node whose data can be read and written.
#pragma once

#include "Node.h"

#include <memory>

class BList;

enum : uint32 {
    B_READ_ONLY = 0x0000,
    B_WRITE_ONLY = 0x0001,
    B_READ_WRITE = 0x0002,
    B_FAIL_IF_EXISTS = 0x0100,
    B_CREATE_FILE = 0x0200,
    B_ERASE_FILE = 0x0400,
    B_OPEN_AT_END = 0x0800,
};

class BFile : public BNode {
public:
    BFile() = default;
    BFile(const entry_ref* ref, uint32 openMode);
    BFile(const char* path, uint32 openMode);

    status_t SetTo(const entry_ref* ref, uint32 openMode);
    status_t SetTo(const char* path, uint32 openMode);

    // Both return the bytes moved or a negative status. Write goes on after
    // a partial write; a write that cannot finish returns the error.
    ssize_t Read(void* buffer, size_t size);
    ssize_t Write(const void* buffer, size_t size);
    // Returns the new position or a negative status. SEEK_SET, SEEK_CUR,
    // SEEK_END as in <stdio.h>. The end is the file's end now, except that
    // within the handling of one message (until it waits for anything) the
    // end learnt at the open or at the last SEEK_END, moved by the writes of
    // this process's BFiles, stands: another program's change in that time
    // is not seen.
    int64 Seek(int64 position, uint32 seekMode);
    int64 Position() const;
    status_t GetSize(int64* size) const;
    status_t SetSize(int64 size);
    status_t Sync();

    bool IsReadable() const;
    bool IsWritable() const;

private:
    // Whether fEnd still holds: learnt in the current handler cache
    // (HandlerCache.h), and no BFile of this process changed a file's data
    // since.
    bool KnowsEnd() const;
    void LearnEnd(int64 end, uint64 changes);
    void AfterChange(bool known, int64 end);

    uint32 fMode = 0;
    // A regular file's position is kept here rather than in the kernel.
    bool fOwnPosition = false;
    int64 fPosition = 0;
    // A regular file's end as last learnt, for SEEK_END.
    int64 fEnd = 0;
    uint64 fEndCache = 0;
    uint64 fEndChanges = 0;
};

// Opens and reads the files of a list ahead of the calling thread, on other
// threads, while it goes through them in order: a BFile this thread sets to
// the list's next path with `openMode` gets the open file and what was read
// of it (the named attributes, its last `tail` bytes) instead of asking the
// file system again. As the rest of what the kit learns of a file, that
// holds only while the handler cache lasts (until the thread waits for
// anything), while the file is still in its folder and unchanged as far as
// its change time tells, and for what this process did not change in
// between; anything else is asked of the file. A file the look could not
// open, or that is not a regular file, is opened by the BFile as usual.
// Nothing is done on one processor, for a list of one file, or outside a
// handler cache. With `refound`, the caller looks each file up again by its
// path before it writes it (a batch's saves do, on threads of their own,
// when the files are slow to answer): then, where the looks take long, a
// look is taken as it is, without asking the file system whether the file
// is still there and unchanged.
// `refs` (entry_ref pointers) and `attributes` must stay as they are until
// the read-ahead is gone.
class BFileReadAhead {
public:
    BFileReadAhead(const BList* refs, uint32 openMode, const char* const* attributes,
                   int32 attributeCount, size_t tail, bool refound = false);
    ~BFileReadAhead();
    BFileReadAhead(const BFileReadAhead&) = delete;
    BFileReadAhead& operator=(const BFileReadAhead&) = delete;

    struct state;

private:
    std::unique_ptr<state> fState;
};
