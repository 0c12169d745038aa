// pelkorin-history: lists what Pelkorin's saves changed, and gives files back.
//
//   pelkorin-history list [--failures]   the actions, newest first
//   pelkorin-history show ID             one action, file by file
//   pelkorin-history undo [ID]           gives an action's files back
#include "Journal.h"
#include "Notify.h"
#include "Shown.h"

#include <ArgsParser.h>

// The fields' places in the tag: the editor's own table.
#include <Fields.h>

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

using journal::Action;
using journal::Depth;
using journal::File;
using journal::FileBefore;

namespace {

using ull = unsigned long long;

void warn(const std::string& text)
{
    fprintf(stderr, "pelkorin-history: %s\n", text.c_str());
}

// #pragma mark - A request to end

// A request to end (SIGTERM at logout, SIGINT, SIGHUP) is taken between two
// files: the file in hand is given back whole and its outcome recorded.
volatile sig_atomic_t sStop = 0;

void take_stop(int signal)
{
    sStop = signal;
}

void hold_stops()
{
    struct sigaction action = {};
    action.sa_handler = take_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for a lock ends at once.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// Ends the program as the request would have.
[[noreturn]] void end_as_asked()
{
    int signal = sStop;
    fflush(stdout);
    ::signal(signal, SIG_DFL);
    raise(signal);
    _exit(128 + signal);
}

// The undo is over: a request that came meanwhile ends the program now, and
// one that comes later (while a notification waits) ends it at once.
void release_stops()
{
    if (sStop != 0)
        end_as_asked();
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
}

// #pragma mark - The journal

struct Journal {
    std::string folder;
    std::vector<Action> actions; // oldest first
    std::map<uint64_t, uint64_t> undone_by;
};

// Reads the journal; false (with the reason printed) when there is none.
bool load(Journal* j, Depth depth)
{
    j->folder = journal::default_folder();
    std::string error;
    std::vector<std::string> warnings;
    bool ok = journal::read_actions(j->folder, &j->actions, &error, &warnings, depth);
    for (const std::string& w : warnings)
        warn(shown(w));
    if (!ok) {
        warn(shown(error));
        return false;
    }
    // An undo that is itself undone (redone) no longer counts, nor one that
    // gave no file back.
    for (auto it = j->actions.rbegin(); it != j->actions.rend(); ++it) {
        if (it->undoes != 0 && it->file_count > 0 && j->undone_by.count(it->id) == 0 &&
            j->undone_by.count(it->undoes) == 0)
            j->undone_by[it->undoes] = it->id;
    }
    return true;
}

// An undo cut short: the next undo finishes it.
bool unfinished_undo(const Journal& j, const Action& a)
{
    auto by = j.undone_by.find(a.undoes);
    return a.undoes != 0 && !a.ended && by != j.undone_by.end() && by->second == a.id;
}

// The action an undo partly undid, when it was cut short.
const Action* by_id(const Journal& j, uint64_t id)
{
    for (const Action& a : j.actions)
        if (a.id == id)
            return &a;
    return nullptr;
}

const Action* find(const Journal& j, const char* text)
{
    // Whole positive numbers, as the files are named: no sign, no spaces.
    size_t digits = strspn(text, "0123456789");
    if (text[0] == '\0' || text[digits] != '\0' || text[0] == '0' || digits > 18) {
        warn(shown(text) + ": not an action number (actions are numbered 1, 2, 3, ...; "
                           "pelkorin-history list shows them)");
        return nullptr;
    }
    uint64_t id = strtoull(text, nullptr, 10);
    if (const Action* a = by_id(j, id))
        return a;
    warn("no action " + std::to_string(id) + " in " + shown(j.folder));
    return nullptr;
}

// #pragma mark - Listing

void print_failures(const std::vector<journal::Failure>& list)
{
    for (size_t i = 0; i < list.size(); i++)
        printf("%s%s %s", i == 0 ? "" : ", ", shown(list[i].what).c_str(),
               shown(list[i].status).c_str());
}

void print_line(const Journal& j, const Action& a)
{
    char when[32];
    time_t t = static_cast<time_t>(a.time);
    struct tm tm;
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime_r(&t, &tm));
    printf("%llu  %s  %s: %llu file%s, %llu failed", static_cast<ull>(a.id), when,
           shown(a.what).c_str(), static_cast<ull>(a.file_count), a.file_count == 1 ? "" : "s",
           static_cast<ull>(a.failed_count));
    auto undone = j.undone_by.find(a.id);
    if (undone != j.undone_by.end()) {
        const Action* by = by_id(j, undone->second);
        printf("; undone %sby %llu", by != nullptr && !by->ended ? "in part " : "",
               static_cast<ull>(undone->second));
    }
    if (a.running)
        printf("; still running");
    else if (unfinished_undo(j, a))
        printf("; interrupted: undo finishes it");
    else if (!a.ended)
        printf("; interrupted");
    printf("\n");
}

int list(bool failures)
{
    Journal j;
    if (!load(&j, failures ? Depth::kFailures : Depth::kSummary))
        return 1;
    if (j.actions.empty())
        printf("no actions recorded in %s\n", shown(j.folder).c_str());
    for (auto it = j.actions.rbegin(); it != j.actions.rend(); ++it) {
        print_line(j, *it);
        if (!failures)
            continue;
        // Each file once, with every failure it had.
        std::map<std::string, std::vector<journal::Failure>> failed;
        for (const File& f : it->files)
            for (const journal::Failure& x : f.after.failures)
                failed[f.before.path].push_back(x);
        for (const auto& [path, list] : failed) {
            printf("    %s: ", shown(path).c_str());
            print_failures(list);
            printf("\n");
        }
    }
    return 0;
}

// #pragma mark - Showing

// A tag's fields as the editor reads them: each up to its first NUL,
// without the padding after it; then the track and the genre.
std::vector<std::pair<std::string, std::string>> tag_fields(const std::string& block)
{
    std::vector<std::pair<std::string, std::string>> fields;
    bool track = block[125] == '\0' && block[126] != '\0';
    for (const field_info& f : kFields) {
        size_t width = f.tag_width;
        if (track && strcmp(f.name, "Comment") == 0)
            width = 28;
        std::string text = block.substr(static_cast<size_t>(f.tag_offset), width);
        text = text.substr(0, text.find('\0'));
        text.erase(text.find_last_not_of(' ') + 1);
        fields.push_back({f.name, quoted(text)});
    }
    fields.push_back(
        {"Track", track ? std::to_string(static_cast<unsigned char>(block[126])) : "none"});
    fields.push_back({"Genre", std::to_string(static_cast<unsigned char>(block[127]))});
    return fields;
}

// An attribute's stored value: text for the text types, else its type and
// bytes.
std::string attr_text(const std::string& value)
{
    static const char* const kTypes[] = {"CSTR", "MIMS", "LONG", "FLOT", "BPNT",
                                         "RECT", "RREF", "RAWT", "MSGG"};
    std::string type = value.substr(0, 4);
    bool typed = value.size() >= 4 &&
                 std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
    if (!typed)
        return quoted(value);
    std::string data = value.substr(4);
    if (type == "CSTR" || type == "MIMS") {
        if (!data.empty() && data.back() == '\0')
            data.pop_back();
        return quoted(data);
    }
    std::string text = type + ",";
    char hex[4];
    for (size_t i = 0; i < data.size() && i < 16; i++) {
        snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(data[i]));
        text += hex;
    }
    return text + (data.size() > 16 ? " ..." : "");
}

