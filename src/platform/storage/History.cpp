/*
 * Journals what a save is about to replace, and afterwards how it went. An entry collects the
 * planned writes, Record adds the old contents and hands them to the thread's writer, and the
 * entry's destructor adds the outcome. Planned writes must therefore be named before Record, and
 * Record called before the file changes. Entries share the thread's action, so they must go on the
 * same thread before that action ends.
 */
#include "History.h"

#include "Entry.h"
#include "Node.h"

#include <Journal.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The action of this thread's current message.
struct action_state {
    // Empty means no action is named, and Record then does nothing.
    std::string what;
    bool begun = false;
    bool reported = false;
    journal::Writer writer;
};
thread_local action_state tAction;

// The journal's error, once per action.
status_t report_once(int error)
{
    // Later failures in the same action come back as B_OK, so B_OK does not prove that a file was
    // journalled.
    if (tAction.reported)
        return B_OK;
    tAction.reported = true;
    return status_from_errno(error != 0 ? error : EIO);
}

} // namespace

void BHistory::SetAction(const char* what)
{
    // Closes the action before and resets its flags, so the new one gets its own journal and may
    // report an error again.
    EndAction();
    tAction.what = what != nullptr ? what : "";
}

void BHistory::EndAction()
{
    tAction.writer.End();
    tAction.what.clear();
    tAction.begun = false;
    tAction.reported = false;
}

void BHistory::SyncAction()
{
    tAction.writer.Sync();
}

struct BHistoryEntry::Data {
    bool recorded = false;
    journal::FileBefore before;
    journal::FileAfter after;
    std::string block;
};

BHistoryEntry::BHistoryEntry(const entry_ref& ref) : fData(new Data)
{
    fData->before.path = ref.path();
}

BHistoryEntry::~BHistoryEntry()
{
    // An outcome is written only for a file whose earlier state was handed over.
    if (fData->recorded)
        tAction.writer.After(fData->after);
}

void BHistoryEntry::WillWriteTag(const void* block)
{
    fData->before.writes_block = true;
    // Copies kBlockSize bytes, so `block` must hold that many; it may go after the call.
    fData->before.new_block.assign(static_cast<const char*>(block), journal::kBlockSize);
}

void BHistoryEntry::WillWriteAttr(const char* name, type_code type, const void* data, size_t size)
{
    journal::AttrChange change;
    change.key = std::string("user.") + name;
    change.new_value = journal::stored_value(type, data, size);
    fData->before.attrs.push_back(std::move(change));
}

status_t BHistoryEntry::Record(BNode* node)
{
    if (tAction.what.empty() || fData->recorded)
        return B_OK;
    if (!tAction.begun) {
        // Set before the attempt, so a failed Begin is not tried again for each further file of
        // the action.
        tAction.begun = true;
        if (!tAction.writer.Begin(journal::default_folder(), tAction.what))
            return report_once(tAction.writer.ErrorCode());
    }
    if (!tAction.writer.IsOpen())
        return B_OK;

    journal::FileBefore& b = fData->before;
    if (node == nullptr || node->InitCheck() != B_OK) {
        // Without a usable node no old contents can be read, so the planned changes are dropped.
        b.writes_block = false;
        b.attrs.clear();
        return Append();
    }
    int fd = node->fFd;
    // Within the handler cache in which the file was opened and read, the
    // kit takes it as it found it (HandlerCache.h): what it learnt then is
    // what the file holds.
    if (!node->KnownFile(&b.device, &b.inode, &b.size)) {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return report_once(errno);
        b.device = static_cast<uint64>(st.st_dev);
        b.inode = static_cast<uint64>(st.st_ino);
        b.size = static_cast<int64>(st.st_size);
    }
    // A file shorter than one block has no room for a tag. With 128-byte blocks, a file of 1000
    // bytes is read from 872, and only a block starting with "TAG" counts as old.
    if (b.writes_block && b.size >= static_cast<int64>(journal::kBlockSize)) {
        char tail[journal::kBlockSize];
        if (pread(fd, tail, sizeof tail,
                  static_cast<off_t>(b.size) - static_cast<off_t>(sizeof tail)) ==
                static_cast<ssize_t>(sizeof tail) &&
            memcmp(tail, "TAG", 3) == 0) {
            b.had_tag = true;
            b.old_block.assign(tail, sizeof tail);
        }
    }
    for (journal::AttrChange& change : b.attrs) {
        if (!node->KnownValue(change.key, &change.had_old, &change.old_value))
            change.had_old = journal::read_attr(fd, change.key, &change.old_value);
    }
    return Append();
}

status_t BHistoryEntry::Append()
{
    tAction.writer.Before(fData->before);
    if (!tAction.writer.IsOpen())
        return report_once(tAction.writer.ErrorCode());
    fData->recorded = true;
    return B_OK;
}

void BHistoryEntry::Failed(const char* what, const char* status)
{
    fData->after.failures.push_back({what, status});
}
