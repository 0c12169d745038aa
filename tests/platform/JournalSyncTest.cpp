// A batch's sync of its journal, made on another thread while the window's
// thread records the next files.
#include "Entry.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "Node.h"
#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Records a save of the Title of the song at `path` in the thread's action.
void record_title(const std::string& path)
{
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    BNode node(&ref);
    BJournalEntry entry(ref);
    entry.WillWriteAttr("Title", B_STRING_TYPE, "new", 4);
    ASSERT_EQ(entry.Record(&node, false), B_OK);
}

} // namespace

// Each sync covers the records before its start and none is refused: run on
// another thread, and run on the spot where the process has no descriptor
// left to give it one of its own. The records are all in the journal.
TEST(JournalSync, ASyncElsewhereOrOnTheSpotKeepsEveryRecord)
{
    test::TempDir dir;
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    std::vector<std::string> songs;
    for (int i = 0; i < 3; i++) {
        songs.push_back(dir.file("s" + std::to_string(i)));
        test::write_file(songs.back(), "music");
        test::set_song(songs.back(), "Title", "old");
    }
    BJournal::SetAction("ALL copy of Title to the right");
    record_title(songs[0]);
    {
        BJournalSync sync;
        sync.Start();
        // The next file is recorded while the sync waits.
        std::thread elsewhere([&] { sync.Run(); });
        record_title(songs[1]);
        elsewhere.join();
        EXPECT_EQ(sync.Finish(), B_OK);
    }
    record_title(songs[2]);
    {
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        // As many descriptors as are open: none is left for the sync.
        int highest = dup(0);
        ASSERT_GE(highest, 0);
        close(highest);
        struct rlimit none = saved;
        none.rlim_cur = static_cast<rlim_t>(highest);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        BJournalSync sync;
        sync.Start();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        sync.Run();
        EXPECT_EQ(sync.Finish(), B_OK);
    }
    BJournal::EndAction();

    journal::Action action;
    std::string error;
    ASSERT_TRUE(journal::read_action(dir.file("state/pelkorin/action-1"), &action, &error))
        << error;
    ASSERT_EQ(action.files.size(), 3u);
    for (size_t i = 0; i < songs.size(); i++)
        EXPECT_EQ(action.files[i].before.path, songs[i]);
    unsetenv("XDG_STATE_HOME");
}
