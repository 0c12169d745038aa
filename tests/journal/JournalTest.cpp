// The journal's files: what a writer leaves is read back whole; a cut or
// damaged end, a foreign file and the bound.
#include "Journal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace journal;

namespace {

FileBefore song(const std::string& path, char fill)
{
    FileBefore b;
    b.path = path;
    b.device = 7;
    b.inode = 1000 + fill;
    b.size = 4096;
    b.writes_block = true;
    b.had_tag = fill != 'n';
    if (b.had_tag)
        b.old_block = std::string(kBlockSize, fill);
    b.new_block = "TAG" + std::string(kBlockSize - 3, fill);
    AttrChange year;
    year.key = "user.Year";
    year.had_old = true;
    year.old_value = std::string("LONG\0\0\0\5", 8);
    year.new_value = std::string("CSTR1999\0", 9);
    AttrChange title;
    title.key = "user.Title";
    title.new_value = std::string("CSTR\0", 5);
    b.attrs = {year, title};
    return b;
}

// An action of `count` files, the second failing its Year.
std::string write_action(const std::string& folder, int count, Bound bound = {})
{
    Writer w;
    EXPECT_TRUE(w.Begin(folder, "ALL copy of Year to the right", 0, bound)) << w.Error();
    for (int i = 0; i < count; i++) {
        w.Before(song(folder + "/f" + std::to_string(i) + ".mp3", char('a' + i)));
        FileAfter after;
        if (i == 1)
            after.failures.push_back({"Year", "B_PERMISSION_DENIED"});
        w.After(after);
    }
    std::string path = folder + "/action-" + std::to_string(w.Id());
    w.End();
    return path;
}

std::vector<Action> read_all(const std::string& folder, std::vector<std::string>* warnings)
{
    std::vector<Action> actions;
    std::string error;
    EXPECT_TRUE(read_actions(folder, &actions, &error, warnings)) << error;
    return actions;
}

} // namespace

