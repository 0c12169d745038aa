// The journal of saves: what each save replaced, so that `pelkorin-history`
// can list the saves and give the files back.
//
// The journal is a folder ($XDG_STATE_HOME/pelkorin/, mode 0700) holding one
// file per action ("action-N", N counting up): the saves one message made (a
// Save, a Next, an ALL batch), or an undo. A file starts with a 16-byte magic
// line; then come records, each a 12-byte head (sync word, payload length,
// CRC-32 of the payload, little-endian) and its payload. Only the process
// that made an action appends to its file, and holds an flock on it while it
// does; its first record names that process (its number, its start and its
// pid namespace), so that a lock held a moment after a killed writer was
// reaped is not taken for a writer still at work. It reserves room ahead (zeros, allocated on the
// disk) and copies each record into a shared mapping of the file, its sync word last: a record is
// in the kernel's page cache, as with a write(2), without a system call for
// each. A record cut short by a kill can only be the file's last, and reading
// stops there; zeros after the last record of an unfinished action are room
// its writer had reserved. The end of an action, or a program that ends
// before it, cuts the file to its records. The folder keeps the newest
// actions within a bound of count and size; older ones are dropped whole.
//
// Plain C++ and POSIX: the editor's kit and the command both use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace journal {

constexpr size_t kBlockSize = 128;
// No action file grows past this (a writer stops recording there), so a
// larger file named like one is not one and is not read.
constexpr uint64_t kMaxActionBytes = 4ull << 30;
// How much the folder keeps: the newest actions, at most `actions` of them,
// back to the one that reaches `bytes` (kept whole), so the newest action
// stays however large it is.
struct Bound {
    size_t actions = 50;
    uint64_t bytes = 100ull << 20;
};

// One extended attribute a save writes: its whole stored value before (or
// none) and the value the save writes (an undo may remove it instead).
struct AttrChange {
    std::string key; // "user.Title"
    bool had_old = false;
    std::string old_value;
    bool removes = false;
    std::string new_value;
};

// Recorded before a save changes a file: where and what the file is, what is
// there now of what the save writes, and what it writes.
struct FileBefore {
    uint32_t seq = 0; // counts the action's files from 0
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    // The block goes over the old tag, or is appended when there was none;
    // an undo may instead cut the file's last 128 bytes (the tag) off.
    bool writes_block = false;
    bool removes_block = false;
    bool had_tag = false;  // the file's last 128 bytes start with "TAG"
    std::string old_block; // those 128 bytes, when had_tag
    std::string new_block; // the 128 bytes written, when writes_block
    std::vector<AttrChange> attrs;
};

// One part of a save that failed: "tag" or an attribute's key, and the
// status's name as the trace prints it.
struct Failure {
    std::string what;
    std::string status;
};

// Recorded after the save of the file last recorded before: what did not
// get written.
struct FileAfter {
    uint32_t seq = 0;
    std::vector<Failure> failures;
};

// An action as read back.
struct File {
    FileBefore before;
    bool done = false; // its FileAfter was read
    FileAfter after;
};
struct Action {
    uint64_t id = 0;
    int64_t time = 0; // seconds since the epoch
    int32_t pid = 0;
    std::string what;
    uint64_t undoes = 0;       // the action an undo gave files back for, else 0
    std::vector<File> files;   // as many as the reading asked for
    uint64_t file_count = 0;   // its files, each once
    uint64_t failed_count = 0; // of which failed in part or whole
    uint64_t records = 0;      // its files' records (a file may have several)
    uint64_t failed_records = 0;
    bool ended = false;   // its end record was read
    bool running = false; // its writer still holds it, and runs
    // The writer's process: its start in clock ticks since boot and its pid
    // namespace's inode (0 in actions of older writers).
    uint64_t started = 0;
    uint64_t pid_namespace = 0;
    std::string damage; // what was skipped at its end, if anything
    std::string path;
};

// The journal folder: $XDG_STATE_HOME/pelkorin when XDG_STATE_HOME is an
// absolute path, else $HOME/.local/state/pelkorin.
std::string default_folder();

// The journal folder, open, when it is a folder (not a link), the user's
// own and closed to everybody else (mode 0700): what it holds says which
// files to write. Else -1 with the reason, naming the folder, in `error`.
int open_folder(const std::string& folder, std::string* error);

// How much of an action a reading keeps. Every depth fills the counts.
enum class Depth {
    kSummary,  // no files
    kFailures, // the files that failed, each with its path and failures only
    kOutcomes, // every file with its path and outcome, not what it wrote
    kWhole,
};

// Reads every action of `folder`, oldest first. False with `error` when the
// folder is missing, cannot be read or is not taken (open_folder); files
// that are not actions of ours (another name, not a regular file, not the
// user's own, too large, unreadable) are named in `warnings` and left alone.
bool read_actions(const std::string& folder, std::vector<Action>* actions, std::string* error,
                  std::vector<std::string>* warnings, Depth depth = Depth::kWhole);
