// A save writes only what the user changed, into the file as it is at the
// save: other programs grow, replace and cut files while the editor has
// them loaded.
#include "EditorSupport.h"

#include <Beep.h>
#include <File.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string tail128(const std::string& bytes)
{
    return bytes.size() >= 128 ? bytes.substr(bytes.size() - 128) : "";
}

ino_t inode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool has_attribute(const std::string& path, const char* name)
{
    bool exists = false;
    test::get_xattr(path, name, &exists);
    return exists;
}

const test::Song kSong = {.title = "Old Title",
                          .artist = "Old Artist",
                          .album = "Old Album",
                          .year = "1999",
                          .comment = "Old Comment"};

// The system python has mutagen; another on PATH may not.
bool have_mutagen()
{
    return test::run({"/usr/bin/python3", "-c", "import mutagen.id3"}).status == 0;
}

} // namespace

// mutagen adds an ID3v2 frame at the front, in place, as players do: the
// save finds the tag at the file's new end and leaves every audio byte.
TEST(SaveWhereTheFileIs, AFileGrownInPlaceKeepsItsAudioAndGetsTheEdit)
{
    if (!have_mutagen())
        GTEST_SKIP() << "python3-mutagen is not installed";
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3", kSong);
    test::Editor editor(test::refs_message({song}));
    ino_t inode = inode_of(song);
    test::CommandResult grow = test::run(
        {"/usr/bin/python3", "-c",
         "import sys, mutagen.id3 as i\n"
         "t = i.ID3(sys.argv[1]); t.add(i.POPM(email='player', rating=200)); t.save(sys.argv[1])\n",
         song});
    ASSERT_EQ(grow.status, 0) << grow.err;
    std::string grown = test::read_file(song);
    ASSERT_EQ(inode_of(song), inode);
    ASSERT_GT(grown.size(), 128u);

    editor.control(Tags, Title)->SetText("New Title");
    int32 beeps = beep_count();
    EXPECT_EQ(test::trace_of([&] { editor.Send(MSG_SAVE); }),
              "window::MessageReceived()\nsave()\n");

    EXPECT_EQ(beep_count() - beeps, 0);
    std::string after = test::read_file(song);
    ASSERT_EQ(after.size(), grown.size());
    EXPECT_EQ(after.substr(0, after.size() - 128), grown.substr(0, grown.size() - 128));
    // Only the Title's field changed; the others keep lame's NUL padding.
    std::string expected = tail128(grown);
    expected.replace(3, 30, test::id3_field("New Title", 30));
    EXPECT_EQ(test::escaped(tail128(after)), test::escaped(expected));
}

// id3v2 writes a new file and renames it over the old one: the edit lands
// in the file now at the path, on top of what that file holds.
TEST(SaveWhereTheFileIs, AFileReplacedByRenameGetsTheChangedFieldsOnly)
{
    if (!test::have_program("id3v2"))
        GTEST_SKIP() << "id3v2 is not installed";
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3", kSong);
    test::set_attr(song, "Year", B_STRING_TYPE, std::string("1999", 5));
    test::Editor editor(test::refs_message({song}));
    ino_t inode = inode_of(song);
    test::CommandResult r = test::run({"id3v2", "-1", "-a", "New Band", song});
    ASSERT_EQ(r.status, 0) << r.err;
    if (inode_of(song) == inode) {
        // Not every id3v2 renames; put a new file in place ourselves.
        std::string copy = dir.file("copy.mp3");
        test::write_file(copy, test::read_file(song));
        ASSERT_EQ(rename(copy.c_str(), song.c_str()), 0);
    }
    ASSERT_NE(inode_of(song), inode);
    test::set_attr(song, "Year", B_STRING_TYPE, std::string("2024", 5));
    std::string replaced = test::read_file(song);

    editor.control(Tags, Comment)->SetText("Typed");
    editor.control(Attributes, Title)->SetText("Typed Title");
    int32 beeps = beep_count();
    EXPECT_EQ(test::trace_of([&] { editor.Send(MSG_SAVE); }),
              "window::MessageReceived()\nsave()\n");

    EXPECT_EQ(beep_count() - beeps, 0);
    std::string after = test::read_file(song);
    ASSERT_EQ(after.size(), replaced.size());
    std::string expected = tail128(replaced);
    expected.replace(97, 30, test::id3_field("Typed", 30));
    EXPECT_EQ(test::escaped(tail128(after)), test::escaped(expected));
    EXPECT_EQ(expected.substr(33, 8), "New Band");
    EXPECT_EQ(test::get_xattr(song, "Title"), "CSTRTyped Title" + std::string(1, '\0'));
    // The new file's own value of a field nobody edited here stays.
    EXPECT_EQ(test::get_xattr(song, "Year"), "CSTR2024" + std::string(1, '\0'));
}

