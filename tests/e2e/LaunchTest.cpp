// Opening the editor on a selection: which files it takes, in which order,
// and what the trace of a launch reads; tracker-run's own failures. The
// program started on its own (the install alert) is a desktop test.
#include "EditorRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

std::string text_file(const test::TempDir& dir, const std::string& leaf)
{
    std::string path = dir.file(leaf);
    test::write_file(path, "milk, bread, tape\n");
    test::set_attr(path, "BEOS:TYPE", 'MIMS', std::string("text/plain", 11));
    return path;
}

} // namespace

TEST(Launch, TakesTheMpegFilesOfTheSelectionInOrderAndBeepsOnceForTheTextFile)
{
    test::TempDir dir;
    std::string first = copy_sample(dir, "01-morning-light.mp3", "first.mp3");
    std::string notes = text_file(dir, "notes.txt");
    std::string second = copy_sample(dir, "03-cafe-latin1.mp3", "second.mp3");
    std::string notesBefore = attributes_of(notes);

    Session s = replay(dir, "show\nclick Next\nshow\n", {first, notes, second});

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace,
              opening("1/2", load(kNoAttributes), "File was not 'audio/x-mpeg'. " + notes + "\n") +
                  kMessage + kSave + "position++ 1\n" + load(kNoAttributes) + "2/2\n" + kClosing);
    ASSERT_EQ(s.shows.size(), 2u) << s.err;
    EXPECT_EQ(json_string(s.shows[0], "pos"), "1/2");
    EXPECT_EQ(json_string(s.shows[0], "name"), "first.mp3");
    EXPECT_EQ(json_string(s.shows[0], "path"), dir.path() + "/");
    EXPECT_EQ(json_object(s.shows[0], "Tags"), panel(kMorningLight));
    EXPECT_EQ(beeps(s.shows[0]), 1);
    EXPECT_EQ(json_string(s.shows[1], "pos"), "2/2");
    EXPECT_EQ(json_string(s.shows[1], "name"), "second.mp3");
    // Latin-1 bytes come through unconverted.
    EXPECT_EQ(json_object(s.shows[1], "Tags"), panel({.title = "Caf\\udce9 de la Plage",
                                                      .artist = "Brevik Quartet",
                                                      .album = "Harbour Songs",
                                                      .year = "1998",
                                                      .comment = "Latin-1 bytes on purpose"}));
    EXPECT_EQ(beeps(s.shows[1]), 1);
    EXPECT_EQ(test::read_file(notes), "milk, bread, tape\n");
    EXPECT_EQ(attributes_of(notes), notesBefore);
}

// The second file of the selection with a type attribute that fails the
// intake: it is not taken, with one beep and the trace of its reason.
struct RejectedType {
    const char* name;
    bool present;
    std::string value;
    const char* traceLine; // "@" for the file's path
};

TEST(Launch, FilesWhoseTypeFailsTheIntakeAreLeftOut)
{
    const RejectedType cases[] = {
        {"no type attribute", false, "", "File was not 'audio/x-mpeg'. @ (it has no type)\n"},
        {"12 bytes without NUL", true, "audio/x-mpeg", "File was not 'audio/x-mpeg'. @\n"},
        {"empty value", true, "", "No BEOS:MIME attribute? @: B_OK (the type is empty)\n"},
        {"other letter case", true, std::string("Audio/X-MPEG", 13),
         "File was not 'audio/x-mpeg'. @\n"},
        {"longer type", true, std::string("audio/x-mpegurl", 16),
         "File was not 'audio/x-mpeg'. @\n"},
    };
    for (const RejectedType& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string good = copy_sample(dir, "01-morning-light.mp3", "good.mp3");
        std::string other = copy_sample(dir, "03-cafe-latin1.mp3", "other.mp3", false);
        if (c.present)
            test::set_attr(other, "BEOS:TYPE", 'MIMS', c.value);
        std::string otherBytes = test::read_file(other);
        std::string otherAttributes = attributes_of(other);

        Session s = replay(dir, "show\nclick Next\nshow\n", {good, other});

        ASSERT_EQ(s.status, 0) << s.err;
        std::string told = c.traceLine;
        told.replace(told.find('@'), 1, other);
        EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes), told) + kMessage + kSave +
                               load(kNoAttributes) + "1/1\n" + kClosing);
        ASSERT_EQ(s.shows.size(), 2u) << s.err;
        EXPECT_EQ(json_string(s.shows[0], "pos"), "1/1");
        EXPECT_EQ(beeps(s.shows[0]), 1);
        // Next on the only file: the wrap-around beep.
        EXPECT_EQ(json_string(s.shows[1], "name"), "good.mp3");
        EXPECT_EQ(beeps(s.shows[1]), 2);
        EXPECT_EQ(test::read_file(other), otherBytes);
        EXPECT_EQ(attributes_of(other), otherAttributes);
    }
}

