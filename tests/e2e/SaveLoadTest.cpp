// Saving and loading the current file as the user does it: what lands in
// the tag and the attributes, and what a failure leaves alone.
#include "EditorRun.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>

using namespace e2e;

// A status as a failure line ends: its name and what it means.
static const std::string kDenied = "B_PERMISSION_DENIED (the file may not be changed: read-only, "
                                   "immutable or another user's)";

// A Title whose 31st byte falls inside a two-byte character (cut before the
// character), an Artist with trailing spaces, a 30-byte Album ending in
// spaces, a 5-character Year and a 29-byte Comment; the Attributes side
// keeps the long texts whole. The Tags panel shows what was stored as soon
// as it is saved. (`type` sets these bytes as they are, past what keys let
// into a Tags field, as a copy of a longer text can.)
TEST(SaveLoad, ReloadAfterSaveShowsTheTagTextsAsStored)
{
    test::TempDir dir;
    std::string song = lame_mp3(dir, "song.mp3",
                                {.title = "Night Ferry",
                                 .artist = "Ola Nordmann",
                                 .album = "Coastline",
                                 .year = "2001",
                                 .comment = "lame made"});
    std::string before = test::read_file(song);

    Session s = replay(dir,
                       "type Tags Title Sunrise over the harbour wall\\xc3\\xa9 and more\n"
                       "type Tags Artist Pad  \n"
                       "type Tags Album Harbour Songs, Volume Two II  \n"
                       "type Tags Year 19999\n"
                       "type Tags Comment Comment of twenty-nine bytes.\n"
                       "type Attributes Title Sunrise over the harbour wall\\xc3\\xa9 and more\n"
                       "type Attributes Year 19999\n"
                       "click Save\nshow\nclick Reload\nshow\n",
                       {song});

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes)) + kMessage + kSave + kMessage +
                           load(missing({"Artist", "Album", "Comment"})) + kClosing);
    ASSERT_EQ(s.shows.size(), 2u) << s.err;
    for (const std::string& show : s.shows) {
        EXPECT_EQ(json_object(show, "Tags"), panel({.title = "Sunrise over the harbour wall",
                                                    .artist = "Pad  ",
                                                    .album = "Harbour Songs, Volume Two II",
                                                    .year = "1999",
                                                    .comment = "Comment of twenty-nine bytes."}));
        EXPECT_EQ(
            json_object(show, "Attributes"),
            panel({.title = "Sunrise over the harbour wall\xc3\xa9 and more", .year = "19999"}));
    }

    EXPECT_EQ(test::read_file(song).size(), before.size());
    EXPECT_EQ(last_128(song), id3_block({.title = "Sunrise over the harbour wall",
                                         .artist = "Pad  ",
                                         .album = "Harbour Songs, Volume Two II  ",
                                         .year = "1999",
                                         .comment = "Comment of twenty-nine bytes."},
                                        0xff));
    EXPECT_EQ(test::read_file(song).substr(0, before.size() - 128),
              before.substr(0, before.size() - 128));
    EXPECT_EQ(test::get_xattr(song, "Title"),
              stored("Sunrise over the harbour wall\xc3\xa9 and more"));
    EXPECT_EQ(test::get_xattr(song, "Year"), stored("19999"));
    // Not edited, so not made.
    bool artist = true;
    test::get_xattr(song, "Artist", &artist);
    EXPECT_FALSE(artist);
}

TEST(SaveLoad, AFileWithoutTagGainsOneBlockOnItsFirstSaveOnly)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "02-untagged.mp3", "song.mp3");
    std::string music = test::read_file(song);
    ASSERT_EQ(music.size(), 1152u);

    // The Reload makes a new tag record, which finds the appended block.
    Session s = replay(dir,
                       "show\ntype Tags Title First\nclick Save\nclick Reload\nshow\n"
                       "type Tags Title Second\nclick Save\n",
                       {song});

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes)) + kMessage + kSave + kMessage +
                           load(kNoAttributes) + kMessage + kSave + kClosing);
    ASSERT_EQ(s.shows.size(), 2u) << s.err;
    EXPECT_EQ(json_object(s.shows[0], "Tags"), kEmptyPanel);
    EXPECT_EQ(json_object(s.shows[1], "Tags"), panel({.title = "First"}));
    std::string after = test::read_file(song);
    ASSERT_EQ(after.size(), 1152u + 128u);
    EXPECT_EQ(after.substr(0, 1152), music);
    // Only the Title was ever stored; a fresh block's other fields are empty
    // and its genre says "no genre" (255), not Blues (0).
    EXPECT_EQ(last_128(song), id3_block({.title = "Second"}, 0xff));
}

