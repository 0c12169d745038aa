// Loading the current file into the panels and saving the panels into it.
#include "EditorSupport.h"

#include <Beep.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <sys/resource.h>

namespace {

// Drops the first four bytes of the raw attribute, so the result compares directly with the value
// and its NUL. Anything shorter is returned as it is, and `exists` tells a missing attribute from
// an empty one.
std::string attribute(const std::string& path, const std::string& name, bool* exists = nullptr)
{
    std::string raw = test::get_xattr(path, name, exists);
    return raw.size() >= 4 ? raw.substr(4) : raw;
}

void set_song_attributes(const std::string& path, const char* value)
{
    // Each value names its field and ends in a NUL, so "first" gives "first Year" for Year and a
    // text found in the wrong control can be traced to its field.
    for (const char* name : {"Title", "Artist", "Album", "Year", "Comment"})
        test::set_attr(path, name, B_STRING_TYPE, std::string(value) + " " + name + '\0');
}

// Files of this process may not grow past `bytes` while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &fOld);
        // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit
        // fails with an error instead, which the code under test can report. It is ignored before
        // the limit drops, so there is no moment when the default applies.
        fOldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = fOld;
        // Only the soft limit is lowered. An ordinary process could not raise the hard limit
        // again, and the destructor would fail to restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back up before the handler returns, the reverse of the constructor's
        // order, for the same reason.
        setrlimit(RLIMIT_FSIZE, &fOld);
        signal(SIGXFSZ, fOldHandler);
    }

private:
    rlimit fOld;
    sighandler_t fOldHandler;
};

TEST(Files, SaveStoresEachFieldAtItsPlace)
{
    test::TempDir dir;
    std::string song = test::lame_mp3(
        dir, "song.mp3", {.title = "t", .artist = "a", .album = "l", .year = "y", .comment = "c"});
    test::Editor editor(test::refs_message({song}));
    // The title is longer than its 30 bytes in the tag and the year "19845" longer than its 4, so
    // both must be cut there.
    editor.control(Tags, Title)->SetText("A title that is longer than thirty bytes");
    editor.control(Tags, Artist)->SetText("Artist");
    editor.control(Tags, Album)->SetText("Album");
    editor.control(Tags, Year)->SetText("19845");
    editor.control(Tags, Comment)->SetText("Comment");
    for (Field field : test::kScreenRows)
        editor.control(Attributes, field)->SetText(("attr " + std::to_string(field)).c_str());
    // This replaces the loop's text for Year, so both sides hold the same five digits and only the
    // tag's copy may lose one.
    editor.control(Attributes, Year)->SetText("19845");

    EXPECT_EQ(test::trace_of([&] { editor.Send(MSG_SAVE); }),
              "window::MessageReceived()\nsave()\n");

    std::string bytes = test::read_file(song);
    // An ID3v1 tag is the last 128 bytes of the file: "TAG", then title, artist and album of 30
    // bytes each from offsets 3, 33 and 63, the year of 4 bytes at 93 and the comment at 97.
    std::string block = bytes.substr(bytes.size() - 128);
    EXPECT_EQ(block.substr(3, 30), "A title that is longer than th");
    // A short text is closed by a NUL and filled up with spaces: 6 characters, 1 NUL and 23 spaces
    // make 30.
    EXPECT_EQ(block.substr(33, 30), std::string("Artist") + '\0' + std::string(23, ' '));
    EXPECT_EQ(block.substr(63, 30), std::string("Album") + '\0' + std::string(24, ' '));
    EXPECT_EQ(block.substr(93, 4), "1984");
    EXPECT_EQ(block.substr(97, 30), std::string("Comment") + '\0' + std::string(22, ' '));
    EXPECT_EQ(attribute(song, "Year"), std::string("19845") + '\0');
    EXPECT_EQ(attribute(song, "Title"), std::string("attr 0") + '\0');
    EXPECT_EQ(attribute(song, "Comment"), std::string("attr 4") + '\0');

    // Loading again replaces the typed texts with the stored ones, so the cut title and year
    // appear under Tags while the attribute keeps all five digits.
    editor.Send(MSG_LOAD);
    EXPECT_EQ(editor.text(Tags, Title), "A title that is longer than th");
    EXPECT_EQ(editor.text(Tags, Year), "1984");
    EXPECT_EQ(editor.text(Attributes, Year), "19845");
}