TEST(Journal, AnActionReadsBackAsItWasWritten)
{
    test::TempDir dir;
    std::string folder = dir.file("state/pelkorin");
    write_action(folder, 3);

    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::vector<std::string> warnings;
    std::vector<Action> actions = read_all(folder, &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(actions.size(), 1u);
    const Action& a = actions[0];
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(a.what, "ALL copy of Year to the right");
    EXPECT_EQ(a.pid, getpid());
    EXPECT_TRUE(a.ended);
    EXPECT_FALSE(a.running);
    EXPECT_EQ(a.damage, "");
    ASSERT_EQ(a.files.size(), 3u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const FileBefore expected = song(folder + "/f" + std::to_string(i) + ".mp3", char('a' + i));
        const File& f = a.files[i];
        EXPECT_TRUE(f.done);
        EXPECT_EQ(f.before.seq, static_cast<uint32_t>(i));
        EXPECT_EQ(f.before.path, expected.path);
        EXPECT_EQ(f.before.inode, expected.inode);
        EXPECT_EQ(f.before.size, expected.size);
        EXPECT_EQ(f.before.old_block, expected.old_block);
        EXPECT_EQ(f.before.new_block, expected.new_block);
        ASSERT_EQ(f.before.attrs.size(), 2u);
        EXPECT_EQ(f.before.attrs[0].old_value, expected.attrs[0].old_value);
        EXPECT_EQ(f.before.attrs[0].new_value, expected.attrs[0].new_value);
        EXPECT_FALSE(f.before.attrs[1].had_old);
        EXPECT_EQ(f.after.failures.size(), i == 1 ? 1u : 0u);
    }
    EXPECT_EQ(a.files[1].after.failures[0].status, "B_PERMISSION_DENIED");
}

// A kill part way through a record, or a disk that kept garbage at the end:
// every record before it reads, the rest is skipped and said to be.
TEST(Journal, ADamagedEndIsSkippedAndTheRecordsBeforeItRead)
{
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        size_t files;
        bool ended;
    };
    // The action's last records: the second file's (about 400 bytes), its
    // outcome (52) and the end (21).
    const Case cases[] = {
        {"cut inside the second file's record", [](std::string& b) { b.resize(b.size() - 200); }, 1,
         false},
        {"cut inside the end record's head", [](std::string& b) { b.resize(b.size() - 16); }, 2,
         false},
        {"a flipped byte in the end record", [](std::string& b) { b[b.size() - 3] ^= 1; }, 2,
         false},
        {"zeros after the end", [](std::string& b) { b += std::string(4096, '\0'); }, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string path = write_action(dir.path(), 2);
        std::string bytes = test::read_file(path);
        c.damage(bytes);
        test::write_file(path, bytes);

        Action a;
        std::string error;
        ASSERT_TRUE(read_action(path, &a, &error)) << error;
        EXPECT_EQ(a.ended, c.ended);
        EXPECT_NE(a.damage, "");
        ASSERT_EQ(a.files.size(), c.files);
        EXPECT_EQ(a.files[0].before.old_block, std::string(kBlockSize, 'a'));
    }
}

// While its writer is still at it (or was killed), an action reads up to
// its last record, without damage, past the room the writer reserves ahead;
// enough records to need that room more than once.
TEST(Journal, AnActionBeingWrittenReadsUpToItsLastRecord)
{
    test::TempDir dir;
    const size_t count = 5000;
    Writer w;
    ASSERT_TRUE(w.Begin(dir.path(), "ALL copy of Year to the right")) << w.Error();
    for (size_t i = 0; i < count; i++) {
        if (i > 0)
            w.After(FileAfter());
        w.Before(song(dir.file("f" + std::to_string(i) + ".mp3"), static_cast<char>('a' + i % 26)));
    }
    std::string path = dir.file("action-" + std::to_string(w.Id()));
    Action a;
    std::string error;
    ASSERT_TRUE(read_action(path, &a, &error)) << error;
    EXPECT_TRUE(a.running);
    EXPECT_FALSE(a.ended);
    EXPECT_EQ(a.damage, "");
    ASSERT_EQ(a.files.size(), count);
    EXPECT_EQ(a.files[count - 1].before.path, dir.file("f4999.mp3"));
    EXPECT_TRUE(a.files[count - 2].done);
    EXPECT_FALSE(a.files[count - 1].done);

    w.After(FileAfter());
    w.End();
    a = Action();
    ASSERT_TRUE(read_action(path, &a, &error)) << error;
    EXPECT_TRUE(a.ended);
    EXPECT_EQ(a.damage, "");
    EXPECT_TRUE(a.files[count - 1].done);
}

// A file locked as a writer's is held by more than the writer for a moment
// after a kill (the kernel frees a killed process's memory a little later).
// Whether the writer is still at it is then told by its process, named in
// the action's first record: one that runs no more (reaped, or ended and not
// yet reaped) or whose number a later process has is gone. An older
// writer's action names only the number, and where the number is another
// pid namespace's the lock is taken at its word.
TEST(Journal, AHeldLockIsAWriterAtWorkOnlyWhileItsProcessRuns)
{
    test::TempDir dir;
    // This process as a writer records itself.
    Writer w;
    ASSERT_TRUE(w.Begin(dir.path(), "Save")) << w.Error();
    Action own;
    std::string error;
    ASSERT_TRUE(read_action(dir.file("action-1"), &own, &error)) << error;
    ASSERT_NE(own.started, 0u);
    ASSERT_NE(own.pid_namespace, 0u);
    EXPECT_TRUE(own.running);
    w.End();

    pid_t reaped = fork();
    if (reaped == 0)
        _exit(0);
    ASSERT_EQ(waitpid(reaped, nullptr, 0), reaped);
    pid_t zombie = fork();
    if (zombie == 0)
        _exit(0);
    siginfo_t info;
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);

    struct Case {
        const char* name;
        pid_t pid;
        std::vector<uint64_t> who; // start, pid namespace; none: an older writer's
        bool running;
    };
    const uint64_t ns = own.pid_namespace;
    const Case cases[] = {
        {"this process", getpid(), {own.started, ns}, true},
        {"a later process with the number", getpid(), {own.started - 1, ns}, false},
        {"reaped", reaped, {own.started, ns}, false},
        {"ended, not yet reaped", zombie, {own.started, ns}, false},
        {"an older writer's, its number running", getpid(), {}, true},
        {"an older writer's, reaped", reaped, {}, false},
        {"another pid namespace's", reaped, {own.started, ns + 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p;
        auto put = [&](uint64_t v, int bytes) {
            for (int i = 0; i < bytes; i++)
                p.push_back(static_cast<char>(v >> (8 * i)));
        };
        put('B', 1);
        put(2, 8);
        put(static_cast<uint64_t>(time(nullptr)), 8);
        put(static_cast<uint64_t>(c.pid), 4);
        put(4, 4);
        p += "Save";
        put(0, 8);
        for (uint64_t v : c.who)
            put(v, 8);
        std::string path = dir.file("action-2");
        test::write_file(path,
                         std::string(format::kMagic, sizeof format::kMagic) + format::record(p));
        int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        Action a;
        ASSERT_TRUE(read_action(path, &a, &error)) << error;
        EXPECT_EQ(a.damage, "");
        EXPECT_EQ(a.running, c.running);
        close(held);
        // Not locked, none is running.
        ASSERT_TRUE(read_action(path, &a, &error)) << error;
        EXPECT_FALSE(a.running);
    }
    waitpid(zombie, nullptr, 0);
}

// A writer killed part way has let its action's lock go once it has been
// reaped, also when it started threads just before (as a batch's look ahead
// does): the kernel then frees the killed process's memory, with the
// mapping of the records, only a while later, and the lock is not the
// mapping's.
TEST(Journal, AKilledWriterHasLetItsLockGoOnceReaped)
{
    test::TempDir dir;
    for (int run = 0; run < 5; run++) {
        SCOPED_TRACE(run);
        std::string folder = dir.file("run" + std::to_string(run));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t writer = fork();
        if (writer == 0) {
            Writer w;
            if (!w.Begin(folder, "ALL copy of Year to the right"))
                _exit(1);
            w.Before(song(folder + "/f.mp3", 'a'));
            for (int i = 0; i < 8; i++)
                std::thread([] { pause(); }).detach();
            if (write(ready[1], "x", 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        kill(writer, SIGKILL);
        ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
        int fd = open((folder + "/action-1").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);
        close(fd);
    }
}

TEST(Journal, AForeignFileOrAMissingFolderIsRefusedByName)
{
    test::TempDir dir;
    std::vector<Action> actions;
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_FALSE(read_actions(dir.file("none"), &actions, &error, &warnings));
    EXPECT_EQ(error, "no journal at " + dir.file("none") + ": nothing has been saved yet");

    // The folder behind a link is not taken.
    std::string folder = dir.file("journal");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(symlink(folder.c_str(), dir.file("link").c_str()), 0);
    EXPECT_FALSE(read_actions(dir.file("link"), &actions, &error, &warnings));
    EXPECT_EQ(error,
              dir.file("link") + ": not a folder (a link or a file is not taken as the journal)");
    Writer w;
    EXPECT_FALSE(w.Begin(dir.file("link"), "Save"));

    // Beside a good action: one of another program's, and a stray file.
    write_action(folder, 1);
    test::write_file(folder + "/action-9", "#!/bin/sh\necho not a journal\n");
    test::write_file(folder + "/notes.txt", "hello");
    actions = read_all(folder, &warnings);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].id, 1u);
    std::sort(warnings.begin(), warnings.end());
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], folder + "/action-9: not a Pelkorin journal file, left alone");
    EXPECT_EQ(warnings[1], folder + "/notes.txt: not a Pelkorin journal file, left alone");
    Action a;
    EXPECT_FALSE(read_action(folder + "/action-9", &a, &error));
    EXPECT_EQ(error, folder + "/action-9: not a Pelkorin journal file");

    // A folder others may enter is neither read nor written.
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    const std::string refused = folder +
                                ": open to other users (mode 0711): not taken as the journal; "
                                "chmod 700 makes it yours alone";
    EXPECT_FALSE(read_actions(folder, &actions, &error, &warnings));
    EXPECT_EQ(error, refused);
    EXPECT_FALSE(w.Begin(folder, "Save"));
    EXPECT_EQ(w.Error(), refused);
}

// An action a kill cut short is taken up where its last whole record ends:
// what the kill left half written goes, the next records follow, and it
// reads as one action, ended. One that ended, or whose writer is still at
// it, is not taken up.
TEST(Journal, AnUnfinishedActionIsTakenUpAfterItsLastWholeRecord)
{
    test::TempDir dir;
    std::string path = write_action(dir.path(), 3);
    Writer w;
    EXPECT_FALSE(w.Continue(dir.path(), 1));
    EXPECT_EQ(w.Error(), path + ": already ended");

    // Cut inside the third file's record.
    std::string bytes = test::read_file(path);
    test::write_file(path, bytes.substr(0, bytes.size() - 21 - 52 - 100));
    ASSERT_TRUE(w.Continue(dir.path(), 1)) << w.Error();
    w.Before(song(dir.file("again.mp3"), 'x'));
    w.After(FileAfter());
    w.End();
    Action a;
    std::string error;
    ASSERT_TRUE(read_action(path, &a, &error)) << error;
    EXPECT_TRUE(a.ended);
    EXPECT_EQ(a.damage, "");
    ASSERT_EQ(a.files.size(), 3u);
    EXPECT_EQ(a.files[1].after.failures.size(), 1u);
    EXPECT_EQ(a.files[2].before.path, dir.file("again.mp3"));
    EXPECT_TRUE(a.files[2].done);
    EXPECT_EQ(a.file_count, 3u);
    EXPECT_EQ(a.failed_count, 1u);
    // Every depth counts the same.
    for (Depth depth : {Depth::kSummary, Depth::kFailures, Depth::kOutcomes}) {
        Action b;
        ASSERT_TRUE(read_action(path, &b, &error, depth)) << error;
        EXPECT_EQ(b.file_count, 3u);
        EXPECT_EQ(b.failed_count, 1u);
        EXPECT_TRUE(b.ended);
    }

    Writer running;
    ASSERT_TRUE(running.Begin(dir.path(), "Next"));
    running.Before(song(dir.file("held.mp3"), 'h'));
    EXPECT_FALSE(w.Continue(dir.path(), running.Id()));
    EXPECT_EQ(w.Error(), dir.file("action-2") + ": still being written");
    running.End();
}

// Past the bound the oldest actions go whole, but never one another window
// is still writing, and never the newest however large.
TEST(Journal, TheOldestActionsGoWholePastTheBound)
{
    test::TempDir dir;
    for (int i = 0; i < 7; i++)
        write_action(dir.path(), 2, Bound{5, 1u << 20});
    std::vector<std::string> warnings;
    std::vector<Action> actions = read_all(dir.path(), &warnings);
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions.front().id, 3u);
    EXPECT_EQ(actions.back().id, 7u);

    // A bound of a byte more than the newest older action keeps the next
    // one too: it crosses the bound and stays whole.
    Writer running;
    ASSERT_TRUE(running.Begin(dir.path(), "Next"));
    running.Before(song(dir.file("held.mp3"), 'h'));
    struct stat st;
    ASSERT_EQ(stat(dir.file("action-8").c_str(), &st), 0);
    write_action(dir.path(), 2, Bound{50, static_cast<uint64_t>(st.st_size) + 1});
    actions = read_all(dir.path(), &warnings);
    std::vector<uint64_t> ids;
    for (const Action& a : actions)
        ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{7, 8, 9}));
    EXPECT_TRUE(actions[1].running);

    write_action(dir.path(), 1, Bound{1, 0});
    actions = read_all(dir.path(), &warnings);
    ids.clear();
    for (const Action& a : actions)
        ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{8, 10}));
    running.End();
}