// What a record changes, one line a field: from what, to what.
void print_changes(const FileBefore& b)
{
    const char* indent = "        ";
    if (b.writes_block || b.removes_block) {
        // No tag reads as an empty one, of no genre.
        std::string none(journal::kBlockSize, '\0');
        none.back() = '\xff';
        if (!b.had_tag)
            printf("%stag: %s\n", indent,
                   b.removes_block ? "none to remove" : "added (there was none)");
        else if (b.removes_block)
            printf("%stag: removed\n", indent);
        auto from = tag_fields(b.had_tag ? b.old_block : none);
        auto to = tag_fields(b.writes_block ? b.new_block : none);
        for (size_t i = 0; i < from.size() && b.writes_block; i++)
            if (from[i].second != to[i].second)
                printf("%stag %s: %s -> %s\n", indent, from[i].first.c_str(),
                       from[i].second.c_str(), to[i].second.c_str());
    }
    for (const journal::AttrChange& a : b.attrs) {
        std::string name = a.key.compare(0, 5, "user.") == 0 ? a.key.substr(5) : a.key;
        printf("%s%s: %s -> %s\n", indent, shown(name).c_str(),
               a.had_old ? attr_text(a.old_value).c_str() : "(none)",
               a.removes ? "(none)" : attr_text(a.new_value).c_str());
    }
}

