// Song attributes that other programs write: plain values from setfattr, and
// a value rewritten over and over while the editor reloads it.
#include "EditorRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/xattr.h>
#include <thread>

using namespace e2e;

// A value without our type code is shown whole, and Next, with nothing
// edited, leaves it as the other program wrote it.
TEST(ForeignWriters, PlainTextFromSetfattrIsShownAndSavedWhole)
{
    if (!test::have_program("setfattr"))
        GTEST_SKIP() << "the attr package (setfattr) is not installed";
    test::TempDir dir;
    std::string first = copy_sample(dir, "01-morning-light.mp3", "first.mp3");
    std::string second = copy_sample(dir, "01-morning-light.mp3", "second.mp3");
    test::CommandResult r = test::run({"setfattr", "-n", "user.Title", "-v", "Hello World", first});
    ASSERT_EQ(r.status, 0) << r.err;
    test::set_xattr(first, "Year", "1999");

    Session s = replay(dir, "show\nclick Next\n", {first, second});

    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_EQ(s.shows.size(), 1u) << s.err;
    EXPECT_EQ(json_string(json_object(s.shows[0], "Attributes"), "Title"), "Hello World");
    EXPECT_EQ(json_string(json_object(s.shows[0], "Attributes"), "Year"), "1999");
    EXPECT_EQ(beeps(s.shows[0]), 0);
    EXPECT_EQ(test::escaped(test::get_xattr(first, "Title")), "Hello World");
    EXPECT_EQ(test::escaped(test::get_xattr(first, "Year")), "1999");
}

// Another program alternates the Comment between a short and a long value:
// every Reload still finds it.
TEST(ForeignWriters, ReloadsWhileAnotherProgramRewritesTheCommentNeverMissIt)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    const std::string small = stored(std::string(10, 's'));
    const std::string large = stored(std::string(3000, 'L'));
    ASSERT_EQ(setxattr(song.c_str(), "user.Comment", small.data(), small.size(), 0), 0);

    std::atomic<bool> stop{false};
    std::atomic<long> rewrites{0};
    std::thread writer([&] {
        for (long i = 0; !stop; i++) {
            const std::string& value = i % 2 ? large : small;
            setxattr(song.c_str(), "user.Comment", value.data(), value.size(), 0);
            rewrites++;
        }
    });
    // The writer is under way before the editor starts, and still at it
    // when the editor has ended.
    EXPECT_TRUE(test::eventually([&] { return rewrites >= 100; }, "the writer to get going"));
    std::string script;
    for (int i = 0; i < 1000; i++)
        script += "click Reload\n";
    script += "show\n";
    Session s = replay(dir, script, {song});
    long atEnd = rewrites;
    EXPECT_TRUE(test::eventually([&] { return rewrites != atEnd; },
                                 "the writer to go on after the editor"));
    stop = true;
    writer.join();

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace.find("no Comment attribute"), std::string::npos);
    ASSERT_EQ(s.shows.size(), 1u) << s.err;
    EXPECT_EQ(beeps(s.shows[0]), 0);
    std::string comment = json_string(json_object(s.shows[0], "Attributes"), "Comment");
    EXPECT_TRUE(comment == std::string(10, 's') || comment == std::string(3000, 'L'))
        << comment.size() << " bytes";
}