// Cut shorter than when it was loaded and without a tag at its end: a block
// appended now could land inside what another program is writing, or after
// a hole. The save says so and writes nothing.
TEST(SaveWhereTheFileIs, AFileCutShortGetsNoTagAndTheSaveSaysWhy)
{
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3", kSong);
    test::Editor editor(test::refs_message({song}));
    ASSERT_EQ(truncate(song.c_str(), 50), 0);
    std::string cut = test::read_file(song);

    editor.control(Tags, Title)->SetText("New Title");
    editor.control(Attributes, Title)->SetText("New Title");
    int32 beeps = beep_count();
    EXPECT_EQ(test::trace_of([&] { editor.Send(MSG_SAVE); }),
              "window::MessageReceived()\nsave()\nfailure: tag not written: " + song +
                  ": the file is shorter than when it was loaded\n");
    EXPECT_EQ(beep_count() - beeps, 1);
    EXPECT_EQ(test::read_file(song), cut);
    // The attributes are beside the data and are still written.
    EXPECT_EQ(test::get_xattr(song, "Title"), "CSTRNew Title" + std::string(1, '\0'));
}

// Moving past files without editing them changes nothing in them: not the
// NUL padding of a tag, not a file without one, not another program's
// attribute of another type, and no attribute is made.
TEST(SaveWhereTheFileIs, NextPastUneditedFilesLeavesThemByteForByte)
{
    test::TempDir dir;
    std::string tagged = test::lame_mp3(dir, "tagged.mp3", kSong);
    std::string bare = dir.file("bare.mp3");
    test::write_file(bare, std::string(3000, '\xff'));
    test::set_mpeg_type(bare);
    test::set_attr(tagged, "Year", 'LONG', std::string("\0\0\0\5", 4));
    std::string taggedBytes = test::read_file(tagged);

    test::Editor editor(test::refs_message({tagged, bare}));
    int32 beeps = beep_count();
    editor.Send(MSG_NEXT);
    editor.Send(MSG_NEXT);
    editor.Send(MSG_PREV);
    EXPECT_EQ(beep_count() - beeps, 2); // the two wrap-arounds

    EXPECT_EQ(test::read_file(tagged), taggedBytes);
    EXPECT_EQ(test::read_file(bare), std::string(3000, '\xff'));
    EXPECT_EQ(test::escaped(test::get_xattr(tagged, "Year")),
              test::escaped(std::string("LONG\0\0\0\5", 8)));
    for (const char* name : {"Title", "Artist", "Album", "Comment"}) {
        EXPECT_FALSE(has_attribute(tagged, name)) << name;
        EXPECT_FALSE(has_attribute(bare, name)) << name;
    }
    EXPECT_FALSE(has_attribute(bare, "Year"));
}

// Two windows on the same file, each changing another field of the tag and
// of the attributes: neither loses the other's change.
TEST(SaveWhereTheFileIs, TwoEditorsOfOneFileKeepEachOthersFields)
{
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3", kSong);
    test::Editor first(test::refs_message({song}));
    test::Editor second(test::refs_message({song}));

    first.control(Tags, Album)->SetText("First Album");
    first.control(Attributes, Album)->SetText("First Album");
    second.control(Tags, Year)->SetText("2002");
    second.control(Attributes, Year)->SetText("2002");
    first.Send(MSG_SAVE);
    second.Send(MSG_SAVE);

    first.Send(MSG_LOAD);
    EXPECT_EQ(first.text(Tags, Title), "Old Title");
    EXPECT_EQ(first.text(Tags, Album), "First Album");
    EXPECT_EQ(first.text(Tags, Year), "2002");
    EXPECT_EQ(first.text(Attributes, Album), "First Album");
    EXPECT_EQ(first.text(Attributes, Year), "2002");
}

// A field changed back to what the file held before is written back: the
// text a save compares with is what the file holds after the last save.
TEST(SaveWhereTheFileIs, AnEditUndoneAfterASaveIsSavedToo)
{
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3", kSong);
    test::Editor editor(test::refs_message({song}));
    editor.control(Tags, Title)->SetText("Changed");
    editor.control(Attributes, Title)->SetText("Changed");
    editor.Send(MSG_SAVE);
    editor.control(Tags, Title)->SetText("Old Title");
    editor.control(Attributes, Title)->SetText("");
    editor.Send(MSG_SAVE);

    EXPECT_EQ(tail128(test::read_file(song)).substr(3, 30), test::id3_field("Old Title", 30));
    EXPECT_EQ(test::get_xattr(song, "Title"), "CSTR" + std::string(1, '\0'));
}