// Types that pass the intake. The 13-byte one without its NUL then fails the
// tag record's own test: the file is in the list but its tag is never used.
TEST(Launch, TypesThatPassTheIntakeButNotAllTheTagRecord)
{
    struct Case {
        const char* name;
        std::string value;
        bool tagUsable;
    };
    const Case cases[] = {
        {"13 bytes, last not NUL", "audio/x-mpegX", false},
        {"NUL and more after it", std::string("audio/x-mpeg\0;v=1", 17), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string good = copy_sample(dir, "01-morning-light.mp3", "good.mp3");
        std::string odd = lame_mp3(dir, "odd.mp3",
                                   {.title = "Night Ferry",
                                    .artist = "Ola Nordmann",
                                    .album = "Coastline",
                                    .year = "2001",
                                    .comment = "lame"});
        test::set_attr(odd, "BEOS:TYPE", 'MIMS', c.value);
        set_song(odd, "Title", "Attr Title");
        std::string oddBytes = test::read_file(odd);

        Session s = replay(dir, "show\nclick Next\nshow\nclick Save\n", {good, odd});

        ASSERT_EQ(s.status, 0) << s.err;
        // The record's refusal is told, naming the file.
        std::string refused =
            c.tagUsable ? "" : "failure: tag not read: " + odd + ": File was not 'audio/x-mpeg'.\n";
        EXPECT_EQ(s.trace, opening("1/2", load(kNoAttributes)) + kMessage + kSave +
                               "position++ 1\n" +
                               load(refused + missing({"Artist", "Album", "Year", "Comment"})) +
                               "2/2\n" + kMessage + kSave + kClosing);
        ASSERT_EQ(s.shows.size(), 2u) << s.err;
        EXPECT_EQ(beeps(s.shows[0]), 0);
        EXPECT_EQ(json_string(s.shows[1], "pos"), "2/2");
        EXPECT_EQ(json_object(s.shows[1], "Attributes"), panel({.title = "Attr Title"}));
        if (c.tagUsable) {
            EXPECT_EQ(beeps(s.shows[1]), 0);
            EXPECT_EQ(json_object(s.shows[1], "Tags"), panel({.title = "Night Ferry",
                                                              .artist = "Ola Nordmann",
                                                              .album = "Coastline",
                                                              .year = "2001",
                                                              .comment = "lame"}));
        } else {
            // The load beeps for the record, and none of good.mp3's texts stay.
            EXPECT_EQ(beeps(s.shows[1]), 1);
            EXPECT_EQ(json_object(s.shows[1], "Tags"), kEmptyPanel);
        }
        // Nothing was edited: Save leaves the file as lame made it and gives
        // it no attribute it lacked.
        EXPECT_EQ(test::read_file(odd), oddBytes);
        EXPECT_EQ(test::get_xattr(odd, "Title"), stored("Attr Title"));
        bool year = true;
        test::get_xattr(odd, "Year", &year);
        EXPECT_FALSE(year);
    }
}

TEST(Launch, TrackerRunWithAMissingAddOnFailsWithStatusTwo)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    test::CommandResult r =
        test::run({build_path("tracker-run"), "--no-sniff", "--addon", "/nonexistent.so", song}, "",
                  {"XDG_CONFIG_HOME=" + dir.file("config")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/nonexistent.so"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::read_file(song), test::read_file(sample_path("01-morning-light.mp3")));
}

// Without a display (no DISPLAY or one whose X server has ended, and no
// Wayland compositor or no way to reach it) both programs end before Qt would abort, with a line
// that says what is missing and what to set; a replay runs off screen all the same.
TEST(Launch, WithoutADisplayBothProgramsTellWhatIsMissingAndEndWithStatusTwo)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    std::string runtime = dir.file("run");
    std::filesystem::create_directory(runtime);
    test::write_file(dir.file("script"), "close\n");
    const std::string tracker = build_path("tracker-run");
    const std::string pelkorin = build_path("Pelkorin");
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::vector<std::string> env; // beside XDG_RUNTIME_DIR, without a display
        int status;
        std::string out;
        std::string err; // what the line holds
    };
    const std::string nothing = "no display: DISPLAY is not set and no Wayland compositor runs";
    const Case cases[] = {
        {"tracker-run", {tracker, "--no-sniff", song}, {}, 2, "", "tracker-run: " + nothing},
        {"Pelkorin", {pelkorin}, {}, 2, "\n", "Pelkorin: " + nothing},
        {"a Wayland session without its socket",
         {tracker, "--no-sniff", song},
         {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-9"},
         2,
         "",
         "tracker-run: " + nothing},
        {"X11 chosen without DISPLAY",
         {pelkorin},
         {"QT_QPA_PLATFORM=xcb"},
         2,
         "\n",
         "Pelkorin: no display: QT_QPA_PLATFORM=xcb but DISPLAY is not set"},
        {"a DISPLAY left from a session that ended",
         {tracker, "--no-sniff", song},
         {"DISPLAY=:59999.0"},
         2,
         "",
         "tracker-run: no display: DISPLAY=:59999.0 names no X server that runs and no Wayland "
         "compositor runs"},
        {"X11 chosen, its server gone",
         {pelkorin},
         {"QT_QPA_PLATFORM=xcb", "DISPLAY=unix:59999"},
         2,
         "\n",
         "Pelkorin: no display: QT_QPA_PLATFORM=xcb but DISPLAY=unix:59999 names no X server"},
        {"a replay", {tracker, "--no-sniff", "--script", dir.file("script"), song}, {}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"/usr/bin/env",    "-u", "DISPLAY",        "-u",
                                         "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
        argv.push_back("XDG_RUNTIME_DIR=" + runtime);
        argv.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        test::CommandResult r = test::run(argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("window shown.\n"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        // One line, and it says what to set.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("set DISPLAY"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::read_file(song), test::read_file(sample_path("01-morning-light.mp3")));
}

// Started from a folder that holds files named as the libraries they need
// (a shared music folder, say), the programs still load the libraries they
// were built or installed with, never one from the current folder.
TEST(Launch, ProgramsLoadNoLibraryFromTheCurrentFolder)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    std::string here = dir.file("here");
    std::filesystem::create_directory(here);
    for (const char* name : {"libc.so.6", "libstdc++.so.6", "libQt6Core.so.6", "libQt6Widgets.so.6",
                             "libpelkorin-be.so", "libpelkorin-layout.so", "libglib-2.0.so.0"})
        test::write_file(here + "/" + name, "not a library\n");
    test::write_file(dir.file("script"), "close\n");
    const std::string kInHere = "cd \"$1\" && shift && exec \"$@\"";
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                          "XDG_CONFIG_HOME=" + dir.file("config"),
                                          "XDG_STATE_HOME=" + dir.file("state")};
    test::CommandResult editor =
        test::run({"/bin/sh", "-c", kInHere, "sh", here, build_path("tracker-run"), "--no-sniff",
                   "--script", dir.file("script"), song},
                  "", env);
    EXPECT_EQ(editor.status, 0) << editor.err;
    EXPECT_NE(editor.out.find("window shown.\n"), std::string::npos) << editor.out;
    // Nothing saved yet: it says so, as itself.
    test::CommandResult history = test::run(
        {"/bin/sh", "-c", kInHere, "sh", here, build_path("pelkorin-history"), "list"}, "", env);
    EXPECT_EQ(history.err.rfind("pelkorin-history: ", 0), 0u) << history.err;
}

// The usage asked for goes to standard output, that for a command line that
// cannot be read to standard error; no window opens for either.
TEST(Launch, TrackerRunTellsItsUsageForHelpAndForABadCommandLine)
{
    const std::string usage =
        "usage: tracker-run [--addon PATH] [--no-sniff] [--script FILE]\n"
        "                   [--files-from LIST]... [FILE]...\n"
        "LIST holds one path a line, or NUL-separated paths (find -print0); \"-\" is\n"
        "standard input. Files from lists and arguments keep their order on the\n"
        "command line.\n";
    test::TempDir dir;
    const std::string noList = dir.file("no-list");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"a.mp3", "-h"}, 0, usage, ""},
        {{"--bogus"}, 2, "", usage},
        {{"--script"}, 2, "", usage},
        {{"--files-from", noList},
         2,
         "",
         "tracker-run: cannot read the file list " + noList + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {build_path("tracker-run")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::CommandResult r = test::run(argv, "", {"XDG_CONFIG_HOME=" + dir.file("config")});
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
}

// pelkorin-history the same: its usage asked for on standard output, that for
// a command line it cannot read on standard error.
TEST(Launch, PelkorinHistoryTellsItsUsageForHelpAndForABadCommandLine)
{
    const std::string usage = "usage: pelkorin-history list [--failures]\n"
                              "       pelkorin-history show ID\n"
                              "       pelkorin-history undo [--notify] [ID]\n";
    test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"--help"}, 0, usage, ""}, {{"undo", "-h"}, 0, usage, ""}, {{"--bogus"}, 2, "", usage},
        {{"show"}, 2, "", usage},   {{"list", "12"}, 2, "", usage},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {build_path("pelkorin-history")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::CommandResult r = test::run(argv, "", {"XDG_STATE_HOME=" + dir.file("state")});
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
}

// A script line that cannot be read or done stops the replay there; the
// window is closed without saving what was typed before it.
TEST(Launch, ABadScriptLineIsNamedAndNothingIsSaved)
{
    const char* const badLines[] = {"frobnicate now", "click Nowhere", "type Tags Genre Jazz"};
    for (const char* bad : badLines) {
        SCOPED_TRACE(bad);
        test::TempDir dir;
        std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
        std::string attributes = attributes_of(song);

        Session s = replay(dir,
                           "type Tags Title Typed\ntype Attributes Title Typed\n" +
                               std::string(bad) + "\nclick Save\n",
                           {song});

        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.err.find("line 3"), std::string::npos) << s.err;
        EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes)) + kClosing);
        EXPECT_EQ(test::read_file(song), test::read_file(sample_path("01-morning-light.mp3")));
        EXPECT_EQ(attributes_of(song), attributes);
    }
}

// A FIFO without a writer and a device, named like songs, given and then
// dropped: neither is taken in, each time with a beep and a line, and
// nothing waits on them (an open or a read of the FIFO would wait for a
// writer that never comes).
TEST(Launch, AFifoOrADeviceIsNotTakenIn)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    std::string fifo = dir.file("fifo.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string device = dir.file("device.mp3");
    ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);

    Session s =
        replay(dir, "drop " + fifo + " " + device + "\nshow\n", {fifo, device, song}, {}, true);

    ASSERT_EQ(s.status, 0) << s.err;
    std::string refused = "Not a file: " + fifo + "\nNot a file: " + device + "\n";
    EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes), refused) + kMessage + refused + "1/1\n" +
                           kClosing);
    ASSERT_EQ(s.shows.size(), 1u) << s.err;
    EXPECT_EQ(beeps(s.shows[0]), 4);
}
