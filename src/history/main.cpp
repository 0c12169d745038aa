// pelkorin-history: lists what Pelkorin's saves changed, and gives files back.
//
//   pelkorin-history list [--failures]   the actions, newest first
//   pelkorin-history show ID             one action, file by file
//   pelkorin-history undo [ID]           gives an action's files back
#include "Journal.h"
#include "Notify.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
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

using journal::Action;
using journal::File;
using journal::FileBefore;

namespace {

const char kUsage[] = "usage: pelkorin-history list [--failures]\n"
                      "       pelkorin-history show ID\n"
                      "       pelkorin-history undo [--notify] [ID]\n";

// What the command told its user, for a notification.
std::string sTold;

// printf to `out`, kept in sTold too.
__attribute__((format(printf, 2, 3))) void tell(FILE* out, const char* format, ...)
{
    char text[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fputs(text, out);
    sTold += text;
}

struct Journal {
    std::string folder;
    std::vector<Action> actions; // oldest first
    std::map<uint64_t, uint64_t> undone_by;
};

// Reads the journal; false (with the reason printed) when there is none.
bool load(Journal* j)
{
    j->folder = journal::default_folder();
    std::string error;
    std::vector<std::string> warnings;
    bool ok = journal::read_actions(j->folder, &j->actions, &error, &warnings);
    for (const std::string& w : warnings)
        tell(stderr, "pelkorin-history: %s\n", w.c_str());
    if (!ok) {
        tell(stderr, "pelkorin-history: %s\n", error.c_str());
        return false;
    }
    // An undo that is itself undone (redone) no longer counts, nor one that
    // could give no file back.
    for (auto it = j->actions.rbegin(); it != j->actions.rend(); ++it) {
        if (it->undoes != 0 && !it->files.empty() && j->undone_by.count(it->id) == 0 &&
            j->undone_by.count(it->undoes) == 0)
            j->undone_by[it->undoes] = it->id;
    }
    return true;
}

const Action* find(const Journal& j, const char* text)
{
    char* end;
    errno = 0;
    unsigned long long id = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || end == text) {
        tell(stderr, "pelkorin-history: not an action number: %s\n", text);
        return nullptr;
    }
    for (const Action& a : j.actions)
        if (a.id == id)
            return &a;
    tell(stderr, "pelkorin-history: no action %llu in %s\n", id, j.folder.c_str());
    return nullptr;
}

// Each file once, by its latest record, with every failure it had.
std::map<std::string, std::vector<journal::Failure>> failures_of(const Action& a,
                                                                 std::set<std::string>* files)
{
    std::map<std::string, std::vector<journal::Failure>> failed;
    for (const File& f : a.files) {
        files->insert(f.before.path);
        for (const journal::Failure& x : f.after.failures)
            failed[f.before.path].push_back(x);
    }
    return failed;
}

void print_failures(const std::vector<journal::Failure>& list)
{
    for (size_t i = 0; i < list.size(); i++)
        printf("%s%s %s", i == 0 ? "" : ", ", list[i].what.c_str(), list[i].status.c_str());
}

void print_line(const Journal& j, const Action& a, bool failures)
{
    std::set<std::string> files;
    auto failed = failures_of(a, &files);
    char when[32];
    time_t t = static_cast<time_t>(a.time);
    struct tm tm;
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime_r(&t, &tm));
    printf("%llu  %s  %s: %zu file%s, %zu failed", static_cast<unsigned long long>(a.id), when,
           a.what.c_str(), files.size(), files.size() == 1 ? "" : "s", failed.size());
    auto undone = j.undone_by.find(a.id);
    if (undone != j.undone_by.end())
        printf("; undone by %llu", static_cast<unsigned long long>(undone->second));
    if (a.running)
        printf("; still running");
    else if (!a.ended)
        printf("; interrupted");
    printf("\n");
    if (failures) {
        for (const auto& [path, list] : failed) {
            printf("    %s: ", path.c_str());
            print_failures(list);
            printf("\n");
        }
    }
}

int list(bool failures)
{
    Journal j;
    if (!load(&j))
        return 1;
    if (j.actions.empty())
        printf("no actions recorded in %s\n", j.folder.c_str());
    for (auto it = j.actions.rbegin(); it != j.actions.rend(); ++it)
        print_line(j, *it, failures);
    return 0;
}

int show(const char* id)
{
    Journal j;
    if (!load(&j))
        return 1;
    const Action* a = find(j, id);
    if (a == nullptr)
        return 1;
    print_line(j, *a, false);
    for (const File& f : a->files) {
        printf("    %s: ", f.before.path.c_str());
        if (!f.done)
            printf("not finished: the program ended while saving it");
        else if (f.after.failures.empty())
            printf("saved");
        else
            print_failures(f.after.failures);
        printf("\n");
    }
    if (!a->damage.empty())
        printf("    (%s)\n", a->damage.c_str());
    return 0;
}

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