// A batch's journal on a disk that fills up: a record that does not fit is
// refused and the writer goes on. The outcomes of saved files that then do
// not fit neither fail the sync of the records already put (their files
// are changed once it returns, so a refusal would leave records of files
// never changed) nor get lost: they wait, and go out once there is room.
TEST(Journal, OutcomesThatDoNotFitNeitherFailTheSyncNorGetLost)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "needs root for a small tmpfs";
    test::TempDir dir;
    test::ScratchMount mounted(dir, "tmpfs");
    if (mounted.path().empty())
        GTEST_SKIP() << mounted.why();
    std::string filler = mounted.path() + "/filler";
    test::write_file(filler, std::string((64 - 8) << 10, 'x'));
    std::string folder = mounted.path() + "/pelkorin";
    Writer w;
    ASSERT_TRUE(w.Begin(folder, "ALL copy of Year to the right")) << w.Error();

    // Whole songs until one does not fit, then records of a name only
    // until none does: too little room is left for any outcome.
    std::vector<std::string> recorded;
    auto record_until_full = [&](bool whole) {
        for (int i = 0; i < 1000; i++) {
            std::string path = folder + "/f" + std::to_string(recorded.size()) + ".mp3";
            FileBefore b = whole ? song(path, 'a') : FileBefore{};
            b.path = path;
            uint32_t seq;
            if (!w.Record(b, &seq)) {
                EXPECT_EQ(errno, ENOSPC);
                return;
            }
            EXPECT_EQ(seq, recorded.size());
            recorded.push_back(path);
        }
        ADD_FAILURE() << "the disk never filled up";
    };
    record_until_full(true);
    record_until_full(false);
    ASSERT_GT(recorded.size(), 1u);
    for (uint32_t seq = 0; seq < recorded.size(); seq++) {
        FileAfter after;
        after.seq = seq;
        if (seq == 1)
            after.failures.push_back({"Year", "B_PERMISSION_DENIED"});
        w.Outcome(after);
    }
    EXPECT_TRUE(w.Durable()) << strerror(errno);
    ASSERT_TRUE(w.IsOpen()) << w.Error();
    uint32_t seq;
    EXPECT_FALSE(w.Record(song(folder + "/late.mp3", 'l'), &seq));

    // Room again: the outcomes go out with the end.
    ASSERT_EQ(unlink(filler.c_str()), 0);
    w.End();
    EXPECT_EQ(w.Error(), "");
    std::vector<std::string> warnings;
    std::vector<Action> actions = read_all(folder, &warnings);
    ASSERT_EQ(actions.size(), 1u);
    const Action& action = actions[0];
    EXPECT_TRUE(action.ended);
    EXPECT_EQ(action.damage, "");
    ASSERT_EQ(action.files.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(action.files[i].before.path, recorded[i]);
        EXPECT_TRUE(action.files[i].done);
        EXPECT_EQ(action.files[i].after.failures.size(), i == 1 ? 1u : 0u);
    }
    EXPECT_EQ(action.failed_count, 1u);
}
