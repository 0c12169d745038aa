// pelkorin-history undo, one file: is it as the save left it, and its giving back.
#include "Command.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// #pragma mark - Undo

// What a file holds now of what a record wrote.
struct Now {
    int64_t size = 0;
    std::string tail; // the last 128 bytes, or fewer
    std::map<std::string, std::pair<bool, std::string>> attrs;
};

bool read_now(int fd, const FileBefore& b, Now* now, std::string* why)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *why = strerror(errno);
        return false;
    }
    now->size = st.st_size;
    size_t n = static_cast<size_t>(std::min<int64_t>(st.st_size, journal::kBlockSize));
    now->tail.resize(n);
    if (pread(fd, now->tail.data(), n, st.st_size - static_cast<off_t>(n)) !=
        static_cast<ssize_t>(n)) {
        *why = strerror(errno);
        return false;
    }
    for (const journal::AttrChange& a : b.attrs) {
        std::string value;
        bool present = journal::read_attr(fd, a.key, &value);
        // A volume without attributes holds none.
        if (!present && errno != ENODATA && errno != ENOTSUP) {
            *why = a.key + ": " + strerror(errno);
            return false;
        }
        now->attrs[a.key] = {present, present ? value : std::string()};
    }
    return true;
}

// Whether the save reported `what` ("tag", or an attribute's key) failed:
// the editor names an attribute without "user.", as its trace does; an undo
// by its key.
bool failed_part(const File& f, const std::string& what)
{
    std::string name = what.compare(0, 5, "user.") == 0 ? what.substr(5) : what;
    for (const journal::Failure& x : f.after.failures)
        if (x.what == what || x.what == name)
            return true;
    return false;
}

// A file whose save wrote nothing: every part it was to write failed.
} // namespace

bool nothing_written(const File& f)
{
    const FileBefore& b = f.before;
    if (!f.done || ((b.writes_block || b.removes_block) && !failed_part(f, "tag")))
        return false;
    for (const journal::AttrChange& a : b.attrs)
        if (!failed_part(f, a.key))
            return false;
    return true;
}