// One action file.
bool read_action(const std::string& path, Action* action, std::string* error,
                 Depth depth = Depth::kWhole);
// The action file of `id` in `folder`.
std::string action_path(const std::string& folder, uint64_t id);

// Appends one action. Opening errors are kept in error(); a writer that
// could not open records nothing and says so once.
class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates the action's file in `folder` (made 0700 if missing), writes
    // its first record and syncs it, and drops the oldest actions past the
    // bound. False when the journal cannot be written.
    bool Begin(const std::string& folder, const std::string& what, uint64_t undoes = 0,
               Bound bound = {});
    // Takes up the unfinished action `id` of `folder`, whose writer is gone,
    // to record the rest of it: what a kill cut short at its end is cut off
    // and the next records follow its last whole one. False when it cannot
    // be written, is still being written or has ended.
    bool Continue(const std::string& folder, uint64_t id);
    bool IsOpen() const { return fFd >= 0; }
    uint64_t Id() const { return fId; }
    const std::string& Error() const { return fError; }
    int ErrorCode() const { return fErrno; }

    // Reaches the kernel before it returns: write it before changing the
    // file. A writer that cannot write it closes.
    void Before(const FileBefore& before);
    // Kept until the next record, which goes out with it in one write.
    void After(const FileAfter& after);

    // A file's record, in the kernel's hands before it returns, with the
    // file's number in the action in `seq`; false with errno set when it
    // could not be written: then it is not kept and the writer stays open,
    // for the next files (which may fit) and the action's end.
    bool Record(const FileBefore& before, uint32_t* seq);
    // Every record written so far, on the disk (fdatasync) once this
    // returns true: a file is changed only after its record is. One call
    // covers as many records as came since the last. False with errno set
    // when the sync fails; outcomes that do not fit on the disk do not make
    // it fail, they wait for the next record or the end.
    bool Durable();
    // Durable in two halves, for a sync made on another thread: the first
    // puts out the outcomes waiting (as Durable does) and gives where the
    // records end, false with errno set when the writer is closed; `end`
    // equal to SyncedTo() means nothing is to sync. Once fdatasync of the
    // file returned 0 after it, Synced(end) says so. Records put meanwhile
    // wait for the next sync.
    bool StartDurable(uint64_t* end);
    void Synced(uint64_t end) { fSynced = std::max(fSynced, end); }
    uint64_t SyncedTo() const { return fSynced; }
    // The descriptor a sync made elsewhere syncs, or -1.
    int Descriptor() const { return fFd; }
    // The outcome of the file numbered `after.seq`; other files' records
    // may stand between its record and this one. Goes out as After does,
    // or with the next Durable.
    void Outcome(const FileAfter& after);
    // Writes the end record, syncs and closes.
    void End();
    // Writes what is kept and syncs, for a program that ends before End.
    void Sync();

    uint32_t Files() const { return fFiles; }

private:
    // The folder, open when it can be the journal; else -1, the reason kept.
    int OpenFolder(const std::string& folder);
    void Append(const std::string& payload);
    void Flush();
    void Fail(const std::string& what, int error);
    // Copies whole records into the mapping, or writes them where there is
    // none. False with errno set.
    bool Put(const std::string& records);
    bool Map(size_t needed);
    void Unmap();
    // Cuts the file to its records.
    bool Trim();
    void CloseFiles();

    int fFd = -1;    // holds the lock
    int fMapFd = -1; // the same file, for the mapping
    char* fMap = nullptr;
    size_t fMapLength = 0;
    uint64_t fMapOffset = 0;
    uint64_t fEnd = 0;      // where the records end
    uint64_t fReserved = 0; // the file's size: the records and the room after them
    uint64_t fSynced = 0;   // where the records on the disk end
    bool fNoMap = false;    // the file system cannot map or reserve: plain writes
    uint64_t fId = 0;
    uint32_t fFiles = 0;
    uint32_t fFailed = 0;
    std::string fPending;
    std::string fError;
    int fErrno = 0;
};

// The whole value of the extended attribute `key` of the open file `fd`, in
// one read however another writer changes its size meanwhile (the kit reads
// every attribute through it). False with errno set when it cannot be read
// (ENODATA: there is none; ERANGE or E2BIG: larger than the kernel allows;
// ENOMEM: no memory for a long value).
bool read_attr(int fd, const std::string& key, std::string* value);

namespace format {
// For the tests: the file's magic and the pieces of a record.
extern const char kMagic[16];
std::string record(const std::string& payload);
// A record of `payload` put at the end of `out`.
void append_record(std::string* out, const std::string& payload);
} // namespace format

} // namespace journal
