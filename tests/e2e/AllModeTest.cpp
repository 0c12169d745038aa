// Copy buttons in ALL mode: one press loads, copies and saves every file.
#include "EditorRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace e2e;

namespace {

const char* const kLeaves[] = {"a.mp3", "b.mp3", "c.mp3"};
const test::Song kSongs[] = {
    {.title = "Alpha Title",
     .artist = "Alpha Artist",
     .album = "Alpha Album",
     .year = "2001",
     .comment = "Alpha Comment"},
    {.title = "Bravo Title",
     .artist = "Bravo Artist",
     .album = "Bravo Album",
     .year = "2002",
     .comment = "Bravo Comment"},
    {.title = "Charlie Title",
     .artist = "Charlie Artist",
     .album = "Charlie Album",
     .year = "2003",
     .comment = "Charlie Comment"},
};

std::vector<std::string> make_songs(const test::TempDir& dir)
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(kSongs); i++)
        paths.push_back(lame_mp3(dir, kLeaves[i], kSongs[i]));
    return paths;
}

// A batch over the three files, whose loads print `lines`: each batch
// gives every file only its own field, so the next still misses the rest.
std::string batch(const std::string& code, const std::string& lines)
{
    std::string trace;
    for (int i = 0; i < 3; i++)
        trace += code + ":loop: " + std::to_string(i) + "\n" + load(lines) + kSave;
    return trace;
}

} // namespace

// A value typed once in the left Form reaches every file's Album attribute.
TEST(AllMode, AlbumFromTheLeftFormGoesIntoEveryFilesAttribute)
{
    test::TempDir dir;
    std::vector<std::string> files = make_songs(dir);
    std::vector<std::string> before;
    for (const std::string& file : files)
        before.push_back(test::read_file(file));

    Session s = replay(dir,
                       "tab left 1\ntype LeftForm Album Tidewater\nmodifier\nclick >Album\nshow\n"
                       "modifier\nshow\n",
                       files);

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace, opening("1/3", load(kNoAttributes)) + kMessage + kMessage +
                           "lrig:loop: 0\n" + load(kNoAttributes) + kSave + "lrig:loop: 1\n" +
                           load(kNoAttributes) + kSave + "lrig:loop: 2\n" + load(kNoAttributes) +
                           kSave + kMessage + "3/3\n" + kClosing);
    ASSERT_EQ(s.shows.size(), 2u) << s.err;
    EXPECT_EQ(json_string(s.shows[0], "pos"), "ALL");
    EXPECT_EQ(json_string(s.shows[0], "name"), "c.mp3");
    EXPECT_NE(s.shows[0].find("\"tabs\": [1, 0]"), std::string::npos) << s.shows[0];
    EXPECT_EQ(json_object(s.shows[0], "LeftForm"), panel({.album = "Tidewater"}));
    EXPECT_EQ(json_object(s.shows[0], "Attributes"), panel({.album = "Tidewater"}));
    EXPECT_EQ(json_object(s.shows[0], "Tags"), panel(kSongs[2]));
    EXPECT_EQ(beeps(s.shows[0]), 0);
    EXPECT_EQ(json_string(s.shows[1], "pos"), "3/3");
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(test::get_xattr(files[i], "Album"), stored("Tidewater"));
        // Only the copied field is written: no other attribute is made, and
        // the tag keeps the bytes lame gave it.
        bool title = true;
        test::get_xattr(files[i], "Title", &title);
        EXPECT_FALSE(title);
        EXPECT_EQ(test::read_file(files[i]), before[i]);
    }
}

// A file the selection holds twice, and again by a second name, is loaded
// each time as the save before left it: the later loads find the Album the
// first wrote, and have nothing left to write.
TEST(AllMode, AFileSelectedTwiceIsLoadedAsTheSaveBeforeLeftIt)
{
    test::TempDir dir;
    std::vector<std::string> files = make_songs(dir);
    std::string again = dir.file("a-again.mp3");
    ASSERT_EQ(link(files[0].c_str(), again.c_str()), 0);

    Session s = replay(dir, "tab left 1\ntype LeftForm Album Tidewater\nmodifier\nclick >Album\n",
                       {files[0], files[1], files[0], again});

    ASSERT_EQ(s.status, 0) << s.err;
    std::string saved = missing({"Title", "Artist", "Year", "Comment"});
    EXPECT_EQ(s.trace, opening("1/4", load(kNoAttributes)) + kMessage + kMessage +
                           "lrig:loop: 0\n" + load(kNoAttributes) + kSave + "lrig:loop: 1\n" +
                           load(kNoAttributes) + kSave + "lrig:loop: 2\n" + load(saved) + kSave +
                           "lrig:loop: 3\n" + load(saved) + kSave + kClosing);
    EXPECT_EQ(test::get_xattr(files[0], "Album"), stored("Tidewater"));
    EXPECT_EQ(test::get_xattr(files[1], "Album"), stored("Tidewater"));
}

// ">" below the rows in ALL mode: five batches, Artist first, Comment last,
// after which every file's attributes hold its own tag's texts.
TEST(AllMode, CopyAllRightRunsFiveBatchesInFieldOrder)
{
    test::TempDir dir;
    std::vector<std::string> files = make_songs(dir);

    Session s = replay(dir, "modifier\nclick >all\nshow\n", files);

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace, opening("1/3", load(kNoAttributes)) + kMessage + kMessage +
                           "arig:loop: 0\n" + load(kNoAttributes) + kSave + "arig:loop: 1\n" +
                           load(kNoAttributes) + kSave + "arig:loop: 2\n" + load(kNoAttributes) +
                           kSave + batch("trig", missing({"Title", "Album", "Year", "Comment"})) +
                           batch("lrig", missing({"Album", "Year", "Comment"})) +
                           batch("yrig", missing({"Year", "Comment"})) +
                           batch("crig", missing({"Comment"})) + kClosing);
    ASSERT_EQ(s.shows.size(), 1u) << s.err;
    EXPECT_EQ(json_string(s.shows[0], "pos"), "ALL");
    EXPECT_EQ(json_string(s.shows[0], "name"), "c.mp3");
    EXPECT_EQ(json_object(s.shows[0], "Attributes"), panel(kSongs[2]));
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i]);
        const test::Song& song = kSongs[i];
        EXPECT_EQ(test::get_xattr(files[i], "Title"), stored(song.title));
        EXPECT_EQ(test::get_xattr(files[i], "Artist"), stored(song.artist));
        EXPECT_EQ(test::get_xattr(files[i], "Album"), stored(song.album));
        EXPECT_EQ(test::get_xattr(files[i], "Year"), stored(song.year));
        EXPECT_EQ(test::get_xattr(files[i], "Comment"), stored(song.comment));
    }
}
