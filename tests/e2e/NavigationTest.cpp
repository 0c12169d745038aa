// Moving through the selection: Next and Prev, drops, the ALL switch, the
// About alert, and a window that started without any file.
#include "EditorRun.h"

#include <gtest/gtest.h>

using namespace e2e;

// Stepping past either end of the list beeps and goes round to the other end. The script does both
// wraps first and then two plain moves, so the two kinds can be told apart by beep count and
// trace.
TEST(Navigation, NextAndPrevWrapAroundThreeFilesWithABeep)
{
    test::TempDir dir;
    std::string a = copy_sample(dir, "01-morning-light.mp3", "a.mp3");
    std::string b = copy_sample(dir, "02-untagged.mp3", "b.mp3");
    std::string c = copy_sample(dir, "03-cafe-latin1.mp3", "c.mp3");

    // Four clicks and three shows give four kMessage entries in the trace below, since show
    // reports the window's state without adding to the trace.
    Session s = replay(dir, "click Prev\nshow\nclick Next\nshow\nclick Next\nclick Prev\nshow\n",
                       {a, b, c});

    ASSERT_EQ(s.status, 0) << s.err;
    // Each move saves the file being left before it loads the next one. A wrap writes no position
    // line, while a plain move writes the zero-based index it arrives at: "position++ 1" is
    // followed by "2/3", and "position-- 0" by "1/3".
    EXPECT_EQ(s.trace, opening("1/3", load(kNoAttributes)) + kMessage + kSave +
                           load(kNoAttributes) + "3/3\n" + kMessage + kSave + load(kNoAttributes) +
                           "1/3\n" + kMessage + kSave + "position++ 1\n" + load(kNoAttributes) +
                           "2/3\n" + kMessage + kSave + "position-- 0\n" + load(kNoAttributes) +
                           "1/3\n" + kClosing);
    // The size is asserted, not merely expected, because the lines below index into shows and
    // would read past its end if the replay stopped early.
    ASSERT_EQ(s.shows.size(), 3u) << s.err;
    EXPECT_EQ(json_string(s.shows[0], "pos"), "3/3");
    EXPECT_EQ(json_string(s.shows[0], "name"), "c.mp3");
    // Beeps add up over the whole run: Prev from 1/3 makes one, Next from 3/3 the second, and the
    // two moves between neighbours leave the count at 2.
    EXPECT_EQ(beeps(s.shows[0]), 1);
    EXPECT_EQ(json_string(s.shows[1], "pos"), "1/3");
    EXPECT_EQ(json_string(s.shows[1], "name"), "a.mp3");
    EXPECT_EQ(beeps(s.shows[1]), 2);
    EXPECT_EQ(json_string(s.shows[2], "name"), "a.mp3");
    EXPECT_EQ(beeps(s.shows[2]), 2);
    // Every file that was left was saved first, and none was changed by it:
    // nothing in them was edited.
    const std::pair<std::string, const char*> files[] = {
        {a, "01-morning-light.mp3"}, {b, "02-untagged.mp3"}, {c, "03-cafe-latin1.mp3"}};
    for (const auto& [file, sample] : files) {
        EXPECT_EQ(test::read_file(file), test::read_file(sample_path(sample))) << file;
        for (const char* name : {"Title", "Artist", "Album", "Year", "Comment"}) {
            // Starts as true so that the check passes only if get_xattr clears it, not because it
            // was never set.
            bool exists = true;
            test::get_xattr(file, name, &exists);
            EXPECT_FALSE(exists) << file << " " << name;
        }
    }
}

// With one file both buttons wrap onto the file itself, so each click beeps, and the load that
// follows the save reads back what was just written.
TEST(Navigation, NextAndPrevOnASingleFileSaveItBeepAndReloadIt)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");

    Session s = replay(dir,
                       "type Attributes Artist Typed Before Next\nclick Next\nshow\n"
                       "click Prev\nshow\n",
                       {song});

    ASSERT_EQ(s.status, 0) << s.err;
    // Artist is left out because the first Next stores it before the reload. The opening load
    // still lacks all five attributes, and both later loads lack these four.
    const std::string lacking = missing({"Title", "Album", "Year", "Comment"});
    EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes)) + kMessage + kSave + load(lacking) +
                           "1/1\n" + kMessage + kSave + load(lacking) + "1/1\n" + kClosing);
    ASSERT_EQ(s.shows.size(), 2u) << s.err;
    EXPECT_EQ(json_string(s.shows[0], "pos"), "1/1");
    EXPECT_EQ(beeps(s.shows[0]), 1);
    // The panel was filled again from disk by the reload, so the typed Artist showing here means
    // that it was stored before it was read.
    EXPECT_EQ(json_object(s.shows[0], "Attributes"), panel({.artist = "Typed Before Next"}));
    EXPECT_EQ(json_string(s.shows[1], "pos"), "1/1");
    EXPECT_EQ(beeps(s.shows[1]), 2);
    EXPECT_EQ(test::get_xattr(song, "Artist"), stored("Typed Before Next"));
}