// chattr +i: even root cannot open the file for writing or set attributes.
// Its tag is still shown; the writes of the edited tag and attribute are
// reported.
TEST(SaveLoad, AnImmutableFileShowsItsTagAndEachEditedWriteIsReported)
{
    test::TempDir dir;
    std::string first = copy_sample(dir, "01-morning-light.mp3", "first.mp3");
    std::string locked = lame_mp3(dir, "locked.mp3",
                                  {.title = "Locked Song",
                                   .artist = "Locked Artist",
                                   .album = "Locked Album",
                                   .year = "1970"});
    set_song(locked, "Title", "Locked Title");
    set_song(locked, "Year", "1970");
    std::string bytes = test::read_file(locked);
    std::string attributes = attributes_of(locked);
    if (!test::set_immutable(locked, true))
        GTEST_SKIP() << "chattr +i is not available here";

    Session s =
        replay(dir,
               "show\nclick Next\nshow\ntype Tags Title Changed\ntype Attributes Title Changed\n"
               "click Save\nshow\n",
               {first, locked});
    test::set_immutable(locked, false);

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace, opening("1/2", load(kNoAttributes)) + kMessage + kSave + "position++ 1\n" +
                           load(missing({"Artist", "Album", "Comment"})) + "2/2\n" + kMessage +
                           kSave + "failure: tag not written: " + locked + ": " + kDenied +
                           "\nfailure: written_bytes != title.Length()writing title attribute: " +
                           kDenied + " " + locked + "\n" + kClosing);
    ASSERT_EQ(s.shows.size(), 3u) << s.err;
    EXPECT_EQ(json_object(s.shows[0], "Tags"), panel(kMorningLight));
    EXPECT_EQ(beeps(s.shows[0]), 0);
    EXPECT_EQ(json_string(s.shows[1], "name"), "locked.mp3");
    EXPECT_EQ(json_object(s.shows[1], "Tags"), panel({.title = "Locked Song",
                                                      .artist = "Locked Artist",
                                                      .album = "Locked Album",
                                                      .year = "1970"}));
    EXPECT_EQ(json_object(s.shows[1], "Attributes"),
              panel({.title = "Locked Title", .year = "1970"}));
    EXPECT_EQ(beeps(s.shows[1]), 0);
    // One beep for the tag, one for the attribute; the edit stays on screen.
    EXPECT_EQ(beeps(s.shows[2]), 2);
    EXPECT_EQ(json_object(s.shows[2], "Tags"), panel({.title = "Changed",
                                                      .artist = "Locked Artist",
                                                      .album = "Locked Album",
                                                      .year = "1970"}));
    EXPECT_EQ(test::read_file(locked), bytes);
    EXPECT_EQ(attributes_of(locked), attributes);
}

// The second file's Year attribute is missing, or there but empty: it does
// not inherit the first file's Year, on screen or on disk.
TEST(SaveLoad, AYearNotReadFromTheFileIsNotTakenFromThePreviousOne)
{
    struct Case {
        const char* name;
        bool present;
        const char* traceLine;
        int beeps;
    };
    const Case cases[] = {
        {"missing", false, "no Year attribute\n", 0},
        {"zero bytes", true, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string dated = copy_sample(dir, "01-morning-light.mp3", "dated.mp3");
        std::string undated = copy_sample(dir, "03-cafe-latin1.mp3", "undated.mp3");
        for (const char* name : {"Title", "Artist", "Album", "Comment"}) {
            set_song(dated, name, std::string("Dated ") + name);
            set_song(undated, name, std::string("Undated ") + name);
        }
        set_song(dated, "Year", "1987");
        if (c.present)
            test::set_attr(undated, "Year", 'CSTR', "");

        Session s = replay(dir, "click Next\nshow\nclick Save\n", {dated, undated});

        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.trace, opening("1/2", load()) + kMessage + kSave + "position++ 1\n" +
                               load(c.traceLine) + "2/2\n" + kMessage + kSave + kClosing);
        ASSERT_EQ(s.shows.size(), 1u) << s.err;
        EXPECT_EQ(json_object(s.shows[0], "Attributes"), panel({.title = "Undated Title",
                                                                .artist = "Undated Artist",
                                                                .album = "Undated Album",
                                                                .comment = "Undated Comment"}));
        EXPECT_EQ(beeps(s.shows[0]), c.beeps);
        // Save leaves the Year as it was: nothing was typed into it.
        bool year = false;
        EXPECT_EQ(test::get_xattr(undated, "Year", &year), c.present ? "CSTR" : "");
        EXPECT_EQ(year, c.present);
        EXPECT_EQ(test::get_xattr(undated, "Title"), stored("Undated Title"));
        EXPECT_EQ(test::get_xattr(dated, "Year"), stored("1987"));
    }
}

