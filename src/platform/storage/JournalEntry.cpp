#include "JournalEntry.h"

#include "AttributeCodec.h"
#include "Entry.h"
#include "Node.h"

#include <Journal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The action of this thread's current message.
struct action_state {
    std::string what;
    bool begun = false;
    status_t error = B_OK; // why it could not begin
    journal::Writer writer;
};
thread_local action_state tAction;

status_t status_of(int error)
{
    return status_from_errno(error != 0 ? error : EIO);
}

// PELKORIN_HISTORY=off: saves are made without a history, and nothing is
// recorded at all.
bool history_on()
{
    static const bool on = [] {
        const char* setting = getenv("PELKORIN_HISTORY");
        return setting == nullptr || strcmp(setting, "off") != 0;
    }();
    return on;
}

} // namespace

void BJournal::SetAction(const char* what)
{
    EndAction();
    tAction.what = what != nullptr ? what : "";
}

void BJournal::EndAction()
{
    tAction.writer.End();
    tAction.what.clear();
    tAction.begun = false;
    tAction.error = B_OK;
}

void BJournal::SyncAction()
{
    tAction.writer.Sync();
}

bool BJournal::IsOn()
{
    return history_on();
}

struct BJournalEntry::Data {
    bool read = false; // what the file holds is read
    status_t readStatus = B_OK;
    bool recorded = false;
    uint32 seq = 0;
    journal::FileBefore before;
    journal::FileAfter after;
    std::string block;
    std::string tag_mark;
};

BJournalEntry::BJournalEntry(const entry_ref& ref) : fData(new Data)
{
    fData->before.path = ref.path();
}

BJournalEntry::~BJournalEntry()
{
    if (fData->recorded) {
        fData->after.seq = fData->seq;
        tAction.writer.Outcome(fData->after);
    }
}

void BJournalEntry::WillWriteTag(const void* block, const char* mark)
{
    fData->tag_mark = mark;
    fData->before.writes_block = true;
    fData->before.new_block.assign(static_cast<const char*>(block), journal::kBlockSize);
}

void BJournalEntry::WillWriteAttr(const char* name, type_code type, const void* data, size_t size)
{
    journal::AttrChange change;
    change.key = std::string("user.") + name;
    change.new_value = attribute_codec::encode(type, data, size);
    fData->before.attrs.push_back(std::move(change));
}

BJournalSync::~BJournalSync()
{
    if (fFd >= 0)
        close(fFd);
}

void BJournalSync::Start()
{
    fStatus = B_OK;
    if (!history_on() || !tAction.begun)
        return;
    uint64_t end = 0;
    if (!tAction.writer.StartDurable(&end)) {
        fStatus = status_of(errno);
        return;
    }
    if (end == tAction.writer.SyncedTo())
        return;
    // A descriptor of its own: the sync does not depend on the writer,
    // which may put more records while it waits. Without one (as many
    // files open as the process may have), it syncs here and now.
    fFd = fcntl(tAction.writer.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fFd < 0 && !tAction.writer.Durable())
        fStatus = status_of(errno);
    fEnd = end;
}

void BJournalSync::Run()
{
    if (fFd >= 0 && fStatus == B_OK && fdatasync(fFd) != 0)
        fStatus = status_of(errno);
}

status_t BJournalSync::Finish()
{
    if (fFd >= 0) {
        close(fFd);
        fFd = -1;
        if (fStatus == B_OK)
            tAction.writer.Synced(fEnd);
    }
    return fStatus;
}

status_t BJournalEntry::Record(BNode* node, bool durable)
{
    if (tAction.what.empty() || fData->recorded || !history_on())
        return B_OK;
    if (!tAction.begun) {
        tAction.begun = true;
        if (!tAction.writer.Begin(journal::default_folder(), tAction.what))
            tAction.error = status_of(tAction.writer.ErrorCode());
    }
    if (!tAction.writer.IsOpen())
        return tAction.error != B_OK ? tAction.error : B_ERROR;

    status_t status = fData->read ? fData->readStatus : ReadBefore(node);
    if (status != B_OK)
        return status;
    return Append(durable);
}

status_t BJournalEntry::ReadBefore(BNode* node)
{
    if (!history_on())
        return B_OK;
    fData->read = true;
    fData->readStatus = read_before(node);
    return fData->readStatus;
}

status_t BJournalEntry::read_before(BNode* node)
{
    journal::FileBefore& b = fData->before;
    if (node == nullptr || node->InitCheck() != B_OK) {
        b.writes_block = false;
        b.attrs.clear();
        return B_OK;
    }
    int fd = node->fFd;
    // Within the handler cache in which the file was opened and read, the
    // kit takes it as it found it (HandlerCache.h): what it learnt then is
    // what the file holds.
    if (!node->KnownFile(&b.device, &b.inode, &b.size)) {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return status_of(errno);
        b.device = static_cast<uint64>(st.st_dev);
        b.inode = static_cast<uint64>(st.st_ino);
        b.size = static_cast<int64>(st.st_size);
    }
    if (b.writes_block && b.size >= static_cast<int64>(journal::kBlockSize)) {
        char tail[journal::kBlockSize];
        if (pread(fd, tail, sizeof tail,
                  static_cast<off_t>(b.size) - static_cast<off_t>(sizeof tail)) ==
                static_cast<ssize_t>(sizeof tail) &&
            fData->tag_mark.size() <= sizeof tail &&
            memcmp(tail, fData->tag_mark.data(), fData->tag_mark.size()) == 0) {
            b.had_tag = true;
            b.old_block.assign(tail, sizeof tail);
        }
    }
    for (journal::AttrChange& change : b.attrs) {
        if (!node->KnownValue(change.key, &change.had_old, &change.old_value))
            change.had_old = journal::read_attr(fd, change.key, &change.old_value);
    }
    return B_OK;
}

status_t BJournalEntry::Append(bool durable)
{
    if (!tAction.writer.Record(fData->before, &fData->seq))
        return status_of(errno);
    fData->recorded = true;
    // On the disk before the file changes: a power cut must not leave a
    // changed file that the journal does not name.
    if (durable && !tAction.writer.Durable())
        return status_of(errno);
    return B_OK;
}

void BJournalEntry::Failed(const char* what, const char* status)
{
    fData->after.failures.push_back({what, status});
}
