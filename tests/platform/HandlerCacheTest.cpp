// Within the handling of one message the kit takes a file it opened as it
// found it: its name and its end are not asked for again. The next message,
// or a wait inside one, asks again.
#include "Entry.h"
#include "File.h"
#include "JournalEntry.h"
#include "Journal.h"
#include "LooperPrivate.h"
#include "MessageLooper.h"
#include "Node.h"
#include "OS.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/xattr.h>

namespace {

std::string title_of(const BNode& node)
{
    char buffer[16] = {};
    ssize_t n = node.ReadAttr("Title", B_STRING_TYPE, 0, buffer, sizeof buffer);
    return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
}

class HandlerCaching : public testing::Test {
protected:
    void SetUp() override
    {
        test::write_file(file, "0123456789");
        if (setxattr(file.c_str(), "user.probe", "x", 1, 0) != 0)
            GTEST_SKIP() << "this file system has no user attributes";
    }

    void handle(const std::function<void()>& work) { looper.handle(work); }

    // Another program puts a new file, titled "new", in the file's place.
    void replace_file()
    {
        std::string replacement = dir.file("new.mp3");
        test::write_file(replacement, "other data");
        test::set_attr(replacement, "Title", B_STRING_TYPE, "new");
        ASSERT_EQ(rename(replacement.c_str(), file.c_str()), 0);
    }

    test::TempDir dir;
    std::string file = dir.file("song.mp3");
    test::MessageLooper looper;
};

TEST_F(HandlerCaching, ANodeTakesTheOpenFileUntilTheMessageEndsOrWaits)
{
    test::set_attr(file, "Title", B_STRING_TYPE, "old");
    std::unique_ptr<BFile> held;
    std::string inMessage, afterWait, nextMessage;
    handle([&] {
        held = std::make_unique<BFile>(file.c_str(), B_READ_WRITE);
        replace_file();
        inMessage = title_of(BNode(file.c_str()));
        snooze(1);
        afterWait = title_of(BNode(file.c_str()));
    });
    handle([&] { nextMessage = title_of(BNode(file.c_str())); });
    // Our own rename in the message makes it look again.
    std::string afterOwnRename;
    std::string newest = dir.file("newest.mp3");
    test::write_file(newest, "newest data");
    test::set_attr(newest, "Title", B_STRING_TYPE, "newest");
    handle([&] {
        BFile open(file.c_str(), B_READ_WRITE);
        BEntry(newest.c_str()).Rename(file.c_str(), true);
        afterOwnRename = title_of(BNode(file.c_str()));
    });
    EXPECT_EQ(afterOwnRename, "newest");
    EXPECT_EQ(inMessage, "old");
    EXPECT_EQ(afterWait, "new");
    EXPECT_EQ(nextMessage, "new");
    EXPECT_EQ(title_of(*held), "old");
    // Outside a looper's message the path is always looked up.
    held = std::make_unique<BFile>(file.c_str(), B_READ_WRITE);
    test::write_file(dir.file("newer.mp3"), "newer data");
    test::set_attr(dir.file("newer.mp3"), "Title", B_STRING_TYPE, "newer");
    ASSERT_EQ(rename(dir.file("newer.mp3").c_str(), file.c_str()), 0);
    EXPECT_EQ(title_of(BNode(file.c_str())), "newer");
}

TEST_F(HandlerCaching, TheEndIsTheOneLearntMovedByOurOwnWrites)
{
    std::unique_ptr<BFile> file1;
    int64 learnt = 0, afterOwnWrite = 0, afterOtherBFile = 0, nextMessage = 0;
    handle([&] {
        file1 = std::make_unique<BFile>(file.c_str(), B_READ_WRITE);
        test::write_file(file, "0123456789abcdef"); // another program
        learnt = file1->Seek(-2, SEEK_END);
        file1->Write("XYZ", 3);
        afterOwnWrite = file1->Seek(0, SEEK_END);
        // A write of another BFile of this process makes it ask again.
        BFile other(file.c_str(), B_READ_WRITE);
        other.Seek(0, SEEK_END);
        other.Write("++", 2);
        afterOtherBFile = file1->Seek(0, SEEK_END);
    });
    test::write_file(file, "short");
    handle([&] { nextMessage = file1->Seek(0, SEEK_END); });
    EXPECT_EQ(learnt, 8);
    EXPECT_EQ(afterOwnWrite, 11);
    EXPECT_EQ(afterOtherBFile, 18);
    EXPECT_EQ(nextMessage, 5);
    EXPECT_EQ(test::read_file(file), "short");
}

// The journal of a save takes what the handler read of the file (the value
// it replaces, the file's size) as the handler found it; a save in a later
// message asks the file again, and finds what another program wrote since.
TEST_F(HandlerCaching, TheJournalTakesTheValuesTheHandlerReadAndTheNextAsksAgain)
{
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    auto stored_title = [&] {
        char value[64];
        ssize_t n = getxattr(file.c_str(), "user.Title", value, sizeof value);
        return std::string(value, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    };
    auto save_title = [&](BNode& node, const char* title) {
        BJournal::SetAction("Save");
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(file.c_str(), &ref), B_OK);
        BJournalEntry history(ref);
        history.WillWriteAttr("Title", B_STRING_TYPE, title, strlen(title) + 1);
        ASSERT_EQ(history.Record(&node), B_OK);
        ASSERT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, title, strlen(title) + 1),
                  static_cast<ssize_t>(strlen(title) + 1));
    };
    test::set_attr(file, "Title", B_STRING_TYPE, "old");
    std::string old = stored_title();
    std::unique_ptr<BFile> held;
    handle([&] {
        held = std::make_unique<BFile>(file.c_str(), B_READ_WRITE);
        BNode node(file.c_str());
        EXPECT_EQ(title_of(node), "old");
        test::set_attr(file, "Title", B_STRING_TYPE, "other"); // another program
        test::write_file(file, "0123456789abcdef");
        save_title(node, "mine");
    });
    test::set_attr(file, "Title", B_STRING_TYPE, "later");
    std::string later = stored_title();
    handle([&] {
        BNode node(file.c_str());
        save_title(node, "mine again");
    });
    std::vector<journal::Action> actions;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(journal::read_actions(dir.file("state/pelkorin"), &actions, &error, &warnings))
        << error;
    ASSERT_EQ(actions.size(), 2u);
    ASSERT_EQ(actions[0].files.size(), 1u);
    ASSERT_EQ(actions[1].files.size(), 1u);
    const journal::FileBefore& first = actions[0].files[0].before;
    const journal::FileBefore& second = actions[1].files[0].before;
    ASSERT_EQ(first.attrs.size(), 1u);
    EXPECT_EQ(first.attrs[0].old_value, old);
    EXPECT_EQ(first.size, 10);
    ASSERT_EQ(second.attrs.size(), 1u);
    EXPECT_EQ(second.attrs[0].old_value, later);
    EXPECT_EQ(second.size, 16);
    EXPECT_EQ(first.inode, second.inode);
}