TEST(SaveLoad, ClosingWithUnsavedEditsWritesNothing)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    for (const char* name : {"Title", "Artist", "Album", "Year", "Comment"})
        set_song(song, name, std::string("Kept ") + name);
    std::string bytes = test::read_file(song);
    std::string attributes = attributes_of(song);

    Session s = replay(dir,
                       "type Tags Title Changed\ntype Tags Year 2024\n"
                       "type Attributes Artist Changed\ntype Attributes Comment \nclose\n",
                       {song});

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace, opening("1/1", load()) + kClosing);
    EXPECT_EQ(test::read_file(song), bytes);
    EXPECT_EQ(attributes_of(song), attributes);
}

// A USB stick (FAT, where the kernel mounts one) or ramfs keeps no
// attributes: the file is taken in by its content's type, its tag is edited
// as anywhere, and each Song attribute write reports its failure, naming the
// file. Nothing else on the stick changes.
TEST(SaveLoad, AVolumeWithoutAttributesHasItsTagsEdited)
{
    for (const char* type : {"ramfs", "vfat"}) {
        SCOPED_TRACE(type);
        test::TempDir dir;
        test::ScratchMount mounted(dir, type);
        if (mounted.path().empty()) {
            std::cout << "skipped on " << type << ": " << mounted.why() << "\n";
            continue;
        }
        std::string song = mounted.path() + "/song.mp3";
        std::string before = test::read_file(PELKORIN_SOURCE_DIR "/samples/01-morning-light.mp3");
        test::write_file(song, before);
        std::string notes = mounted.path() + "/notes.txt";
        test::write_file(notes, "Just words.\n");

        Session s = replay(dir,
                           "type Tags Title On the stick\ntype Attributes Title Lost\n"
                           "click Save\nclick Reload\nshow\n",
                           {song});
        ASSERT_EQ(s.status, 0) << s.err;
        ASSERT_EQ(s.shows.size(), 1u) << s.err;
        EXPECT_EQ(json_string(s.shows[0], "pos"), "1/1");
        EXPECT_EQ(json_object(s.shows[0], "Attributes"), kEmptyPanel);
        // Only the Title attribute was edited, so only its write is tried.
        std::string failures = "failure: written_bytes != title.Length()writing title attribute: "
                               "B_NOT_SUPPORTED (its volume keeps no attributes) " +
                               song + "\n";
        EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes)) + kMessage + kSave + failures +
                               kMessage + load(kNoAttributes) + kClosing);
        std::string after = test::read_file(song);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after.substr(0, after.size() - 128), before.substr(0, before.size() - 128));
        EXPECT_EQ(last_128(song).substr(3, 30), id3_field("On the stick", 30));
        EXPECT_EQ(test::read_file(notes), "Just words.\n");
        size_t entries = 0;
        for (auto& entry : std::filesystem::directory_iterator(mounted.path())) {
            (void)entry;
            entries++;
        }
        EXPECT_EQ(entries, 2u);

        // The journal names the failure as the trace does, and undo gives
        // the tag back all the same.
        std::vector<std::string> state = {"XDG_STATE_HOME=" + dir.file("state")};
        test::CommandResult shown =
            test::run({build_path("pelkorin-history"), "show", "1"}, "", state);
        EXPECT_NE(shown.out.find("    " + song + ": Title B_NOT_SUPPORTED\n"), std::string::npos)
            << shown.out;
        test::CommandResult undo = test::run({build_path("pelkorin-history"), "undo"}, "", state);
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_TRUE(test::read_file(song) == before);
    }
}