// Whether the file's tag is as the record left it (or, for a record not
// finished or failed, as it found it or part way), and what gives it back.
namespace {

enum class TagUndo { kNothing, kWriteOld, kCut, kCutTo, kAppendOld, kChanged };

TagUndo tag_undo(const File& f, const Now& now)
{
    const FileBefore& b = f.before;
    if (!b.writes_block && !b.removes_block)
        return TagUndo::kNothing;
    bool sure = f.done && !failed_part(f, "tag");
    if (b.writes_block && b.had_tag) {
        if (now.tail == b.new_block)
            return TagUndo::kWriteOld;
        if (sure || now.tail.size() != journal::kBlockSize)
            return TagUndo::kChanged;
        if (now.tail == b.old_block)
            return TagUndo::kNothing;
        // A write cut short: each byte old or new.
        for (size_t i = 0; i < journal::kBlockSize; i++)
            if (now.tail[i] != b.old_block[i] && now.tail[i] != b.new_block[i])
                return TagUndo::kChanged;
        return TagUndo::kWriteOld;
    }
    if (b.writes_block) {
        // Appended: only a file that still ends with our block loses it.
        if (now.size >= b.size + static_cast<int64_t>(journal::kBlockSize) &&
            now.tail == b.new_block)
            return TagUndo::kCut;
        if (sure)
            return TagUndo::kChanged;
        if (now.size == b.size)
            return TagUndo::kNothing;
        int64_t written = now.size - b.size;
        if (written > 0 && written < static_cast<int64_t>(journal::kBlockSize) &&
            now.tail.compare(now.tail.size() - static_cast<size_t>(written), std::string::npos,
                             b.new_block, 0, static_cast<size_t>(written)) == 0)
            return TagUndo::kCutTo;
        return TagUndo::kChanged;
    }
    // The tag was cut off: the file must end where the cut left it.
    if (now.size == b.size - static_cast<int64_t>(journal::kBlockSize))
        return TagUndo::kAppendOld;
    if (!sure && now.size == b.size && now.tail == b.old_block)
        return TagUndo::kNothing;
    return TagUndo::kChanged;
}

// An attribute as the record left it (or found it, when not sure).
bool attr_ok(const File& f, const journal::AttrChange& a, const Now& now)
{
    const auto& [present, value] = now.attrs.at(a.key);
    if (a.removes ? !present : present && value == a.new_value)
        return true;
    if (f.done && !failed_part(f, a.key))
        return false;
    return a.had_old ? present && value == a.old_value : !present;
}

// An editor of ours saving the file holds its lock for its one write of
// the tag; one that holds it much longer is not waited for.
// Empty once locked, else why not.
std::string lock(int fd)
{
    for (int attempt = 0; attempt < 200 && sStop == 0; attempt++) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return "";
        if (errno != EWOULDBLOCK && errno != EINTR)
            return strerror(errno);
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return "busy: another program holds its lock";
}

bool write_at(int fd, const std::string& bytes, off_t at)
{
    return pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

// What of `f`'s save is no longer as it left it, by name ("tag, Title");
// empty when all of it is.
std::string changed_since(const File& f, TagUndo tag, const Now& now)
{
    std::string changed;
    if (tag == TagUndo::kChanged)
        changed = "tag";
    for (const journal::AttrChange& a : f.before.attrs)
        if (!attr_ok(f, a, now))
            changed += (changed.empty() ? "" : ", ") + a.key;
    return changed;
}

// What the undo of `b` does, in the record an undo of it reads.
FileBefore undo_record(const FileBefore& b, TagUndo tag, const Now& now)
{
    FileBefore r;
    r.path = b.path;
    r.device = b.device;
    r.inode = b.inode;
    r.size = now.size;
    // An appended block goes after what is there; any other change is to
    // the last 128 bytes.
    r.had_tag = tag != TagUndo::kAppendOld && now.tail.size() == journal::kBlockSize &&
                now.tail.compare(0, 3, "TAG") == 0;
    if (r.had_tag)
        r.old_block = now.tail;
    if (tag == TagUndo::kWriteOld || tag == TagUndo::kAppendOld) {
        r.writes_block = true;
        r.new_block = b.old_block;
    } else if (tag == TagUndo::kCut) {
        r.removes_block = true;
    }
    for (const journal::AttrChange& a : b.attrs) {
        const auto& [present, value] = now.attrs.at(a.key);
        if (present == a.had_old && (!present || value == a.old_value))
            continue;
        journal::AttrChange c;
        c.key = a.key;
        c.had_old = present;
        c.old_value = value;
        c.removes = !a.had_old;
        c.new_value = a.old_value;
        r.attrs.push_back(c);
    }
    return r;
}

// Puts back into the file open at `fd` what `b` replaced, as `r` records
// it; what could not be put back.
journal::FileAfter give_back(int fd, const FileBefore& b, const FileBefore& r, TagUndo tag,
                             const Now& now)
{
    journal::FileAfter after;
    auto fail = [&](const std::string& what) { after.failures.push_back({what, strerror(errno)}); };
    bool ok = true;
    switch (tag) {
    case TagUndo::kWriteOld:
        ok = write_at(fd, b.old_block, now.size - static_cast<off_t>(journal::kBlockSize));
        break;
    case TagUndo::kAppendOld:
        ok = write_at(fd, b.old_block, now.size);
        break;
    case TagUndo::kCut:
        ok = ftruncate(fd, now.size - static_cast<off_t>(journal::kBlockSize)) == 0;
        break;
    case TagUndo::kCutTo:
        ok = ftruncate(fd, b.size) == 0;
        break;
    default:
        break;
    }
    if (!ok)
        fail("tag");
    for (const journal::AttrChange& c : r.attrs) {
        const journal::AttrChange* a = nullptr;
        for (const journal::AttrChange& x : b.attrs)
            if (x.key == c.key)
                a = &x;
        bool done = a->had_old ? fsetxattr(fd, c.key.c_str(), a->old_value.data(),
                                           a->old_value.size(), 0) == 0
                               : fremovexattr(fd, c.key.c_str()) == 0 || errno == ENODATA;
        if (!done)
            fail(c.key);
    }
    return after;
}

// Gives one file back what `f` replaced; the change is recorded before it
// is made. `why` says why a file was left alone, or the journal's error.
} // namespace

Outcome undo_file(const File& f, Recorder& recorder, std::string* why)
{
    const FileBefore& b = f.before;
    int fd = open(b.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = strerror(errno);
        return Outcome::kLeft;
    }
    struct stat st;
    Now now;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_dev) != b.device ||
        static_cast<uint64_t>(st.st_ino) != b.inode) {
        close(fd);
        *why = "another file is there now";
        return Outcome::kLeft;
    }
    *why = lock(fd);
    if (sStop != 0) {
        close(fd);
        return Outcome::kStopped;
    }
    if (!why->empty() || !read_now(fd, b, &now, why)) {
        close(fd);
        return Outcome::kLeft;
    }
    TagUndo tag = tag_undo(f, now);
    std::string changed = changed_since(f, tag, now);
    if (!changed.empty()) {
        close(fd);
        *why = "changed since (" + changed + ")";
        return Outcome::kLeft;
    }

    FileBefore r = undo_record(b, tag, now);
    // Already as it was (a save stopped before it touched the file).
    if (tag == TagUndo::kNothing && r.attrs.empty()) {
        close(fd);
        return Outcome::kAsBefore;
    }
    if (recorder.Ready())
        recorder.writer.Before(r);
    if (!recorder.writer.IsOpen()) {
        close(fd);
        *why = recorder.writer.Error();
        return Outcome::kNoJournal;
    }

    journal::FileAfter after = give_back(fd, b, r, tag, now);
    close(fd);
    recorder.writer.After(after);
    if (!after.failures.empty()) {
        std::string list;
        for (const journal::Failure& x : after.failures)
            list += (list.empty() ? "" : ", ") + x.what + ": " + x.status;
        *why = "could not be given back (" + list + ")";
        return Outcome::kLeft;
    }
    return Outcome::kGiven;
}