// Every call that waits makes the handler look again: while it waited,
// another program may have changed anything.
TEST_F(HandlerCaching, EveryWaitEndsWhatTheHandlerLearnt)
{
    struct wait_case {
        const char* name;
        std::function<void()> wait;
    };
    BLooper* other = new BLooper("other");
    other->Run();
    const wait_case cases[] = {
        {"snooze", [] { snooze(1); }},
        {"wait_for_thread", [] { wait_for_thread(spawn_thread([] { return 0; }), nullptr); }},
        {"another looper's wait until idle", [other] { BLooper::Private(other).WaitUntilIdle(); }},
    };
    for (const wait_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::set_attr(file, "Title", B_STRING_TYPE, "old");
        std::string beforeWait, afterWait;
        handle([&] {
            BFile held(file.c_str(), B_READ_WRITE);
            replace_file();
            beforeWait = title_of(BNode(file.c_str()));
            c.wait();
            afterWait = title_of(BNode(file.c_str()));
        });
        EXPECT_EQ(beforeWait, "old");
        EXPECT_EQ(afterWait, "new");
    }
    other->Quit();
}

// The folder of the last file opened in the message stands for the entries
// in it; another folder, or the next message, is looked at.
TEST_F(HandlerCaching, AnEntryTakesTheFolderOfTheLastOpen)
{
    std::string folder = dir.file("album"), moved = dir.file("moved");
    std::filesystem::create_directory(folder);
    test::write_file(folder + "/a.mp3", "a");
    status_t inMessage = B_OK, missing = B_OK, nextMessage = B_OK;
    handle([&] {
        BFile held((folder + "/a.mp3").c_str(), B_READ_ONLY);
        std::filesystem::rename(folder, moved);
        inMessage = BEntry((folder + "/b.mp3").c_str()).InitCheck();
        missing = BEntry(dir.file("gone/b.mp3").c_str()).InitCheck();
    });
    handle([&] { nextMessage = BEntry((folder + "/b.mp3").c_str()).InitCheck(); });
    EXPECT_EQ(inMessage, B_OK);
    EXPECT_EQ(missing, B_ENTRY_NOT_FOUND);
    EXPECT_EQ(nextMessage, B_ENTRY_NOT_FOUND);
}

} // namespace