int show(const char* id)
{
    Journal j;
    if (!load(&j, Depth::kSummary))
        return 1;
    const Action* found = find(j, id);
    if (found == nullptr)
        return 1;
    Action a;
    std::string error;
    if (!journal::read_action(found->path, &a, &error)) {
        warn(shown(error));
        return 1;
    }
    print_line(j, a);
    for (const File& f : a.files) {
        printf("    %s: ", shown(f.before.path).c_str());
        if (!f.done)
            printf("not finished: the program ended while saving it");
        else if (f.after.failures.empty())
            printf("saved");
        else
            print_failures(f.after.failures);
        printf("\n");
        print_changes(f.before);
    }
    if (!a.damage.empty())
        printf("    (%s)\n", a.damage.c_str());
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

// A file whose save wrote nothing: every part it was to write failed.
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

// The undo's own action, begun at its first change: an undo that changes
// nothing leaves none.
struct Recorder {
    journal::Writer writer;
    std::string folder;
    std::string what;
    uint64_t undoes = 0;
    bool tried = false;

    bool Ready()
    {
        if (!writer.IsOpen() && !tried)
            writer.Begin(folder, what, undoes);
        tried = true;
        return writer.IsOpen();
    }
};

enum class Outcome { kGiven, kAsBefore, kLeft, kStopped, kNoJournal };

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

// What an undo did, for its messages and its notification.
struct Result {
    int status = 1;
    std::string summary;
    std::string body;
    uint64_t redo = 0; // the action that redoes it, when it gave files back
};

// A few of `paths` by their names, or how many past a few.
std::string some_names(const std::vector<std::string>& paths)
{
    const size_t kFew = 4;
    std::string text;
    if (paths.size() > kFew)
        return std::to_string(paths.size()) + " files";
    for (size_t i = 0; i < paths.size(); i++) {
        size_t slash = paths[i].rfind('/');
        text += (i == 0                  ? ""
                 : i + 1 == paths.size() ? " and "
                                         : ", ") +
                shown(slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1));
    }
    return text;
}

// What an undo found, file by file.
struct Tally {
    std::map<std::string, std::string> left; // a file left alone, and why
    std::set<std::string> given, before, asBefore;
    bool stopped = false;
    std::string journalError;
};

