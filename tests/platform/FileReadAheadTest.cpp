// A read-ahead opens and reads a list's files on other threads while the
// message's thread goes through them: a BFile it opens takes what the look
// found, within the message, except what this process changed since; files
// the look cannot take are opened as without it.
#include "Entry.h"
#include "File.h"
#include "JournalEntry.h"
#include "Journal.h"
#include "List.h"
#include "MessageLooper.h"
#include "Node.h"
#include "OS.h"
#include "ReadAhead.h"
#include "TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kNames[] = {"BEOS:TYPE", "Title"};
constexpr size_t kTail = 8;

std::string title_of(const BNode& node)
{
    char buffer[32] = {};
    ssize_t n = node.ReadAttr("Title", B_STRING_TYPE, 0, buffer, sizeof buffer);
    return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
}

std::string tail_of(BFile& file)
{
    char buffer[kTail];
    if (file.Seek(-static_cast<int64>(kTail), SEEK_END) < 0 ||
        file.Read(buffer, sizeof buffer) != static_cast<ssize_t>(kTail))
        return "<error>";
    return std::string(buffer, sizeof buffer);
}

class ReadAhead : public testing::Test {
protected:
    void SetUp() override
    {
        if (usable_processors() < 2)
            GTEST_SKIP() << "a read-ahead needs a second processor";
        std::string probe = dir.file("probe");
        test::write_file(probe, "");
        if (setxattr(probe.c_str(), "user.probe", "x", 1, 0) != 0)
            GTEST_SKIP() << "this file system has no user attributes";
    }
    void TearDown() override
    {
        for (entry_ref* ref : refs)
            delete ref;
    }

    void handle(const std::function<void()>& work) { looper.handle(work); }

    // A typed file titled `title` whose last bytes are `tail`.
    std::string song(const std::string& leaf, const std::string& title, const std::string& tail)
    {
        std::string path = dir.file(leaf);
        test::write_file(path, "music " + tail);
        test::set_attr(path, "BEOS:TYPE", B_MIME_STRING_TYPE, std::string("audio/x-mpeg", 13));
        test::set_attr(path, "Title", B_STRING_TYPE, title);
        return path;
    }

    void list(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths) {
            entry_ref* ref = new entry_ref;
            ASSERT_EQ(get_ref_for_path(path.c_str(), ref), B_OK) << path;
            refs.push_back(ref);
            files.AddItem(ref);
        }
    }

    test::TempDir dir;
    test::MessageLooper looper;
    BList files;
    std::vector<entry_ref*> refs;
};

// A load takes the file and what the look found of it; a file removed since,
// or replaced by a rename, is opened again by its path, and so is every file
// once the message has waited for anything.
TEST_F(ReadAhead, ALoadTakesTheLookUnlessTheFileIsGoneOrTheMessageWaited)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; i++)
        paths.push_back(song("s" + std::to_string(i), "old", "tail-" + std::to_string(i) + "--"));
    std::string replacement = song("new", "new", "tail-n--");
    list(paths);
    std::vector<status_t> statuses;
    std::vector<std::string> titles, tails;
    uint64 before = read_ahead::taken();
    uint64 takenFirst = 0, takenAll = 0;
    handle([&] {
        BFileReadAhead ahead(&files, B_READ_WRITE, kNames, 2, kTail);
        read_ahead::settle();
        // Other programs remove one file and put another in a second's place.
        ASSERT_EQ(unlink(paths[1].c_str()), 0);
        ASSERT_EQ(rename(replacement.c_str(), paths[2].c_str()), 0);
        for (int i = 0; i < 4; i++) {
            if (i == 3)
                snooze(1);
            BFile file(refs[i], B_READ_WRITE);
            statuses.push_back(file.InitCheck());
            titles.push_back(file.InitCheck() == B_OK ? title_of(file) : "");
            tails.push_back(file.InitCheck() == B_OK ? tail_of(file) : "");
            if (i == 0)
                takenFirst = read_ahead::taken() - before;
        }
        takenAll = read_ahead::taken() - before;
    });
    EXPECT_EQ(statuses, (std::vector<status_t>{B_OK, B_ENTRY_NOT_FOUND, B_OK, B_OK}));
    EXPECT_EQ(titles, (std::vector<std::string>{"old", "", "new", "old"}));
    EXPECT_EQ(tails, (std::vector<std::string>{"tail-0--", "", "tail-n--", "tail-3--"}));
    EXPECT_EQ(takenFirst, 1u);
    EXPECT_EQ(takenAll, 1u);
}

// The same file named twice, or by a second name, is read the second time
// as this process's writes through the first left it: its attributes and
// its data.
TEST_F(ReadAhead, WhatThisProcessWroteIsReadAsWrittenUnderAnyName)
{
    std::string a = song("a", "first", "tail-a--");
    std::string b = song("b", "bee", "tail-b--");
    std::string link = dir.file("a-link");
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    list({a, b, a, link, b});
    std::vector<std::string> titles, tails;
    handle([&] {
        BFileReadAhead ahead(&files, B_READ_WRITE, kNames, 2, kTail);
        read_ahead::settle();
        // b's second time finds the data its first wrote, its attribute as
        // the look found it.
        const char* newTitles[] = {"second", "", "latest", "", ""};
        const char* newTails[] = {"second", "thebee", "latest", "", ""};
        for (int i = 0; i < 5; i++) {
            BFile file(refs[i], B_READ_WRITE);
            titles.push_back(title_of(file));
            tails.push_back(tail_of(file));
            if (*newTitles[i] != '\0')
                file.WriteAttr("Title", B_STRING_TYPE, 0, newTitles[i], strlen(newTitles[i]));
            if (*newTails[i] != '\0') {
                file.Seek(-static_cast<int64>(kTail), SEEK_END);
                file.Write(newTails[i], 6);
            }
        }
    });
    EXPECT_EQ(titles, (std::vector<std::string>{"first", "bee", "second", "latest", "bee"}));
    EXPECT_EQ(tails, (std::vector<std::string>{"tail-a--", "tail-b--", "second--", "latest--",
                                               "thebee--"}));
}