TEST(Navigation, ADroppedFileAlreadyInTheListIsAppendedAgainWithoutALoad)
{
    test::TempDir dir;
    std::string a = copy_sample(dir, "01-morning-light.mp3", "a.mp3");
    std::string b = copy_sample(dir, "03-cafe-latin1.mp3", "b.mp3");
    std::string notes = dir.file("notes.txt");
    test::write_file(notes, "not music\n");
    // The length 11 takes in the ten characters of "text/plain" and the terminating NUL.
    test::set_attr(notes, "BEOS:TYPE", 'MIMS', std::string("text/plain", 11));

    Session s =
        replay(dir, "drop " + a + " " + notes + "\nshow\nclick Next\nclick Next\nshow\n", {a, b});

    ASSERT_EQ(s.status, 0) << s.err;
    // The drop makes the total go from 2 to 3 with the position still at 1, and no load comes
    // between its kMessage and "1/3". The refused file gets its own line and is not counted.
    EXPECT_EQ(s.trace, opening("1/2", load(kNoAttributes)) + kMessage +
                           "File was not 'audio/x-mpeg'. " + notes + "\n1/3\n" + kMessage + kSave +
                           "position++ 1\n" + load(kNoAttributes) + "2/3\n" + kMessage + kSave +
                           "position++ 2\n" + load(kNoAttributes) + "3/3\n" + kClosing);
    ASSERT_EQ(s.shows.size(), 2u) << s.err;
    EXPECT_EQ(json_string(s.shows[0], "pos"), "1/3");
    EXPECT_EQ(json_string(s.shows[0], "name"), "a.mp3");
    EXPECT_EQ(beeps(s.shows[0]), 1);
    // The third entry is a.mp3 again.
    EXPECT_EQ(json_string(s.shows[1], "pos"), "3/3");
    EXPECT_EQ(json_string(s.shows[1], "name"), "a.mp3");
    // Still the one beep from the drop: going from 1/3 to 2/3 and on to 3/3 does not wrap.
    EXPECT_EQ(beeps(s.shows[1]), 1);
}

// Each modifier change flips ALL mode; Next shows the position while ALL
// mode stays on, so the change after it switches the mode off.
TEST(Navigation, ModifierChangesSwitchAllModeOnAndOff)
{
    test::TempDir dir;
    std::string a = copy_sample(dir, "01-morning-light.mp3", "a.mp3");
    std::string b = copy_sample(dir, "03-cafe-latin1.mp3", "b.mp3");

    Session s = replay(dir,
                       "modifier\nshow\nmodifier\nshow\nmodifier\nclick Next\nshow\n"
                       "modifier\nshow\n",
                       {a, b});

    ASSERT_EQ(s.status, 0) << s.err;
    // Switching ALL mode on adds only a kMessage, while switching it off also writes the position
    // again. That is why the first pair of changes ends in "1/2" and the last change repeats the
    // "2/2" that Next had already written.
    EXPECT_EQ(s.trace, opening("1/2", load(kNoAttributes)) + kMessage + kMessage + "1/2\n" +
                           kMessage + kMessage + kSave + "position++ 1\n" + load(kNoAttributes) +
                           "2/2\n" + kMessage + "2/2\n" + kClosing);
    ASSERT_EQ(s.shows.size(), 4u) << s.err;
    // The third entry is "2/2" and not "ALL", although the mode is on at that moment: Next has
    // replaced the text. The fourth is the same text after the mode went off.
    const char* const positions[] = {"ALL", "1/2", "2/2", "2/2"};
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(json_string(s.shows[i], "pos"), positions[i]) << i;
    EXPECT_EQ(beeps(s.shows[3]), 0);
}

TEST(Navigation, AboutBlocksTheWindowUntilOkiThenItGoesOn)
{
    test::TempDir dir;
    std::string a = copy_sample(dir, "01-morning-light.mp3", "a.mp3");
    std::string b = copy_sample(dir, "03-cafe-latin1.mp3", "b.mp3");

    Session s = replay(dir, "click About\nshow\nclick Oki\nclick Next\nshow\n", {a, b});

    ASSERT_EQ(s.status, 0) << s.err;
    // The second kMessage belongs to Next. The click on Oki answers the alert and leaves nothing
    // in this trace.
    EXPECT_EQ(s.trace, opening("1/2", load(kNoAttributes)) + kMessage + kMessage + kSave +
                           "position++ 1\n" + load(kNoAttributes) + "2/2\n" + kClosing);
    ASSERT_EQ(s.shows.size(), 2u) << s.err;
    // This show is taken while the alert is still open, so the window's state can be read even
    // then.
    EXPECT_EQ(json_string(s.shows[0], "pos"), "1/2");
    EXPECT_EQ(json_string(s.shows[1], "pos"), "2/2");
    EXPECT_EQ(json_string(s.shows[1], "name"), "b.mp3");
    EXPECT_EQ(beeps(s.shows[1]), 0);
}