// Of each file the unfinished undo `unfinished` reached: how many of its
// records it gave back whole (the rest may be anywhere between). The
// recorder goes on in that undo's action. False, with the result told,
// when it cannot.
bool reached_by(const Journal& j, const Action& unfinished, Recorder& recorder,
                std::map<std::string, std::pair<size_t, bool>>* reached, Result* result)
{
    Action outcomes;
    std::string error;
    if (!journal::read_action(unfinished.path, &outcomes, &error, Depth::kOutcomes) ||
        !recorder.writer.Continue(j.folder, unfinished.id)) {
        error = error.empty() ? recorder.writer.Error() : error;
        warn("cannot finish undo " + std::to_string(unfinished.id) + ": " + shown(error));
        result->body = shown(error);
        return false;
    }
    for (const File& f : outcomes.files) {
        auto& [given, touched] = (*reached)[f.before.path];
        touched = true;
        if (f.done && f.after.failures.empty())
            given++;
    }
    return true;
}

// Gives back each file of `whole`, newest record first, into `t`.
void give_back_files(const Action& whole, Recorder& recorder,
                     std::map<std::string, std::pair<size_t, bool>>& reached, Tally* t)
{
    // Newest first: each record finds the file as the next one left it.
    for (auto it = whole.files.rbegin(); it != whole.files.rend() && t->journalError.empty();
         ++it) {
        const std::string& path = it->before.path;
        // A file that could not be opened was only named, for its failures.
        bool wrote =
            it->before.writes_block || it->before.removes_block || !it->before.attrs.empty();
        if (t->left.count(path) != 0 || !wrote)
            continue;
        if (sStop != 0) {
            t->stopped = true;
            break;
        }
        File f = *it;
        auto at = reached.find(path);
        if (at != reached.end()) {
            if (at->second.first > 0) {
                at->second.first--;
                t->before.insert(path);
                continue;
            }
            f.done = false;
        }
        // Its save failed whole: nothing of the action is in it.
        if (nothing_written(f)) {
            t->asBefore.insert(path);
            continue;
        }
        std::string why;
        switch (undo_file(f, recorder, &why)) {
        case Outcome::kGiven:
            t->given.insert(path);
            break;
        case Outcome::kAsBefore:
            // One the unfinished undo reached was given back by it.
            (at != reached.end() ? t->before : t->asBefore).insert(path);
            break;
        case Outcome::kLeft:
            t->left[path] = why;
            break;
        case Outcome::kStopped:
            t->stopped = true;
            break;
        case Outcome::kNoJournal:
            t->journalError = why;
            break;
        }
        if (t->stopped)
            break;
    }
}

// Says what the undo of `target` did, on standard output and in `result`.
void tell(const Action& target, const Action* unfinished, uint64_t redo, const Tally& t,
          const std::vector<std::string>& leftPaths, Result* result)
{
    const std::set<std::string>& given = t.given;
    const std::set<std::string>& before = t.before;
    const std::set<std::string>& asBefore = t.asBefore;
    const std::map<std::string, std::string>& left = t.left;
    std::string what = shown(target.what);
    std::string counts = std::to_string(given.size()) + " file" + (given.size() == 1 ? "" : "s") +
                         " given back, " + std::to_string(left.size()) + " left alone";
    if (!before.empty())
        counts += ", " + std::to_string(before.size()) + " given back before it was interrupted";
    if (!asBefore.empty())
        counts += ", " + std::to_string(asBefore.size()) + " it had not changed";
    std::string line;
    if (unfinished != nullptr)
        line = "finished undo " + std::to_string(unfinished->id) + " of " +
               std::to_string(target.id) + " (" + what + "): " + counts + "; undo " +
               std::to_string(unfinished->id) + " redoes it";
    else if (redo != 0)
        line = "undid " + std::to_string(target.id) + " (" + what + "): " + counts + "; undo " +
               std::to_string(redo) + " redoes it";
    else
        line = "undid nothing of " + std::to_string(target.id) + " (" + what + "): " + counts;
    printf("%s\n", line.c_str());
    if (!target.damage.empty() || !target.ended)
        printf("(action %llu was interrupted; its last file was taken as found)\n",
               static_cast<ull>(target.id));

    std::vector<std::string> givenPaths(given.begin(), given.end());
    result->status = left.empty() ? 0 : 1;
    result->redo = unfinished != nullptr ? unfinished->id : redo;
    if (!given.empty() || !before.empty())
        result->summary = left.empty() ? "Pelkorin: undone" : "Pelkorin: not all undone";
    else
        result->summary =
            left.empty() ? "Pelkorin: nothing to give back" : "Pelkorin: nothing undone";
    result->body = what + ": ";
    if (!given.empty())
        result->body += some_names(givenPaths) + " given back. ";
    if (!before.empty())
        result->body += std::to_string(before.size()) + " given back before. ";
    if (!left.empty()) {
        result->body += some_names(leftPaths) + " left alone";
        if (left.size() == 1)
            result->body += " (" + shown(left.begin()->second) + ")";
        result->body += ". ";
    }
    if (given.empty() && before.empty() && left.empty())
        result->body += "no file had been changed. ";
    if (result->body.back() == ' ')
        result->body.pop_back();
}