// A write to one file's data leaves what the looks found of the others'
// last bytes to serve their loads (a batch into a tag field writes every
// file it loads).
TEST_F(ReadAhead, AWriteToOneFileLeavesTheLooksOfOthers)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; i++)
        paths.push_back(song("s" + std::to_string(i), "old", "tail-" + std::to_string(i) + "--"));
    list(paths);
    std::vector<std::string> tails;
    uint64 before = read_ahead::tails_served();
    handle([&] {
        BFileReadAhead ahead(&files, B_READ_WRITE, kNames, 2, kTail);
        read_ahead::settle();
        for (int i = 0; i < 4; i++) {
            BFile file(refs[i], B_READ_WRITE);
            tails.push_back(tail_of(file));
            file.Seek(-static_cast<int64>(kTail), SEEK_END);
            file.Write("new", 3);
        }
    });
    EXPECT_EQ(tails, (std::vector<std::string>{"tail-0--", "tail-1--", "tail-2--", "tail-3--"}));
    EXPECT_EQ(read_ahead::tails_served() - before, 4u);
}

// A save's journal keeps what the file holds when the save comes, whatever
// the load found: an undo gives back another program's change made after
// the look.
TEST_F(ReadAhead, TheJournalOfASaveReadsWhatTheFileHoldsThen)
{
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    std::string a = song("a", "old", "tail-a--");
    std::string b = song("b", "old", "tail-b--");
    list({a, b});
    handle([&] {
        BFileReadAhead ahead(&files, B_READ_WRITE, kNames, 2, kTail);
        read_ahead::settle();
        test::set_attr(b, "Title", B_STRING_TYPE, "other"); // another program
        test::write_file(b, "music grown tail-b--");
        BJournal::SetAction("Save");
        for (int i = 0; i < 2; i++) {
            BFile file(refs[i], B_READ_WRITE);
            title_of(file);
            BJournalEntry history(*refs[i]);
            history.WillWriteAttr("Title", B_STRING_TYPE, "mine", 4);
            ASSERT_EQ(history.Record(&file), B_OK);
            file.WriteAttr("Title", B_STRING_TYPE, 0, "mine", 4);
        }
    });
    std::vector<journal::Action> actions;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(journal::read_actions(dir.file("state/pelkorin"), &actions, &error, &warnings))
        << error;
    ASSERT_EQ(actions.size(), 1u);
    ASSERT_EQ(actions[0].files.size(), 2u);
    const journal::FileBefore& second = actions[0].files[1].before;
    ASSERT_EQ(second.attrs.size(), 1u);
    EXPECT_EQ(second.attrs[0].old_value, std::string("CSTRother"));
    EXPECT_EQ(second.size, 20);
}

// A file the look cannot take is opened by the BFile as without it, and
// says why the same way; a file without a type still goes to the type hook.
TEST_F(ReadAhead, WhatTheLookCannotTakeIsOpenedAsWithoutIt)
{
    std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string untyped = dir.file("untyped");
    test::write_file(untyped, "music untyped");
    std::string gone = song("gone", "gone", "tail-g--");
    std::string last = song("last", "last", "tail-l--");
    list({folder, fifo, untyped, gone, last});
    ASSERT_EQ(unlink(gone.c_str()), 0);

    static std::vector<std::string> hooked;
    hooked.clear();
    std::vector<status_t> statuses, without;
    std::string untypedType, lastTitle;
    handle([&] {
        for (int i = 0; i < 5; i++)
            without.push_back(BFile(refs[i], B_READ_WRITE).InitCheck());
    });
    handle([&] {
        set_thread_type_hook([](const char* path) { hooked.push_back(path); });
        BFileReadAhead ahead(&files, B_READ_WRITE, kNames, 2, kTail);
        read_ahead::settle();
        for (int i = 0; i < 5; i++) {
            BFile file(refs[i], B_READ_WRITE);
            statuses.push_back(file.InitCheck());
            if (i == 2) {
                char type[32];
                ssize_t n = file.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type, sizeof type);
                untypedType = n < 0 ? "<none>" : std::string(type, static_cast<size_t>(n));
            }
            if (i == 4)
                lastTitle = title_of(file);
        }
        set_thread_type_hook(nullptr);
    });
    EXPECT_EQ(statuses, without);
    EXPECT_EQ(statuses[0], B_IS_A_DIRECTORY);
    EXPECT_EQ(statuses[3], B_ENTRY_NOT_FOUND);
    EXPECT_EQ(hooked, std::vector<std::string>{untyped});
    EXPECT_EQ(untypedType, "<none>");
    EXPECT_EQ(lastTitle, "last");
}

} // namespace