// A type the intake takes but the tag record refuses: the tag is not read,
// so an ALL copy from it erases nothing, and an edit of it is reported at
// the save instead of being dropped.
TEST(SaveWhereTheFileIs, AnUnreadTagIsNeitherCopiedNorSilentlyDropped)
{
    test::TempDir dir;
    std::string odd = test::lame_mp3(dir, "odd.mp3", kSong);
    test::set_attr(odd, "BEOS:TYPE", 'MIMS', "audio/x-mpegX");
    test::set_attr(odd, "Artist", B_STRING_TYPE, std::string("Attr Artist", 12));
    std::string bytes = test::read_file(odd);
    test::Editor editor(test::refs_message({odd}));

    editor.Send(B_MODIFIERS_CHANGED);
    int32 beeps = beep_count();
    std::string trace = test::trace_of([&] { editor.Send(MSG_ARTIST_RIGHT); });
    EXPECT_NE(trace.find("failure: nothing copied: the tag of " + odd + " was not read\n"),
              std::string::npos)
        << trace;
    EXPECT_EQ(test::get_xattr(odd, "Artist"), "CSTRAttr Artist" + std::string(1, '\0'));
    editor.Send(B_MODIFIERS_CHANGED);

    editor.control(Tags, Title)->SetText("Typed");
    trace = test::trace_of([&] { editor.Send(MSG_SAVE); });
    EXPECT_EQ(trace, "window::MessageReceived()\nsave()\nfailure: tag not written: " + odd +
                         ": File was not 'audio/x-mpeg'.\n");
    // The load's beep for the record, the copy's, the save's.
    EXPECT_EQ(beep_count() - beeps, 3);
    EXPECT_EQ(test::read_file(odd), bytes);
}

// Another editor of ours that holds the file's lock for seconds is not
// waited for without end: the tag is reported busy, the attributes are
// still written.
TEST(SaveWhereTheFileIs, ATagLockedForSecondsIsReportedBusy)
{
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3", kSong);
    std::string bytes = test::read_file(song);
    test::Editor editor(test::refs_message({song}));
    BFile other(song.c_str(), B_READ_WRITE);
    ASSERT_EQ(other.Lock(), B_OK);

    editor.control(Tags, Title)->SetText("Waited");
    editor.control(Attributes, Title)->SetText("Waited");
    int32 beeps = beep_count();
    EXPECT_EQ(test::trace_of([&] { editor.Send(MSG_SAVE); }),
              "window::MessageReceived()\nsave()\nfailure: tag not written: " + song +
                  ": B_BUSY (another program holds the file)\n");
    EXPECT_EQ(beep_count() - beeps, 1);
    EXPECT_EQ(test::read_file(song), bytes);
    EXPECT_EQ(test::get_xattr(song, "Title"), "CSTRWaited" + std::string(1, '\0'));

    // Let go, the next save writes the tag.
    other.Unlock();
    editor.Send(MSG_SAVE);
    EXPECT_EQ(tail128(test::read_file(song)).substr(3, 30), test::id3_field("Waited", 30));
}

// Another tagger changed a field in place that the user did not touch: the
// save keeps it, and the Tags panel then shows it as the file holds it, not
// as it was at the load.
TEST(SaveWhereTheFileIs, AfterASaveTheTagsShowWhatTheFileHolds)
{
    test::TempDir dir;
    std::string song = test::lame_mp3(dir, "song.mp3", kSong);
    test::Editor editor(test::refs_message({song}));
    std::string bytes = test::read_file(song);
    bytes.replace(bytes.size() - 128 + 33, 30, test::id3_field("Their Artist", 30));
    test::write_file(song, bytes);

    editor.control(Tags, Title)->SetText("New Title");
    editor.Send(MSG_SAVE);

    EXPECT_EQ(editor.text(Tags, Title), "New Title");
    EXPECT_EQ(editor.text(Tags, Artist), "Their Artist");
    EXPECT_EQ(editor.text(Tags, Album), "Old Album");
    std::string tag = tail128(test::read_file(song));
    EXPECT_EQ(tag.substr(3, 30), test::id3_field("New Title", 30));
    EXPECT_EQ(tag.substr(33, 30), test::id3_field("Their Artist", 30));
}
