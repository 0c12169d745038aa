// The journal of saves through the user's path: batches in the window, then
// pelkorin-history to list them and give the files back.
#include "EditorRun.h"
#include "Journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Every file's bytes and attributes.
using Snapshot = std::map<std::string, std::pair<std::string, std::string>>;
Snapshot snapshot(const std::vector<std::string>& files)
{
    Snapshot s;
    for (const std::string& f : files)
        s[f] = {test::read_file(f), all_xattrs(f)};
    return s;
}

// `count` files cycling through the samples (tagged, untagged, Latin-1),
// with Song attributes on some, another program's LONG Year or a long
// Comment on others.
std::vector<std::string> make_files(const test::TempDir& dir, int count)
{
    const char* samples[] = {"01-morning-light.mp3", "02-untagged.mp3", "03-cafe-latin1.mp3"};
    std::vector<std::string> files;
    for (int i = 0; i < count; i++) {
        std::string f = copy_sample(dir, samples[i % 3], "song" + std::to_string(i) + ".mp3");
        if (i % 4 == 1)
            set_song(f, "Title", "Own Title " + std::to_string(i));
        if (i % 5 == 2)
            test::set_attr(f, "Year", 'LONG', std::string("\0\0\0\5", 4));
        if (i % 7 == 3)
            set_song(f, "Comment", std::string(3000, 'c'));
        files.push_back(f);
    }
    return files;
}

std::string journal_folder(const test::TempDir& dir)
{
    return dir.file("state") + "/pelkorin";
}

// A Title typed into the right Form goes into every file's tag.
const char kTitleIntoTags[] = "type RightForm Title Batch Title\ntab right 1\nmodifier\n"
                              "click <Title\n";

} // namespace

// Two batches, the second of all five fields; two undos give every file its
// bytes and attributes back, absent ones and another program's LONG too.
TEST(History, UndoingBothBatchesGivesEveryFileBackAsItWas)
{
    test::TempDir dir;
    std::vector<std::string> files = make_files(dir, 300);
    Snapshot before = snapshot(files);

    Session s = replay(dir,
                       std::string(kTitleIntoTags) +
                           "tab left 1\ntab right 0\ntype LeftForm Album Tidewater\n"
                           "type LeftForm Year 1999\ntype LeftForm Comment Remastered\n"
                           "click >all\n",
                       files);
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_EQ(test::get_xattr(files[2], "Year"), stored("1999"));
    ASSERT_EQ(last_128(files[1]).substr(0, 13), "TAGBatch Titl");

    test::CommandResult list = history(dir, {"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    // Newest first.
    size_t all = list.out.find("  ALL copy of all five to the right: 300 files, 0 failed\n");
    size_t title = list.out.find("  ALL copy of Title to the left: 300 files, 0 failed\n");
    ASSERT_NE(all, std::string::npos) << list.out;
    ASSERT_NE(title, std::string::npos) << list.out;
    EXPECT_LT(all, title);
    EXPECT_EQ(list.out.substr(0, 3), "2  ");
    // What each file is to get back, field by field.
    test::CommandResult show = history(dir, {"show", "1"});
    EXPECT_NE(
        show.out.find("    " + files[0] +
                      ": saved\n        tag Title: \"Morning Light\" -> \"Batch Title\"\n    " +
                      files[1] +
                      ": saved\n        tag: added (there was none)\n        tag Title: \"\" -> "
                      "\"Batch Title\"\n"),
        std::string::npos)
        << show.out;
    show = history(dir, {"show", "2"});
    EXPECT_NE(show.out.find("    " + files[2] + ": saved\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("        Year: LONG, 00 00 00 05 -> \"1999\"\n"), std::string::npos)
        << show.out;

    for (const char* expected : {"undid 2 (ALL copy of all five to the right): 300 files given "
                                 "back, 0 left alone; undo 3 redoes it\n",
                                 "undid 1 (ALL copy of Title to the left): 300 files given back, "
                                 "0 left alone; undo 4 redoes it\n"}) {
        test::CommandResult undo = history(dir, {"undo"});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(undo.out, expected);
    }
    Snapshot after = snapshot(files);
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(after[f].first == before[f].first);
        EXPECT_EQ(after[f].second, before[f].second);
    }

    test::CommandResult again = history(dir, {"undo"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "pelkorin-history: nothing to undo\n");
    // Undoing the undo redoes the batch.
    test::CommandResult redo = history(dir, {"undo", "4"});
    EXPECT_EQ(redo.status, 0) << redo.err;
    EXPECT_EQ(last_128(files[1]).substr(0, 13), "TAGBatch Titl");
    EXPECT_EQ(test::read_file(files[0]).size(), before[files[0]].first.size());
}

// Whether a thread of the process `pid` sleeps between two tries of a file's
// lock, as /proc tells: the only sleep a batch takes (its other waits are on
// futexes and polls).
static bool sleeping_between_lock_tries(pid_t pid)
{
    std::error_code error;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        // The call a thread is blocked in, by number, or "running".
        std::string call = test::read_file(task.path().string() + "/syscall");
        if (call.empty() || !isdigit(static_cast<unsigned char>(call[0])))
            continue;
        long number = strtol(call.c_str(), nullptr, 10);
        if (number == SYS_clock_nanosleep || number == SYS_nanosleep)
            return true;
    }
    return false;
}

// Whether every thread of the process `pid` waits: one sleeps between
// tries of a lock, and the others are blocked in a wait for another thread,
// a timer or an event, none running or in a call that does work.
static bool all_threads_wait(pid_t pid)
{
    static const long kWaits[] = {SYS_futex,    SYS_nanosleep,  SYS_clock_nanosleep,
                                  SYS_poll,     SYS_ppoll,      SYS_select,
                                  SYS_pselect6, SYS_epoll_wait, SYS_epoll_pwait};
    std::error_code error;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string call = test::read_file(task.path().string() + "/syscall");
        if (call.empty())
            continue; // gone meanwhile
        if (!isdigit(static_cast<unsigned char>(call[0])))
            return false;
        long number = strtol(call.c_str(), nullptr, 10);
        if (std::find(std::begin(kWaits), std::end(kWaits), number) == std::end(kWaits))
            return false;
    }
    return !error;
}