// Gives `target`'s files back; with `unfinished`, finishes that undo of
// it, which a kill or a request to end cut short: the files it gave back
// are not touched again.
Result undo_action(const Journal& j, const Action& target, const Action* unfinished)
{
    Result result;
    result.summary = "Pelkorin: not undone";
    Action whole;
    std::string error;
    if (!journal::read_action(target.path, &whole, &error)) {
        warn(shown(error));
        result.body = shown(error);
        return result;
    }
    Recorder recorder;
    recorder.folder = j.folder;
    recorder.what = "Undo of " + std::to_string(target.id);
    recorder.undoes = target.id;
    std::map<std::string, std::pair<size_t, bool>> reached;
    if (unfinished != nullptr && !reached_by(j, *unfinished, recorder, &reached, &result))
        return result;

    Tally t;
    give_back_files(whole, recorder, reached, &t);
    journal::Writer& w = recorder.writer;
    std::vector<std::string> leftPaths;
    for (const auto& [path, why] : t.left) {
        t.given.erase(path);
        t.asBefore.erase(path);
        warn(shown(path) + ": " + shown(why) + "; left alone");
        leftPaths.push_back(path);
    }
    for (const std::string& path : t.given)
        t.asBefore.erase(path);
    if (t.stopped) {
        // Unfinished, as a kill would leave it, with the file in hand's
        // outcome: the next undo finishes it.
        w.Sync();
        fprintf(stderr,
                "pelkorin-history: asked to end (%s): %zu file%s given back; "
                "pelkorin-history undo finishes the undo\n",
                strsignal(sStop), t.given.size(), t.given.size() == 1 ? "" : "s");
        end_as_asked();
    }
    if (!t.journalError.empty()) {
        warn("cannot record the undo: " + shown(t.journalError));
        w.Sync();
        result.body = "The journal cannot be written: " + shown(t.journalError);
        return result;
    }
    uint64_t redo = w.IsOpen() ? w.Id() : 0;
    w.End();
    tell(target, unfinished, redo, t, leftPaths, &result);
    return result;
}

// Two undos at once take turns: each holds the folder's lock from reading
// the journal to its last record.
int lock_folder(const std::string& folder, Result* result)
{
    std::string error;
    int fd = journal::open_folder(folder, &error);
    if (fd < 0) {
        // No journal yet: nothing was ever saved.
        if (errno == ENOENT)
            result->summary = "Pelkorin: nothing to undo";
        warn(shown(error));
        result->body = shown(error);
        return -1;
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR || sStop != 0) {
            close(fd);
            if (sStop != 0)
                end_as_asked();
            return -1;
        }
    }
    return fd;
}

