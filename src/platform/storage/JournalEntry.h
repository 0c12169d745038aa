// The journal of saves: before a save changes a file, what it is about to
// replace goes to the journal that `pelkorin-history` lists and undoes.
//
// The saves one message makes form one action, named by the handler before
// it saves (BJournal::SetAction) and ended by the looper after the message.
// The action's journal file is made at its first file: a message that saves
// nothing leaves no trace. Each window's thread has its own action.
#pragma once

#include "SupportDefs.h"

#include <memory>

class BNode;
struct entry_ref;

class BJournal {
public:
    // Names the action the current message's saves belong to ("Save",
    // "Next", "ALL copy of Album to the right").
    static void SetAction(const char* what);
    // Ends the thread's action: its journal file is synced and closed.
    static void EndAction();
    // The program is ending in the middle of the thread's action (a request
    // to end): what is recorded goes out and to the disk, and the action
    // stays unfinished, as it is.
    static void SyncAction();
    // False when the user turned the history off (PELKORIN_HISTORY=off):
    // then saves are not recorded, and cannot be undone.
    static bool IsOn();
};

// The records of the thread's action so far, put on the disk by one sync
// that waits on another thread: Start on the action's thread, Run on any
// thread, Finish on the action's thread once Run has returned. The
// action's thread may record more meanwhile; those records wait for the
// next sync.
class BJournalSync {
public:
    BJournalSync() = default;
    ~BJournalSync();
    BJournalSync(const BJournalSync&) = delete;
    BJournalSync& operator=(const BJournalSync&) = delete;

    // Takes the records of the thread's action so far.
    void Start();
    // Syncs them. Any thread.
    void Run();
    // Those records on the disk: B_OK, or why not (then none of the files
    // they are for may be changed).
    status_t Finish();

private:
    int fFd = -1; // the journal's file, its own descriptor
    uint64 fEnd = 0;
    status_t fStatus = B_OK;
};

// One file's save: say what it will write, Record, write, then report what
// failed; the outcome is recorded when the entry goes.
class BJournalEntry {
public:
    explicit BJournalEntry(const entry_ref& ref);
    ~BJournalEntry();
    BJournalEntry(const BJournalEntry&) = delete;
    BJournalEntry& operator=(const BJournalEntry&) = delete;

    // The 128-byte block the save writes over the file's tag, or appends
    // when the file has none. A tag is known by `mark`, the bytes it starts
    // with: the file's last 128 bytes are recorded as its old tag when they
    // start with it.
    void WillWriteTag(const void* block, const char* mark);
    // An attribute the save writes, as BNode::WriteAttr takes it.
    void WillWriteAttr(const char* name, type_code type, const void* data, size_t size);
    // Reads what the file holds now of what the save will write, from
    // `node` open on it, and puts it in the journal, on the disk before it
    // returns. With no node (the file could not be opened) only the file's
    // name is kept, for its failures. B_OK, or the reason the journal could
    // not be written: then the file must not be changed. Without `durable`
    // the record is in the kernel's hands only, and a BJournalSync must
    // come before the file is changed: one sync for many files.
    status_t Record(BNode* node, bool durable = true);
    // The reading half of Record, on any thread, for a Record to come on
    // the thread of the action: what `node` holds now of what the save will
    // write. B_OK, or why it could not be read (then it is not recorded).
    // Record then takes what was read here, and `node` only for its name.
    status_t ReadBefore(BNode* node);
    // A part that could not be written: "tag" or the attribute's name, and
    // the status's name as the trace prints it.
    void Failed(const char* what, const char* status);

private:
    status_t read_before(BNode* node);
    status_t Append(bool durable);

    struct Data;
    std::unique_ptr<Data> fData;
};