// Whether `signal` waits to be taken by the process `pid` or one of its
// threads, as /proc tells.
static bool pending(pid_t pid, int signal)
{
    auto holds = [&](const std::string& status, const char* key) {
        size_t at = status.find(key);
        if (at == std::string::npos)
            return false;
        unsigned long long mask = strtoull(status.c_str() + at + strlen(key), nullptr, 16);
        return (mask >> (signal - 1) & 1) != 0;
    };
    std::string proc = "/proc/" + std::to_string(pid);
    if (holds(test::read_file(proc + "/status"), "ShdPnd:"))
        return true;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
        if (holds(test::read_file(task.path().string() + "/status"), "SigPnd:"))
            return true;
    }
    return false;
}

// A batch of a Title into the tags of 3,000 files, in the background, paused
// at file 1500: a save takes the file's lock before it looks at its tag, and
// the lock of that file is held here, long enough to see the batch wait
// there (it goes on after a while, with the file reported busy, so where it
// stood when it ended is read from the journal).
class PausedBatch {
public:
    static constexpr size_t kFiles = 3000;
    static constexpr size_t kHeld = 1500;
    static constexpr size_t kGroup = 256;

    explicit PausedBatch(const test::TempDir& dir) : fDir(dir)
    {
        // In a folder of their own, removed here: the scratch folder's own
        // clean-up looks at each file with a program of its own.
        std::filesystem::create_directory(dir.file("songs"));
        std::string list;
        for (size_t i = 0; i < kFiles; i++) {
            files.push_back(copy_sample(dir, i % 2 ? "01-morning-light.mp3" : "02-untagged.mp3",
                                        "songs/s" + std::to_string(i) + ".mp3"));
            list += files.back() + "\n";
        }
        test::write_file(dir.file("list"), list);
        test::write_file(dir.file("script.txt"), std::string(kTitleIntoTags) + "close\n");
        before = snapshot(files);
        fLock = open(files[kHeld].c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(flock(fLock, LOCK_EX), 0);

        std::string config = dir.file("config"), state = dir.file("state");
        std::string runner = build_path("tracker-run"), listPath = dir.file("list"),
                    script = dir.file("script.txt");
        fPid = fork();
        if (fPid == 0) {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(runner.c_str(), runner.c_str(), "--no-sniff", "--files-from", listPath.c_str(),
                  "--script", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PausedBatch()
    {
        Stop(SIGKILL);
        std::filesystem::remove_all(fDir.file("songs"));
    }

    // True once the batch waits for the held file's lock and has nothing
    // else to do: the held file is then in hand, and every save before it
    // that could be written is. (The journal alone would also tell a batch
    // still saving the one before, which a request to end lets finish, and
    // no more. Nor does the lock wait alone tell it: the saves before the
    // held one are read, recorded and written on the batch's threads, and
    // some may still be on their way.)
    testing::AssertionResult WaitUntilPaused()
    {
        bool ended = false;
        testing::AssertionResult paused = test::eventually(
            [&] {
                ended = waitpid(fPid, nullptr, WNOHANG) != 0;
                return ended || (sleeping_between_lock_tries(fPid) && all_threads_wait(fPid));
            },
            "the batch to wait at the held file", std::chrono::seconds(120));
        if (ended) {
            fPid = -1; // reaped: its number may be another's by now
            return testing::AssertionFailure() << "the batch ended before the held file";
        }
        return paused;
    }
    // Sends `signal`, lets the held file go and waits for the end; the
    // wait status. A signal the program handles is let go of only once a
    // thread of it has taken the signal: kill() returns when the signal is
    // pending, and on a loaded machine the thread it is pending for may get
    // its turn only after the batch, the file let go, has gone on.
    int Stop(int signal)
    {
        int status = 0;
        if (fPid > 0 && kill(fPid, signal) == 0) {
            if (signal != SIGKILL) {
                EXPECT_TRUE(test::eventually([&] { return !pending(fPid, signal); },
                                             "the batch taking the signal"));
            }
            close(fLock);
            fLock = -1;
            waitpid(fPid, &status, 0);
        }
        fPid = -1;
        if (fLock >= 0)
            close(fLock);
        fLock = -1;
        return status;
    }
    bool Read(journal::Action* action)
    {
        *action = journal::Action();
        std::string error;
        return journal::read_action(journal_folder(fDir) + "/action-1", action, &error);
    }

    std::vector<std::string> files;
    Snapshot before;

private:
    const test::TempDir& fDir;
    pid_t fPid = -1;
    int fLock = -1;
};

// Every file as it was before the batch.
void expect_as_before(const PausedBatch& batch)
{
    Snapshot after = snapshot(batch.files);
    for (const std::string& f : batch.files) {
        ASSERT_TRUE(after[f].first == batch.before.at(f).first) << f;
        ASSERT_EQ(after[f].second, batch.before.at(f).second) << f;
    }
}

// SIGKILL in the middle of a batch: the journal covers every file the batch
// touched, the one in hand too, and undo gives them back; the rest were
// never touched.
TEST(History, AfterAKillPartWayUndoGivesBackWhatTheBatchTouched)
{
    test::TempDir dir;
    PausedBatch batch(dir);
    ASSERT_TRUE(batch.WaitUntilPaused());
    batch.Stop(SIGKILL);

    // The files recorded are the batch's first, in order; the last one's
    // outcome had not gone out, so it is taken as found.
    journal::Action action;
    ASSERT_TRUE(batch.Read(&action));
    size_t recorded = action.files.size();
    EXPECT_FALSE(action.ended);
    EXPECT_FALSE(action.files.back().done);
    ASSERT_LT(recorded, batch.files.size());
    for (size_t i = 0; i < batch.files.size(); i++) {
        const std::string& f = batch.files[i];
        bool changed = test::read_file(f) != batch.before[f].first;
        ASSERT_TRUE(!changed || i < recorded) << f;
        // A batch records a group of up to 256 files, syncs the journal once
        // and then writes them: the held file's group is recorded, and not
        // yet written, the groups before it are.
        if (i + PausedBatch::kGroup < PausedBatch::kHeld) {
            ASSERT_TRUE(changed) << f;
        }
        if (i < recorded) {
            ASSERT_EQ(action.files[i].before.path, f);
        }
    }
    // At once, although the kernel may still be freeing what the batch
    // held: list and show tell the action interrupted, and undo takes it.
    test::CommandResult listed = history(dir, {"list"});
    EXPECT_NE(
        listed.out.find("ALL copy of Title to the left: " + std::to_string(recorded) + " files, "),
        std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("; interrupted\n"), std::string::npos) << listed.out;
    test::CommandResult shown = history(dir, {"show", "1"});
    EXPECT_NE(shown.out.find("; interrupted\n"), std::string::npos) << shown.out;

    test::CommandResult undo = history(dir, {"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, "");
    expect_as_before(batch);
}

// A request to end (a logout) lets the file in hand be saved: the journal
// then has its outcome too, on the disk, and the action stays unfinished.
TEST(History, ARequestToEndLeavesTheJournalWithTheFileInHand)
{
    test::TempDir dir;
    PausedBatch batch(dir);
    ASSERT_TRUE(batch.WaitUntilPaused());
    int status = batch.Stop(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

    journal::Action action;
    ASSERT_TRUE(batch.Read(&action));
    EXPECT_FALSE(action.ended);
    // The held file's group was in hand when the request came: it is
    // recorded and written whole, each file's outcome on the disk, and the
    // held file saved (or, had the batch given up waiting for it before the
    // request came, told busy).
    ASSERT_GE(action.files.size(), PausedBatch::kHeld + 1);
    for (const journal::File& file : action.files)
        ASSERT_TRUE(file.done) << file.before.path;
    const journal::File& held = action.files[PausedBatch::kHeld];
    bool saved = test::read_file(batch.files[PausedBatch::kHeld]) !=
                 batch.before[batch.files[PausedBatch::kHeld]].first;
    EXPECT_EQ(saved, held.after.failures.empty());
    test::CommandResult undo = history(dir, {"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    expect_as_before(batch);
}

// A kill can stop a save anywhere after its record went out: before the
// file was touched, after its tag (or part of it), after some attributes.
// Wherever it stopped, undo gives the file back as it was, and cuts an
// appended block only as far as it got.
TEST(History, AFileASaveStoppedInIsGivenBackWhereverItStopped)
{
    for (const char* sample : {"01-morning-light.mp3", "02-untagged.mp3"}) {
        SCOPED_TRACE(sample);
        test::TempDir dir;
        std::string f = copy_sample(dir, sample, "song.mp3");
        set_song(f, "Title", "Old Title");
        bool hadAlbum = false;
        test::get_xattr(f, "Album", &hadAlbum);
        ASSERT_FALSE(hadAlbum);
        std::string oldBytes = test::read_file(f), oldTitle = test::get_xattr(f, "Title");
        std::string oldAttrs = all_xattrs(f);
        Session s = replay(dir,
                           "type Tags Title New Title\ntype Attributes Title New Title\n"
                           "type Attributes Album New Album\nclick Save\n",
                           {f});
        ASSERT_EQ(s.status, 0) << s.err;
        std::string newBytes = test::read_file(f), newTitle = test::get_xattr(f, "Title");
        std::string newAlbum = test::get_xattr(f, "Album");
        ASSERT_NE(newBytes, oldBytes);

        // The journal as a kill after the file's record leaves it: the
        // records from its outcome on are gone.
        std::string action = journal_folder(dir) + "/action-1";
        std::string bytes = test::read_file(action);
        // Each record: sync word, payload length (little-endian), CRC, then
        // the payload, whose first byte says what it is.
        auto length = [&](size_t head) {
            uint32_t n = 0;
            for (int i = 3; i >= 0; i--)
                n = n << 8 | static_cast<unsigned char>(bytes[head + 4 + i]);
            return n;
        };
        size_t at = sizeof journal::format::kMagic;
        while (at + 13 <= bytes.size() && bytes[at + 12] != 'D')
            at += 12 + length(at);
        ASSERT_LT(at, bytes.size());
        std::string killed = bytes.substr(0, at);

        // Where the save stopped: the file's bytes and its two attributes.
        std::string tagged = oldBytes.size() < newBytes.size()
                                 ? newBytes.substr(0, oldBytes.size() + 50)
                                 : newBytes.substr(0, newBytes.size() - 128 + 40) +
                                       oldBytes.substr(oldBytes.size() - 128 + 40);
        struct Stop {
            const char* name;
            std::string bytes, title, album;
        };
        const Stop stops[] = {
            {"before the file was touched", oldBytes, oldTitle, ""},
            {"part way through the tag", tagged, oldTitle, ""},
            {"after the tag", newBytes, oldTitle, ""},
            {"after the Title", newBytes, newTitle, ""},
            {"after the Album", newBytes, newTitle, newAlbum},
        };
        for (const Stop& stop : stops) {
            SCOPED_TRACE(stop.name);
            for (const auto& entry : std::filesystem::directory_iterator(journal_folder(dir)))
                std::filesystem::remove(entry.path());
            test::write_file(action, killed);
            test::write_file(f, stop.bytes);
            test::set_xattr(f, "Title", stop.title);
            if (stop.album.empty())
                removexattr(f.c_str(), "user.Album");
            else
                test::set_xattr(f, "Album", stop.album);

            test::CommandResult undo = history(dir, {"undo"});
            EXPECT_EQ(undo.status, 0) << undo.err;
            EXPECT_TRUE(test::read_file(f) == oldBytes);
            EXPECT_EQ(all_xattrs(f), oldAttrs);
        }
    }
}

// What another program wrote after the batch stays: undo names the file,
// leaves it alone and says so with its status; the others are given back.
TEST(History, AFileChangedSinceByAnotherProgramIsNamedAndLeftAlone)
{
    test::TempDir dir;
    std::vector<std::string> files = {
        lame_mp3(dir, "a.mp3",
                 {.title = "Alpha", .artist = "Artist", .album = "Album", .year = "2001"}),
        lame_mp3(dir, "b.mp3",
                 {.title = "Bravo", .artist = "Artist", .album = "Album", .year = "2002"}),
        lame_mp3(dir, "c.mp3",
                 {.title = "Charlie", .artist = "Artist", .album = "Album", .year = "2003"}),
        copy_sample(dir, "02-untagged.mp3", "d.mp3"),
    };
    Snapshot before = snapshot(files);
    Session s = replay(dir,
                       std::string(kTitleIntoTags) +
                           "tab left 1\ntab right 0\ntype LeftForm Album Ours\nclick >Album\n",
                       files);
    ASSERT_EQ(s.status, 0) << s.err;

    // Another program: b's Album attribute, c's tag, and something after
    // the block appended to d (which must then keep it).
    set_song(files[1], "Album", "Theirs");
    std::string theirs = test::read_file(files[2]);
    theirs.replace(theirs.size() - 125, 5, "Other");
    test::write_file(files[2], theirs);
    test::write_file(files[3], test::read_file(files[3]) + "APETAGEX and what follows it");
    Snapshot edited = snapshot(files);

    test::CommandResult undo = history(dir, {"undo"});
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err,
              "pelkorin-history: " + files[1] + ": changed since (user.Album); left alone\n");
    EXPECT_EQ(test::get_xattr(files[1], "Album"), stored("Theirs"));
    EXPECT_EQ(all_xattrs(files[0]), before[files[0]].second);

    undo = history(dir, {"undo"});
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err, "pelkorin-history: " + files[2] +
                            ": changed since (tag); left alone\npelkorin-history: " + files[3] +
                            ": changed since (tag); left alone\n");
    EXPECT_EQ(test::read_file(files[2]), edited[files[2]].first);
    EXPECT_TRUE(test::read_file(files[3]) == edited[files[3]].first);
    EXPECT_TRUE(test::read_file(files[0]) == before[files[0]].first);
    EXPECT_TRUE(test::read_file(files[1]) == before[files[1]].first);
}

// A file another editor of ours is saving is locked: undo waits a moment,
// then leaves it alone rather than write into that save.
TEST(History, AFileBeingSavedElsewhereIsLeftAloneUntilItsLockGoes)
{
    test::TempDir dir;
    std::string f = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    std::string before = test::read_file(f);
    Session s = replay(dir, "type Tags Title Ours\nclick Save\n", {f});
    ASSERT_EQ(s.status, 0) << s.err;
    std::string saved = test::read_file(f);

    int held = open(f.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    test::CommandResult undo = history(dir, {"undo"});
    close(held);
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err,
              "pelkorin-history: " + f + ": busy: another program holds its lock; left alone\n");
    EXPECT_TRUE(test::read_file(f) == saved);

    // An undo that gave nothing back leaves the save to be undone, takes
    // no place among the kept actions and offers no redo.
    EXPECT_EQ(undo.out, "undid nothing of 1 (Save): 0 files given back, 1 left alone\n");
    EXPECT_FALSE(std::filesystem::exists(journal_folder(dir) + "/action-2"));
    undo = history(dir, {"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out, "undid 1 (Save): 1 file given back, 0 left alone; undo 2 redoes it\n");
    EXPECT_TRUE(test::read_file(f) == before);
}

// A failure heard as a beep can be looked up later, by the name the trace
// gave it; a name with a terminal's escape in it is printed as `ls` quotes
// it. The file whose save failed holds nothing of the batch: undo neither
// gives it back nor leaves it alone, however it cannot be written.
TEST(History, ListNamesTheFileThatFailedWithTheTracesStatus)
{
    test::TempDir dir;
    std::vector<std::string> files = make_files(dir, 3);
    std::string red = dir.file("red\x1b[31m.mp3");
    ASSERT_EQ(rename(files[1].c_str(), red.c_str()), 0);
    files[1] = red;
    const std::string shownRed = "'" + dir.file("red") + "'$'\\033''[31m.mp3'";
    Snapshot before = snapshot(files);
    if (!test::set_immutable(files[1], true))
        GTEST_SKIP() << "chattr +i is not available here";
    Session s =
        replay(dir, "tab left 1\ntype LeftForm Album Ours\nmodifier\nclick >Album\n", files);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string label = "writing album attribute: ";
    size_t at = s.trace.find(label);
    ASSERT_NE(at, std::string::npos) << s.trace;
    std::string status =
        s.trace.substr(at + label.size(), s.trace.find(' ', at + label.size()) - at - label.size());

    test::CommandResult list = history(dir, {"list", "--failures"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("ALL copy of Album to the right: 3 files, 1 failed\n    " + shownRed +
                            ": Album " + status + "\n"),
              std::string::npos)
        << list.out;
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
    // What each file was to get, from what.
    test::CommandResult show = history(dir, {"show", "1"});
    EXPECT_NE(show.out.find("    " + files[0] + ": saved\n        Album: (none) -> \"Ours\"\n    " +
                            shownRed + ": Album " + status +
                            "\n        Album: (none) -> \"Ours\"\n"),
              std::string::npos)
        << show.out;

    test::CommandResult undo = history(dir, {"undo"});
    test::set_immutable(files[1], false);
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, "");
    EXPECT_EQ(undo.out, "undid 1 (ALL copy of Album to the right): 2 files given back, 0 left "
                        "alone, 1 it had not changed; undo 2 redoes it\n");
    Snapshot after = snapshot(files);
    for (const std::string& f : files) {
        EXPECT_TRUE(after[f].first == before[f].first) << f;
        EXPECT_EQ(after[f].second, before[f].second) << f;
    }
}

TEST(History, AMissingOrForeignJournalIsSaidClearly)
{
    test::TempDir dir;
    test::CommandResult list = history(dir, {"list"});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, "pelkorin-history: no journal at " + journal_folder(dir) +
                            ": nothing has been saved yet\n");
    test::CommandResult undo = history(dir, {"undo", "3"});
    EXPECT_EQ(undo.status, 1);

    std::filesystem::create_directories(journal_folder(dir));
    chmod(journal_folder(dir).c_str(), 0700);
    test::write_file(journal_folder(dir) + "/action-1", "PK\3\4 a zip file, say");
    list = history(dir, {"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "pelkorin-history: " + journal_folder(dir) +
                            "/action-1: not a Pelkorin journal file, left alone\n");
    EXPECT_EQ(list.out, "no actions recorded in " + journal_folder(dir) + "\n");
    EXPECT_EQ(history(dir, {"frobnicate"}).status, 2);
}

// An undo cut short, by a kill or by a request to end while it waits for a
// file's lock (held here), is an unfinished action: list says so, and the
// next undo gives back only what it had not, so that every file is as it
// was before the batch; the redo then takes back the whole undo.
TEST(History, AnUndoCutShortIsFinishedByTheNextUndo)
{
    struct Case {
        int signal;
        size_t files;
    };
    for (const Case& c : {Case{SIGKILL, 6000}, Case{SIGTERM, 600}}) {
        SCOPED_TRACE(strsignal(c.signal));
        test::TempDir dir;
        std::filesystem::create_directory(dir.file("songs"));
        std::vector<std::string> files;
        std::string list;
        for (size_t i = 0; i < c.files; i++) {
            files.push_back(copy_sample(dir,
                                        i % 3 == 1 ? "02-untagged.mp3" : "01-morning-light.mp3",
                                        "songs/s" + std::to_string(i) + ".mp3"));
            if (i % 4 == 1)
                set_song(files.back(), "Title", "Own Title");
            list += files.back() + "\n";
        }
        test::write_file(dir.file("list"), list);
        Snapshot before = snapshot(files);
        Session s = replay(dir, kTitleIntoTags, {"--files-from", dir.file("list")});
        ASSERT_EQ(s.status, 0) << s.err;
        Snapshot batched = snapshot(files);

        // Newest first: the undo waits at the middle file, having given
        // back the half after it.
        const size_t held = c.files / 2;
        int lock = open(files[held].c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        std::string state = "XDG_STATE_HOME=" + dir.file("state"),
                    program = build_path("pelkorin-history");
        std::string err = dir.file("undo.err");
        pid_t pid = fork();
        if (pid == 0) {
            putenv(state.data());
            int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(program.c_str(), program.c_str(), "undo", static_cast<char*>(nullptr));
            _exit(127);
        }
        auto undoAction = [&] {
            journal::Action a;
            std::string error;
            journal::read_action(journal_folder(dir) + "/action-2", &a, &error);
            return a;
        };
        ASSERT_TRUE(test::eventually(
            [&] {
                return undoAction().files.size() >= c.files - held - 1 &&
                       sleeping_between_lock_tries(pid);
            },
            "the undo waiting at the held file"));
        kill(pid, c.signal);
        if (c.signal != SIGKILL) {
            EXPECT_TRUE(test::eventually([&] { return !pending(pid, c.signal); },
                                         "the undo taking the signal"));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(lock);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        std::string given = std::to_string(c.files - held - 1);
        if (c.signal == SIGTERM) {
            EXPECT_EQ(test::read_file(err),
                      "pelkorin-history: asked to end (Terminated): " + given +
                          " files given back; pelkorin-history undo finishes the undo\n");
        }

        test::CommandResult listed = history(dir, {"list"});
        EXPECT_NE(listed.out.find("  Undo of 1: " + given +
                                  " files, 0 failed; interrupted: undo finishes it\n"),
                  std::string::npos)
            << listed.out;
        EXPECT_NE(listed.out.find("  ALL copy of Title to the left: " + std::to_string(c.files) +
                                  " files, 0 failed; undone in part by 2\n"),
                  std::string::npos)
            << listed.out;
        test::CommandResult undo = history(dir, {"undo"});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(undo.err, "");
        EXPECT_EQ(undo.out, "finished undo 2 of 1 (ALL copy of Title to the left): " +
                                std::to_string(held + 1) + " files given back, 0 left alone, " +
                                given +
                                " given back before it was interrupted; undo 2 redoes it\n");
        Snapshot after = snapshot(files);
        for (const std::string& f : files) {
            ASSERT_TRUE(after[f].first == before[f].first) << f;
            ASSERT_EQ(after[f].second, before[f].second) << f;
        }
        // Undone as one action: its redo gives the whole batch back.
        test::CommandResult redo = history(dir, {"undo", "2"});
        EXPECT_EQ(redo.status, 0) << redo.err;
        after = snapshot(files);
        for (const std::string& f : files) {
            ASSERT_TRUE(after[f].first == batched[f].first) << f;
            ASSERT_EQ(after[f].second, batched[f].second) << f;
        }
        std::filesystem::remove_all(dir.file("songs"));
    }
}

// What another user could put in the journal is never run: a folder others
// may write is refused whole, and in the user's own folder an action file
// of another owner, or one larger than any action (a sparse 64 GiB file),
// is named and left alone while the real actions are listed and undone.
TEST(History, WhatIsNotTheUsersOwnJournalIsNamedAndNeverRun)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    std::string original = test::read_file(song);
    Session s = replay(dir, "type Tags Title Ours\nclick Save\n", {song});
    ASSERT_EQ(s.status, 0) << s.err;
    std::string saved = test::read_file(song);
    std::string folder = journal_folder(dir);

    // Another user's action: undone, it would write their tag.
    journal::Action mine;
    std::string error;
    ASSERT_TRUE(journal::read_action(folder + "/action-1", &mine, &error)) << error;
    journal::FileBefore theirs = mine.files[0].before;
    theirs.old_block = "TAGTheirs" + std::string(journal::kBlockSize - 9, '\0');
    theirs.new_block = saved.substr(saved.size() - journal::kBlockSize);
    {
        journal::Writer w;
        ASSERT_TRUE(w.Begin(folder, "Save")) << w.Error();
        w.Before(theirs);
        w.After({});
    }
    std::string big = folder + "/action-7";
    ASSERT_EQ(truncate(big.c_str(), 0), -1);
    test::write_file(big, "");
    ASSERT_EQ(truncate(big.c_str(), 64ll << 30), 0);
    if (test::running_as_root()) {
        ASSERT_EQ(chown((folder + "/action-2").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        test::CommandResult undo = history(dir, {"undo"});
        EXPECT_EQ(undo.status, 1);
        EXPECT_EQ(undo.err, "pelkorin-history: " + folder +
                                ": open to other users (mode 0777): not taken as the journal; "
                                "chmod 700 makes it yours alone\n");
        EXPECT_TRUE(test::read_file(song) == saved);
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    } else {
        // Not root: another user's file cannot be made; the rest holds.
        std::filesystem::remove(folder + "/action-2");
    }

    const std::string named =
        "pelkorin-history: " + big + ": 65536 MiB, larger than any action, left alone\n";
    const std::string foreign =
        test::running_as_root() ? "pelkorin-history: " + folder +
                                      "/action-2: not yours (its owner is user 65534), left alone\n"
                                : "";
    test::CommandResult list = history(dir, {"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, foreign + named);
    EXPECT_EQ(list.out.substr(0, 3), "1  ") << list.out;
    test::CommandResult undo = history(dir, {"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, foreign + named);
    EXPECT_EQ(undo.out, "undid 1 (Save): 1 file given back, 0 left alone; undo 8 redoes it\n");
    EXPECT_TRUE(test::read_file(song) == original);
    // The odd files stay as they were.
    struct stat st;
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 64ll << 30);
    std::filesystem::remove(big);
}

// Action numbers are whole positive numbers, as the files are named; a
// file named otherwise is named, not taken for one.
TEST(History, ActionNumbersAreWholePositiveNumbers)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    Session s = replay(dir, "type Tags Title Ours\nclick Save\n", {song});
    ASSERT_EQ(s.status, 0) << s.err;
    for (const char* id : {"-1", "0", "+1", "1x", " 1", "01", "99999999999999999999"}) {
        SCOPED_TRACE(id);
        for (const char* command : {"show", "undo"}) {
            test::CommandResult r = history(dir, {command, id});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string("pelkorin-history: ") + id +
                                 ": not an action number (actions are numbered 1, 2, 3, ...; "
                                 "pelkorin-history list shows them)\n");
        }
    }
    test::CommandResult r = history(dir, {"show", "5"});
    EXPECT_EQ(r.err, "pelkorin-history: no action 5 in " + journal_folder(dir) + "\n");

    std::filesystem::copy_file(journal_folder(dir) + "/action-1",
                               journal_folder(dir) + "/action-00009");
    r = history(dir, {"list"});
    EXPECT_EQ(r.err, "pelkorin-history: " + journal_folder(dir) +
                         "/action-00009: not a Pelkorin journal file, left alone\n");
}

// Two undos started at once take turns: the second finds the first's undo
// and takes the save before it, each with its own redo.
TEST(History, TwoUndosAtOnceTakeTurns)
{
    test::TempDir dir;
    std::string f = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    std::string before = test::read_file(f);
    Session s =
        replay(dir, "type Tags Title One\nclick Save\ntype Tags Title Two\nclick Save\n", {f});
    ASSERT_EQ(s.status, 0) << s.err;

    // Both wait for the folder's lock, held here, then go in turn.
    int held = open(journal_folder(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::string state = "XDG_STATE_HOME=" + dir.file("state"),
                program = build_path("pelkorin-history");
    std::vector<pid_t> pids;
    for (int i = 0; i < 2; i++) {
        std::string out = dir.file("undo" + std::to_string(i));
        pid_t pid = fork();
        if (pid == 0) {
            putenv(state.data());
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execl(program.c_str(), program.c_str(), "undo", static_cast<char*>(nullptr));
            _exit(127);
        }
        pids.push_back(pid);
    }
    auto waiting = [](pid_t pid) {
        std::string call = test::read_file("/proc/" + std::to_string(pid) + "/syscall");
        return strtol(call.c_str(), nullptr, 10) == SYS_flock;
    };
    EXPECT_TRUE(test::eventually([&] { return waiting(pids[0]) && waiting(pids[1]); },
                                 "both undos waiting for the journal"));
    close(held);
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::multiset<std::string> told = {test::read_file(dir.file("undo0")),
                                       test::read_file(dir.file("undo1"))};
    std::multiset<std::string> expected = {
        "undid 2 (Save): 1 file given back, 0 left alone; undo 3 redoes it\n",
        "undid 1 (Save): 1 file given back, 0 left alone; undo 4 redoes it\n"};
    EXPECT_EQ(told, expected);
    EXPECT_TRUE(test::read_file(f) == before);
}