Result undo(const char* id)
{
    Result result;
    result.summary = "Pelkorin: not undone";
    hold_stops();
    int locked = lock_folder(journal::default_folder(), &result);
    if (locked < 0)
        return result;
    Journal j;
    if (!load(&j, Depth::kSummary)) {
        close(locked);
        return result;
    }
    const Action* target = nullptr;
    const Action* unfinished = nullptr;
    if (id != nullptr) {
        target = find(j, id);
        auto by = target != nullptr ? j.undone_by.find(target->id) : j.undone_by.end();
        if (by != j.undone_by.end()) {
            const Action* undo = by_id(j, by->second);
            if (undo != nullptr && unfinished_undo(j, *undo)) {
                unfinished = undo;
            } else {
                warn("action " + std::to_string(target->id) + " was undone by " +
                     std::to_string(by->second) + "; undo " + std::to_string(by->second) +
                     " to redo it");
                result.body = "Action " + std::to_string(target->id) + " was undone already.";
                target = nullptr;
            }
        }
    } else {
        // The newest save not yet undone, or the newest undo cut short; an
        // undo is redone only by its number.
        for (auto it = j.actions.rbegin(); it != j.actions.rend() && target == nullptr; ++it) {
            if (unfinished_undo(j, *it)) {
                // One whose action is no longer kept cannot be finished,
                // and does not stand in the way of the saves before it.
                target = by_id(j, it->undoes);
                unfinished = target != nullptr ? &*it : nullptr;
                if (target == nullptr)
                    warn("undo " + std::to_string(it->id) + " cannot be finished: action " +
                         std::to_string(it->undoes) + " is no longer kept");
            } else if (it->undoes == 0 && j.undone_by.count(it->id) == 0) {
                target = &*it;
            }
        }
        if (target == nullptr) {
            warn("nothing to undo");
            result.summary = "Pelkorin: nothing to undo";
            result.body = "No save of Pelkorin is waiting to be undone.";
        }
    }
    const Action* busy = unfinished != nullptr ? unfinished : target;
    if (busy != nullptr && busy->running) {
        warn("action " + std::to_string(busy->id) + " is still being written (process " +
             std::to_string(busy->pid) + ")");
        result.body = "Action " + std::to_string(busy->id) + " is still being written.";
        target = nullptr;
    }
    if (target != nullptr)
        result = undo_action(j, *target, unfinished);
    close(locked);
    return result;
}

// Undoes `id` (or the newest save); with `toNotify`, tells the desktop and,
// where its notifications take actions, offers the redo.
int undo_and_notify(const char* id, bool toNotify)
{
    Result result = undo(id);
    release_stops();
    fflush(stdout);
    // The redo's own notification offers nothing more.
    if (toNotify && notify(result.summary, result.body, result.redo != 0 ? "Redo" : nullptr)) {
        Result redone = undo(std::to_string(result.redo).c_str());
        release_stops();
        fflush(stdout);
        notify(redone.summary == "Pelkorin: undone" ? "Pelkorin: redone" : redone.summary,
               redone.body, nullptr);
        return redone.status;
    }
    return result.status;
}

} // namespace

int main(int argc, char** argv)
{
    enum Command { None, List, Show, Undo } command = None;
    bool failures = false;
    bool toNotify = false;
    const char* id = nullptr;
    ArgsParser args("pelkorin-history", PELKORIN_VERSION);
    args.add_command("list", [&command] { command = List; })
        .add_flag("--failures", &failures, true);
    args.add_command("show", [&command] { command = Show; })
        .add_positional(
            "ID", [&id](const char* given) { id = given; }, ArgsParser::ExactlyOne);
    ArgsParser& undoing = args.add_command("undo", [&command] { command = Undo; });
    undoing.add_flag("--notify", &toNotify, true);
    undoing.add_positional(
        "ID", [&id](const char* given) { id = given; }, ArgsParser::AtMostOne);
    int status = args.parse(argc, argv);
    if (status >= 0)
        return status;

    switch (command) {
    case List:
        return list(failures);
    case Show:
        return show(id);
    case Undo:
        return undo_and_notify(id, toNotify);
    case None:
        break;
    }
    return 2;
}