// A file whose tag cannot be used and that lacks a Song attribute shows
// nothing of the file before it, and saving it gives it nothing of that file.
TEST(Files, NoTextOfThePreviousFileIsShownOrSaved)
{
    test::TempDir dir;
    std::string first = test::lame_mp3(
        dir, "first.mp3",
        {.title = "One", .artist = "Band", .album = "LP", .year = "1999", .comment = "c"});
    set_song_attributes(first, "first");
    std::string second = test::lame_mp3(dir, "second.mp3", {});
    // Passes the intake (its last byte is taken for the NUL) but not the tag record.
    test::set_attr(second, "BEOS:TYPE", 'MIMS', "audio/x-mpegX");
    test::set_attr(second, "Title", B_STRING_TYPE, std::string("second Title", 13));
    // The bytes are kept from before the window opens, to be compared after the save.
    std::string secondBytes = test::read_file(second);

    test::Editor editor(test::refs_message({first, second}));
    // The first file's texts must really be in the panel, or the empty controls checked later
    // would prove nothing.
    ASSERT_EQ(editor.text(Attributes, Year), "first Year");
    int32 beeps = beep_count();
    std::string trace = test::trace_of([&] { editor.Send(MSG_NEXT); });

    EXPECT_EQ(beep_count() - beeps, 1);
    EXPECT_NE(trace.find("no Year attribute\n"), std::string::npos);
    for (Field field : test::kScreenRows) {
        EXPECT_EQ(editor.text(Tags, field), "") << field;
        // Title is the one attribute the second file has, so it is checked separately below.
        if (field != Title) {
            EXPECT_EQ(editor.text(Attributes, field), "") << field;
        }
    }
    EXPECT_EQ(editor.text(Attributes, Title), "second Title");

    editor.Send(MSG_SAVE);
    EXPECT_EQ(test::read_file(second), secondBytes);
    // This starts as true, so the check below passes only if the lookup itself reports the
    // attribute as missing.
    bool year = true;
    attribute(second, "Year", &year);
    EXPECT_FALSE(year);
    EXPECT_EQ(attribute(second, "Title"), std::string("second Title", 13));
}

TEST(Files, FileGoneAfterIntakeIsNeitherShownNorMadeAgain)
{
    test::TempDir dir;
    std::string first = test::lame_mp3(
        dir, "first.mp3",
        {.title = "One", .artist = "Band", .album = "LP", .year = "1999", .comment = "c"});
    set_song_attributes(first, "first");
    std::string gone = test::lame_mp3(
        dir, "gone.mp3",
        {.title = "Two", .artist = "Other", .album = "EP", .year = "2001", .comment = "d"});
    test::Editor editor(test::refs_message({first, gone}));
    // The file is removed after the window has taken it in, so its path is still in the list and
    // the step goes to it.
    remove(gone.c_str());

    int32 beeps = beep_count();
    std::string trace = test::trace_of([&] { editor.Send(MSG_NEXT); });
    EXPECT_EQ(beep_count() - beeps, 2); // no tag record, no node, each told
    EXPECT_NE(trace.find("read_tags()\nfailure: tag not read: " + gone +
                         ": B_ENTRY_NOT_FOUND (no such file)\nfailure: attributes not read: " +
                         gone + ": B_ENTRY_NOT_FOUND (no such file)\nleaving read_file()\n"),
              std::string::npos)
        << trace;
    EXPECT_STREQ(editor.name_view()->Text(), "gone.mp3");
    for (Field field : test::kScreenRows) {
        EXPECT_EQ(editor.text(Tags, field), "") << field;
        EXPECT_EQ(editor.text(Attributes, field), "") << field;
    }

    // Nothing edited: nothing to write, nothing to report.
    beeps = beep_count();
    EXPECT_EQ(test::trace_of([&] { editor.Send(MSG_SAVE); }),
              "window::MessageReceived()\nsave()\n");
    EXPECT_EQ(beep_count() - beeps, 0);

    // Edits cannot be written: each side says so, naming the file.
    editor.control(Tags, Title)->SetText("typed");
    editor.control(Attributes, Title)->SetText("typed");
    beeps = beep_count();
    EXPECT_EQ(test::trace_of([&] { editor.Send(MSG_SAVE); }),
              "window::MessageReceived()\nsave()\nfailure: tag not written: " + gone +
                  ": B_ENTRY_NOT_FOUND (no such file)\nfailure: attributes not written: " + gone +
                  ": B_ENTRY_NOT_FOUND (no such file)\n");
    EXPECT_EQ(beep_count() - beeps, 2);
    // The failed save must not leave a new file at the old path.
    EXPECT_FALSE(std::filesystem::exists(gone));
}

TEST(Files, TagThatCannotBeWrittenIsReportedAndTheAttributesStillAre)
{
    test::TempDir dir;
    std::string song = dir.file("untagged.mp3");
    // None of these 1000 bytes spells "TAG", so the file has no tag to overwrite and a save must
    // add 128 bytes, which would make 1128.
    test::write_file(song, std::string(1000, '\xff'));
    test::set_mpeg_type(song);
    test::Editor editor(test::refs_message({song}));
    editor.control(Tags, Artist)->SetText("tag artist");
    editor.control(Attributes, Artist)->SetText("attribute artist");

    int32 beeps = beep_count();
    std::string trace;
    {
        // Appending the tag would take the file past what it may grow to.
        FileSizeLimit limit(1000);
        trace = test::trace_of([&] { editor.Send(MSG_SAVE); });
    }

    // Only the start of the report is compared, so the reason given after it is left open.
    EXPECT_EQ(trace.rfind("window::MessageReceived()\nsave()\nfailure: tag not written: ", 0), 0u)
        << trace;
    EXPECT_EQ(beep_count() - beeps, 1);
    // The song must be unchanged, with no part of a tag left at its end.
    EXPECT_EQ(test::read_file(song), std::string(1000, '\xff'));
    // Extended attributes do not count towards a file's size, so the limit does not stop this side
    // of the save.
    EXPECT_EQ(attribute(song, "Artist"), std::string("attribute artist") + '\0');
}

} // namespace
