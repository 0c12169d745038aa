// Kit-internal: what a read-ahead (BFileReadAhead, File.h) found of one file
// before the thread that goes through the list opened it.
//
// A look holds while the handler cache it was taken in lasts (HandlerCache.h),
// while the file's change time is the one the look saw, and only for what
// this process did not change since: its last bytes while no BFile of this
// process changed the same file's data (or a file it could not tell), an
// attribute while no node of this process wrote or removed an attribute of
// the same file (or of a file it could not tell). Each value serves one read; anything it does
// not hold, or holds no longer, is asked of the file.
#pragma once

#include "SupportDefs.h"

#include <memory>
#include <string>
#include <vector>

struct early_look {
    early_look() = default;
    early_look(const early_look&) = delete;
    early_look& operator=(const early_look&) = delete;
    ~early_look();

    int fd = -1; // the open file, until a BFile takes it
    uint64 cache = 0;
    uint64 device = 0;
    uint64 inode = 0;
    int64 size = 0;
    // Taken without the check that the file is still at its path and
    // unchanged: the taker finds it again before it writes.
    bool unchecked = false;
    // When its data or attributes last changed, as the look saw it.
    int64 changedSeconds = 0;
    int64 changedNanoseconds = 0;
    // The count of data changes (of any file) before the file was taken.
    uint64 takenChanges = 0;
    // The counts of data and of attribute writes up to which none was to
    // this file.
    uint64 dataWrites = 0;
    uint64 attributeWrites = 0;

    enum state : uint8 { kUnknown, kPresent, kAbsent, kServed };
    struct value {
        const std::string* key;
        state what = kUnknown;
        std::string stored;
    };
    std::vector<value> values;
    // The file's last bytes, up to its end at `size`.
    std::string tail;
};

namespace read_ahead {

// The look the calling thread's read-ahead took of `path`, opened with
// `flags`, if it is the one its list has next: the caller owns its
// descriptor then. Null when there is none (the caller opens the file), and
// when the file changed since the look as far as the file system tells
// (its change time), or is no longer in any folder (removed, or replaced by
// a rename): a save must not go to a file nobody can find.
std::unique_ptr<early_look> take(const char* path, int flags);

// How many looks this process's BFiles have taken, and how many reads their
// last bytes served, for tests.
uint64 taken();
uint64 tails_served();

// Returns once the calling thread's read-ahead (if any) has looked at every
// file it may look at before more are taken: what the looks found is then
// fixed, for a test to change the files after.
void settle();

// Whether `look` still holds (see above, for its attributes).
bool holds(early_look* look);

// The stored value of `key` as `look` found it, decoded as
// attribute_codec::read would: true with `*status` when it serves this read.
bool serve(early_look* look, const std::string& key, type_code* type, std::string* value,
           status_t* status);

// The bytes at [position, position + size) when `look` holds all of them and
// no data of its file changed since: true with them copied.
bool serve_tail(early_look* look, int64 position, void* buffer, size_t size);

// A node of this process wrote or removed an attribute of the file (device,
// inode); 0 and 0 for a file it cannot tell.
void wrote_attribute(uint64 device, uint64 inode);
// A BFile of this process changed the data of the file (device, inode); 0
// and 0 for a file it cannot tell.
void wrote_data(uint64 device, uint64 inode);

} // namespace read_ahead
