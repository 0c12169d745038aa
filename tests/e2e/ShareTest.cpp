// The editor on a network share: a folder served with a delay on every call
// (bench/delayfs). Whatever the editor does ahead of time there, what it
// shows, traces, writes and records is what it does on the local disk.
#include "DelayMount.h"
#include "EditorRun.h"

#include <map>
#include <regex>
#include <sys/stat.h>

using namespace e2e;

namespace {

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The same songs in `folder` of `dir`: tagged, untagged and Latin-1 ones,
// some with Song attributes of their own or another program's LONG Year,
// one untyped (refused at the intake), and the selection given to the
// editor: a file twice, and one that is not there.
std::vector<std::string> make_songs(const test::TempDir& dir, const std::string& folder)
{
    const char* samples[] = {"01-morning-light.mp3", "02-untagged.mp3", "03-cafe-latin1.mp3"};
    std::vector<std::string> selection;
    for (int i = 0; i < 24; i++) {
        std::string leaf = folder + "/song" + std::to_string(i) + ".mp3";
        std::string f = copy_sample(dir, samples[i % 3], leaf, i != 7);
        if (i % 4 == 1)
            set_song(f, "Title", "Own Title " + std::to_string(i));
        if (i % 5 == 2)
            test::set_attr(f, "Year", 'LONG', std::string("\0\0\0\5", 4));
        selection.push_back(f);
    }
    selection.insert(selection.begin() + 10, selection[3]);
    selection.push_back(dir.file(folder + "/gone.mp3"));
    return selection;
}

// Each file's bytes and attributes, under its leaf's name.
std::string contents(const std::vector<std::string>& selection)
{
    std::string all;
    for (const std::string& f : selection) {
        if (access(f.c_str(), F_OK) != 0)
            continue;
        all += f.substr(f.rfind('/') + 1) + ":\n" + test::escaped(test::read_file(f)) + "\n" +
               all_xattrs(f);
    }
    return all;
}

} // namespace

// A Title typed into every tag, then all five fields into every file's
// attributes, on the share with a short delay and on the local disk.
TEST(Share, ABatchThereTracesWritesAndRecordsWhatItDoesOnTheLocalDisk)
{
    test::TempDir shareDir, localDir;
    test::DelayMount share(shareDir, build_path("bench/delayfs"), 200);
    if (share.path().empty())
        GTEST_SKIP() << "no delay file system: " << share.why();
    // Made on the local disk beside the mount, seen through it.
    std::vector<std::string> made = make_songs(shareDir, "share-files");
    mkdir(localDir.file("music").c_str(), 0755);
    std::vector<std::string> onShare, onDisk = make_songs(localDir, "music");
    for (const std::string& f : made)
        onShare.push_back(replaced(f, share.backing(), share.path()));
    const std::string script = "type RightForm Title Batch Title\ntab right 1\nmodifier\n"
                               "click <Title\ntab left 1\ntab right 0\n"
                               "type LeftForm Album Tidewater\ntype LeftForm Year 1999\n"
                               "click >all\nshow\nclose\n";

    Session there = replay(shareDir, script, onShare);
    Session here = replay(localDir, script, onDisk);
    ASSERT_EQ(here.status, 0) << here.err;
    // The batch ran: it saved, refused the untyped file and beeped at the
    // missing one.
    ASSERT_NE(here.trace.find("song7.mp3 (it has no type)"), std::string::npos) << here.trace;
    ASSERT_NE(here.trace.find("gone.mp3"), std::string::npos) << here.trace;
    ASSERT_EQ(test::get_xattr(onDisk[5], "Album"), stored("Tidewater"));
    EXPECT_EQ(there.status, here.status) << there.err;
    // The folders differ, and the times of the actions.
    auto local = [&](const std::string& text, const std::string& folder) {
        static const std::regex when("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
        return std::regex_replace(replaced(text, folder, "MUSIC"), when, "WHEN");
    };
    EXPECT_EQ(local(there.trace, share.path()), local(here.trace, localDir.file("music")));
    ASSERT_EQ(there.shows.size(), here.shows.size());
    for (size_t i = 0; i < here.shows.size(); i++)
        EXPECT_EQ(local(there.shows[i], share.path()),
                  local(here.shows[i], localDir.file("music")));
    EXPECT_EQ(contents(made), contents(onDisk));

    // The journals tell the same two actions, file by file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"show", "1"}, {"show", "2"}}) {
        test::CommandResult a = history(shareDir, args), b = history(localDir, args);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.status, b.status) << a.err;
        EXPECT_EQ(local(a.out, share.path()), local(b.out, localDir.file("music"))) << args[0];
    }
}

// An ALL batch over 20 songs of which 3 may not be changed (immutable),
// into an attribute and into a tag field, on the share and on the local
// disk: the same trace, each failure line right after its own file's
// save(), and a beep for each.
TEST(Share, ABatchThereTellsEachFailureWhereTheLocalDiskDoes)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "chattr +i needs root";
    const char* scripts[] = {
        "tab left 1\ntype LeftForm Album Ordered\nmodifier\nclick >Album\nmodifier\nshow\n",
        "tab right 1\ntype RightForm Album Ordered\nmodifier\nclick <Album\nmodifier\nshow\n",
    };
    const int locked[] = {3, 11, 17};
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        test::TempDir shareDir, localDir;
        test::DelayMount share(shareDir, build_path("bench/delayfs"), 200);
        if (share.path().empty())
            GTEST_SKIP() << "no delay file system: " << share.why();
        mkdir(localDir.file("music").c_str(), 0755);
        mkdir(shareDir.file("share-files").c_str(), 0755);
        std::vector<std::string> made, onShare, onDisk;
        for (int i = 0; i < 20; i++) {
            std::string leaf = "song" + std::to_string(i) + ".mp3";
            made.push_back(copy_sample(shareDir, "01-morning-light.mp3", "share-files/" + leaf));
            onShare.push_back(replaced(made.back(), share.backing(), share.path()));
            onDisk.push_back(copy_sample(localDir, "01-morning-light.mp3", "music/" + leaf));
        }
        bool lockedAll = true;
        for (int i : locked)
            lockedAll = test::set_immutable(made[i], true) && test::set_immutable(onDisk[i], true);
        Session there, here;
        if (lockedAll) {
            there = replay(shareDir, script, onShare);
            here = replay(localDir, script, onDisk);
        }
        for (int i : locked) {
            test::set_immutable(made[i], false);
            test::set_immutable(onDisk[i], false);
        }
        if (!lockedAll)
            GTEST_SKIP() << "chattr +i does not work here";
        ASSERT_EQ(here.status, 0) << here.err;
        EXPECT_EQ(there.status, 0) << there.err;
        // Each failure line (one a file here) follows its file's save().
        size_t failures = 0;
        for (size_t at = here.trace.find("\nfailure"); at != std::string::npos;
             at = here.trace.find("\nfailure", at + 1)) {
            failures++;
            EXPECT_EQ(here.trace.rfind("\nsave()", at), at - 7) << here.trace;
        }
        EXPECT_EQ(failures, 3u) << here.trace;
        EXPECT_EQ(replaced(there.trace, share.path(), "MUSIC"),
                  replaced(here.trace, localDir.file("music"), "MUSIC"));
        ASSERT_FALSE(there.shows.empty());
        EXPECT_EQ(beeps(there.shows.back()), 3);
    }
}