// A script that ends, or closes the window, while the About alert is open
// does not wait for ever: the alert is dismissed, the window closes and
// tracker-run says why it exits 1.
TEST(Navigation, AScriptThatEndsWithTheAlertOpenDismissesItAndFails)
{
    // In the first case the script simply runs out, so the message has no line to name. In the
    // second, close is the script's second line, and the message says so.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"click About\n", "the script ended while an alert was still open"},
        {"click About\nclose\n", "script line 2 (close): an alert was still open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        test::TempDir dir;
        std::string song = copy_sample(dir, "01-morning-light.mp3", "a.mp3");

        Session s = replay(dir, c.script, {song});

        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.err.find(c.message), std::string::npos) << s.err;
        // The two lines must be adjacent: the message from the About click is followed directly by
        // the destructor, with no save in between.
        EXPECT_NE(s.trace.find("window::MessageReceived()\nwindow destructor\n"), std::string::npos)
            << s.trace;
    }
}

// No file passed the intake: every command touches no file until a drop
// brings one, which is then loaded, so that a save writes its own texts
// (here none: nothing of it was edited).
TEST(Navigation, AnEmptyWindowTouchesNoFileUntilADropLoadsTheFirstOne)
{
    test::TempDir dir;
    std::string notes = dir.file("notes.txt");
    test::write_file(notes, "not music\n");
    test::set_attr(notes, "BEOS:TYPE", 'MIMS', std::string("text/plain", 11));
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    // All five attributes are set, so the load after the drop reports none missing, and their
    // texts differ from those in the tag, so a mix-up of the two panels would show.
    set_song(song, "Title", "Attr Title");
    set_song(song, "Artist", "Attr Artist");
    set_song(song, "Album", "Attr Album");
    set_song(song, "Year", "1961");
    set_song(song, "Comment", "Attr Comment");
    std::string songAttributes = attributes_of(song);
    std::string notesAttributes = attributes_of(notes);

    Session s = replay(dir,
                       "show\n"
                       "type Tags Artist Typed\n"
                       "click Save\nclick Reload\nclick Next\nshow\nclick Prev\nshow\n"
                       "click Play\nmodifier\nclick >Artist\nclick <all\nmodifier\nshow\n"
                       "drop " +
                           song + "\nshow\nclick Save\n",
                       {notes});

    ASSERT_EQ(s.status, 0) << s.err;
    // With no file, Save, Next and Prev still write kSave, and Next and Prev then report a NULL
    // file_ref in place of a load. The four kMessage entries in a row are the modifier, the two
    // copy clicks and the modifier again, which writes "0/0".
    EXPECT_EQ(s.trace, opening("0/0", load(), "File was not 'audio/x-mpeg'. " + notes + "\n") +
                           kMessage + kSave + kMessage + load() + kMessage + kSave +
                           "first file_ref == NULL\n" + kMessage + kSave +
                           "last file_ref == NULL\n" + kMessage + "failure: not played: no file\n" +
                           kMessage + kMessage + kMessage + kMessage + "0/0\n" + kMessage + load() +
                           "1/1\n" + kMessage + kSave + kClosing);
    ASSERT_EQ(s.shows.size(), 5u) << s.err;
    EXPECT_EQ(json_string(s.shows[0], "pos"), "0/0");
    // This beep was there before any click, from opening with a file that was refused. Next, Prev
    // and Play add one each, which gives 2, 3 and 4 below.
    EXPECT_EQ(beeps(s.shows[0]), 1);
    EXPECT_EQ(beeps(s.shows[1]), 2); // Next
    EXPECT_EQ(beeps(s.shows[2]), 3); // Prev
    EXPECT_EQ(json_string(s.shows[2], "pos"), "0/0");
    // Play with no file beeps; the ALL-mode copies change nothing.
    EXPECT_EQ(beeps(s.shows[3]), 4);
    EXPECT_EQ(json_string(s.shows[3], "pos"), "0/0");
    // The typed Artist outlasts Reload, Next and Prev, because no file was loaded to replace it.
    EXPECT_EQ(json_object(s.shows[3], "Tags"), panel({.artist = "Typed"}));
    EXPECT_EQ(json_object(s.shows[3], "Attributes"), kEmptyPanel);

    EXPECT_EQ(json_string(s.shows[4], "pos"), "1/1");
    EXPECT_EQ(json_string(s.shows[4], "name"), "song.mp3");
    // Loading the dropped song replaces the typed "Typed" with the song's own tag, so the Save
    // after it cannot carry that text into the file.
    EXPECT_EQ(json_object(s.shows[4], "Tags"), panel(kMorningLight));
    EXPECT_EQ(json_object(s.shows[4], "Attributes"), panel({.title = "Attr Title",
                                                            .artist = "Attr Artist",
                                                            .album = "Attr Album",
                                                            .year = "1961",
                                                            .comment = "Attr Comment"}));
    // The last Save has nothing edited to write.
    EXPECT_EQ(test::read_file(song), test::read_file(sample_path("01-morning-light.mp3")));
    EXPECT_EQ(attributes_of(song), songAttributes);
    EXPECT_EQ(test::read_file(notes), "not music\n");
    EXPECT_EQ(attributes_of(notes), notesAttributes);
}