// Whether the file's tag is as the record left it (or, for a record not
// finished or failed, as it found it or part way), and what gives it back.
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
    for (int attempt = 0; attempt < 200; attempt++) {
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

// Gives one file back what `f` replaced; the change is recorded in `w`
// before it is made. Empty when done, else why the file was left alone.
std::string undo_file(const File& f, journal::Writer& w)
{
    const FileBefore& b = f.before;
    int fd = open(b.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return strerror(errno);
    struct stat st;
    std::string why;
    Now now;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_dev) != b.device ||
        static_cast<uint64_t>(st.st_ino) != b.inode) {
        close(fd);
        return "another file is there now";
    }
    why = lock(fd);
    if (!why.empty()) {
        close(fd);
        return why;
    }
    if (!read_now(fd, b, &now, &why)) {
        close(fd);
        return why;
    }
    TagUndo tag = tag_undo(f, now);
    std::string changed;
    if (tag == TagUndo::kChanged)
        changed = "tag";
    for (const journal::AttrChange& a : b.attrs)
        if (!attr_ok(f, a, now))
            changed += (changed.empty() ? "" : ", ") + a.key;
    if (!changed.empty()) {
        close(fd);
        return "changed since (" + changed + ")";
    }

    // What the undo does, in the record an undo of it reads.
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
    w.Before(r);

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
    close(fd);
    w.After(after);
    if (!after.failures.empty()) {
        std::string list;
        for (const journal::Failure& x : after.failures)
            list += (list.empty() ? "" : ", ") + x.what + ": " + x.status;
        return "could not be given back (" + list + ")";
    }
    return "";
}

int undo(const char* id)
{
    Journal j;
    if (!load(&j))
        return 1;
    const Action* target = nullptr;
    if (id != nullptr) {
        target = find(j, id);
        if (target == nullptr)
            return 1;
        auto by = j.undone_by.find(target->id);
        if (by != j.undone_by.end()) {
            tell(stderr, "pelkorin-history: action %llu was undone by %llu; undo %llu to redo it\n",
                 static_cast<unsigned long long>(target->id),
                 static_cast<unsigned long long>(by->second),
                 static_cast<unsigned long long>(by->second));
            return 1;
        }
    } else {
        // The newest save not yet undone; an undo is redone only by its number.
        for (auto it = j.actions.rbegin(); it != j.actions.rend() && target == nullptr; ++it)
            if (it->undoes == 0 && j.undone_by.count(it->id) == 0)
                target = &*it;
        if (target == nullptr) {
            tell(stderr, "pelkorin-history: nothing to undo\n");
            return 1;
        }
    }
    if (target->running) {
        tell(stderr, "pelkorin-history: action %llu is still being written (process %d)\n",
             static_cast<unsigned long long>(target->id), target->pid);
        return 1;
    }

    journal::Writer w;
    std::string what = "Undo of " + std::to_string(target->id);
    if (!w.Begin(j.folder, what, target->id)) {
        tell(stderr, "pelkorin-history: cannot record the undo: %s\n", w.Error().c_str());
        return 1;
    }
    // Newest first: each record finds the file as the next one left it.
    std::map<std::string, std::string> left;
    std::set<std::string> given;
    for (auto it = target->files.rbegin(); it != target->files.rend(); ++it) {
        const std::string& path = it->before.path;
        // A file that could not be opened was only named, for its failures.
        bool wrote =
            it->before.writes_block || it->before.removes_block || !it->before.attrs.empty();
        if (left.count(path) != 0 || !wrote)
            continue;
        std::string why = undo_file(*it, w);
        if (why.empty())
            given.insert(path);
        else
            left[path] = why;
    }
    w.End();
    for (const auto& [path, why] : left) {
        given.erase(path);
        tell(stderr, "pelkorin-history: %s: %s; left alone\n", path.c_str(), why.c_str());
    }
    tell(stdout, "undid %llu (%s): %zu file%s given back, %zu left alone; undo %llu redoes it\n",
         static_cast<unsigned long long>(target->id), target->what.c_str(), given.size(),
         given.size() == 1 ? "" : "s", left.size(), static_cast<unsigned long long>(w.Id()));
    if (!target->damage.empty() || !target->ended)
        tell(stdout, "(action %llu was interrupted; its last file was taken as found)\n",
             static_cast<unsigned long long>(target->id));
    return left.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "list" && argc == 2)
        return list(false);
    if (command == "list" && argc == 3 && strcmp(argv[2], "--failures") == 0)
        return list(true);
    if (command == "show" && argc == 3)
        return show(argv[2]);
    if (command == "undo") {
        bool toNotify = argc > 2 && strcmp(argv[2], "--notify") == 0;
        int first = toNotify ? 3 : 2;
        if (argc <= first + 1) {
            int status = undo(argc == first + 1 ? argv[first] : nullptr);
            // A notification is read at a glance: its first lines only.
            if (toNotify)
                notify(status == 0 ? "Pelkorin: undone" : "Pelkorin: not all undone",
                       sTold.size() > 2000 ? sTold.substr(0, 2000) + "..." : sTold);
            return status;
        }
    }
    if (command == "--help" || command == "-h") {
        printf("%s", kUsage);
        return 0;
    }
    if (command == "--version" && argc == 2) {
        printf("pelkorin-history %s\n", PELKORIN_VERSION);
        return 0;
    }
    fprintf(stderr, "%s", kUsage);
    return 2;
}
