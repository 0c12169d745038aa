// tracker-run --files-from: a selection given as a list of paths, from a file
// or from standard input, alone or together with arguments.
#include "EditorRun.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// The names the window shows as Next steps once through `count` files.
std::vector<std::string> names_in_order(const Session& s, size_t count)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < s.shows.size() && i < count; i++)
        names.push_back(json_string(s.shows[i], "name"));
    return names;
}

std::string walk_script(size_t count)
{
    std::string script;
    for (size_t i = 0; i < count; i++)
        script += "show\nclick Next\n";
    return script;
}

} // namespace

TEST(FileList, ListsAndArgumentsGiveTheFilesInTheirOrderOnTheCommandLine)
{
    test::TempDir dir;
    std::string a = copy_sample(dir, "01-morning-light.mp3", "a.mp3");
    std::string b = copy_sample(dir, "01-morning-light.mp3", "b.mp3");
    std::string spaced = copy_sample(dir, "01-morning-light.mp3", "with space.mp3");
    std::string d = copy_sample(dir, "01-morning-light.mp3", "d.mp3");
    test::write_file(dir.file("list"), b + "\n" + spaced + "\n");

    Session s = replay(dir, walk_script(4), {a, "--files-from", dir.file("list"), d});

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(names_in_order(s, 4),
              (std::vector<std::string>{"a.mp3", "b.mp3", "with space.mp3", "d.mp3"}));
    EXPECT_EQ(json_string(s.shows[0], "pos"), "1/4");
}

TEST(FileList, ANulListOnStandardInputKeepsNewlinesAndLatin1BytesInNames)
{
    test::TempDir dir;
    std::string lines = copy_sample(dir, "01-morning-light.mp3", "two\nlines.mp3");
    std::string latin1 = copy_sample(dir, "01-morning-light.mp3", "caf\xe9.mp3");
    std::string plain = copy_sample(dir, "01-morning-light.mp3", "plain.mp3");
    std::string list = lines + '\0' + latin1 + '\0' + plain + '\0';

    Session s = replay(dir, walk_script(3), {"--files-from", "-"}, {}, false, list);

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(names_in_order(s, 3),
              (std::vector<std::string>{"two\\nlines.mp3", "caf\\udce9.mp3", "plain.mp3"}));
    EXPECT_EQ(json_string(s.shows[0], "pos"), "1/3");
}

TEST(FileList, AListThatCannotBeReadEndsWithStatusTwoBeforeAnyWindow)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    std::string missing = dir.file("no-such-list");

    Session s = replay(dir, "show\n", {song, "--files-from", missing});

    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.trace, "");
    EXPECT_NE(s.err.find("tracker-run: cannot read the file list " + missing +
                         ": No such file or directory"),
              std::string::npos)
        << s.err;
}

// Entries of a list that name no file are told on standard error, a line
// each for the first hundred and then how many more, with no beep each, in
// the list's order also where a long list is looked at in stretches.
TEST(FileList, MissingEntriesAreToldOnStandardErrorNotBeeped)
{
    struct Case {
        int entries; // in the list, after the song
        int every;   // each such entry names no file
        int kept;    // files the window takes in
        int more;    // missing entries past the hundred named
    };
    for (const Case& c : {Case{250, 1, 1, 150}, Case{20000, 150, 19867, 34}}) {
        SCOPED_TRACE(c.entries);
        test::TempDir dir;
        std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
        std::string list = song + "\n";
        std::vector<std::string> gone;
        for (int i = 0; i < c.entries; i++) {
            if (i % c.every != 0) {
                list += song + "\n";
                continue;
            }
            gone.push_back(dir.file("gone-" + std::to_string(i) + ".mp3"));
            list += gone.back() + "\n";
        }
        test::write_file(dir.file("list"), list);

        Session s = replay(dir, "show\n", {"--files-from", dir.file("list")});

        ASSERT_EQ(s.status, 0) << s.err;
        ASSERT_EQ(s.shows.size(), 1u) << s.err;
        EXPECT_EQ(json_string(s.shows[0], "pos"), "1/" + std::to_string(c.kept));
        EXPECT_EQ(beeps(s.shows[0]), 0);
        std::string told;
        for (size_t i = 0; i < 100; i++)
            told += "tracker-run: no such file: " + gone[i] + "\n";
        told +=
            "tracker-run: " + std::to_string(c.more) + " more entries of the lists name no file\n";
        EXPECT_EQ(s.err.substr(0, told.size()), told);
    }
}

// A script is read up to 16 MiB; past that (here a device without end) it is
// refused with a message, before any window.
TEST(FileList, AScriptPastSixteenMegabytesIsRefused)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    test::CommandResult r =
        test::run({build_path("tracker-run"), "--no-sniff", "--script", "/dev/zero", song}, "",
                  {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tracker-run: script /dev/zero is larger than 16 MiB\n");
}

// So is a list past 256 MiB, from a device without end, in less memory than
// a gigabyte (the limit the shell sets here).
TEST(FileList, AListPastItsLimitIsRefused)
{
    test::TempDir dir;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory alone is larger than the limit.
    const char* limit = "";
#else
    const char* limit = "ulimit -v 1048576 && ";
#endif
    test::CommandResult r = test::run(
        {"/bin/sh", "-c", std::string(limit) + "exec \"$0\" --no-sniff --files-from /dev/zero",
         build_path("tracker-run")},
        "", {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tracker-run: the file list /dev/zero is larger than 256 MiB: not a list of files\n");
}
