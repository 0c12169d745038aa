// Our tags against other programs': files tagged by lame, tags read back by
// exiftool and mutagen.
#include "SongStorageTestSupport.h"

#include "Mp3Tag.h"

#include <Entry.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace storage_test;

namespace {

// An MP3 file of 0.2 s of silence encoded by lame, with `tagOptions`; empty
// when lame is not there.
std::string lame_file(const test::TempDir& dir, const std::string& leaf,
                      const std::vector<std::string>& tagOptions)
{
    if (!test::have_program("lame"))
        return "";
    std::string pcm = dir.file(leaf + ".pcm");
    // 44100 samples a second at 2 bytes each, divided by 5, are 17640 zero bytes: 0.2 s of 16-bit
    // mono.
    test::write_file(pcm, std::string(44100 * 2 / 5, '\0'));
    std::string path = dir.file(leaf);
    // Raw samples have no header, so the sample rate, width and channel mode have to be given
    // here. They must agree with the size worked out above, or the length of the silence changes.
    std::vector<std::string> argv = {"lame",       "--quiet", "-r", "-s", "44.1",
                                     "--bitwidth", "16",      "-m", "m"};
    argv.insert(argv.end(), tagOptions.begin(), tagOptions.end());
    argv.push_back(pcm);
    argv.push_back(path);
    test::CommandResult result = test::run(argv);
    // A lame that is there but fails throws, whereas a missing one gives the empty path. The
    // callers skip on an empty path, so a real failure must not look like one.
    if (result.status != 0)
        throw std::runtime_error("lame failed: " + result.err);
    // lame does not set the type attribute, and without it Mp3Tag refuses the file with
    // MIME_MISMATCH.
    test::set_mpeg_type(path);
    return path;
}

// Track 7 and genre Rock are there to be preserved: the tests store the five text fields and then
// expect both to survive. The last option keeps lame from adding an ID3v2 tag, which the readers
// could otherwise report in place of the block under test.
const std::vector<std::string> kLameTags = {"--tt", "T",    "--ta", "A",    "--tl",
                                            "L",    "--ty", "1999", "--tc", "C",
                                            "--tn", "7",    "--tg", "Rock", "--id3v1-only"};

// What a reader saw: title, artist, album, year, comment, track, genre, one
// a line; "-" for what it did not find.
struct Reader {
    const char* name;
    // Asked before read is called, so that a reader which is not installed leads to a skip or a
    // note and not to a failure.
    bool (*available)();
    std::string (*read)(const std::string& path);
};

// The readers share one helper that takes a name. These small wrappers give each one the plain
// function signature that Reader's pointers need.
bool have_exiftool()
{
    return test::have_tag_reader("exiftool");
}

std::string exiftool_read(const std::string& path)
{
    return test::read_tag_with("exiftool", path);
}

bool have_mutagen()
{
    return test::have_tag_reader("mutagen");
}

std::string mutagen_read(const std::string& path)
{
    return test::read_tag_with("mutagen", path);
}

bool have_taglib()
{
    return test::have_tag_reader("taglib");
}

std::string taglib_read(const std::string& path)
{
    return test::read_tag_with("taglib", path);
}

void PrintTo(const Reader& reader, std::ostream* os)
{
    *os << reader.name;
}

// A row added here joins the loop over the readers as well as the parameterized tests. Its name
// becomes part of the test names, so it must be unique and made of letters, digits and
// underscores.
const Reader kReaders[] = {
    {"exiftool", have_exiftool, exiftool_read},
    {"mutagen", have_mutagen, mutagen_read},
    {"taglib", have_taglib, taglib_read},
};

// The last value gets a newline too, so a reader's output has to end in one to compare equal.
std::string lines(const std::vector<std::string>& values)
{
    std::string s;
    for (const std::string& v : values)
        s += v + "\n";
    return s;
}

// Returned by pointer so that a test can drop the tag with reset() before it reads the file, or
// open the same file again in the same variable.
std::unique_ptr<Mp3Tag> open_tag(const std::string& path)
{
    entry_ref ref(path.c_str());
    return std::make_unique<Mp3Tag>(&ref);
}

// A save that changed nothing: every decoded text stored back as it is.
void save_unchanged(Mp3Tag& tag)
{
    // The copies keep the text that is passed in apart from the tag's own fields, which the same
    // calls receive as well.
    std::string title = tag.title, artist = tag.artist, album = tag.album, year = tag.year,
                comment = tag.comment;
    // The offsets follow the ID3v1 layout: 3 bytes of "TAG", then title at 3, artist at 33, album
    // at 63, year at 93 and comment at 97. The comment ends at 127, where the genre byte stands;
    // no call here is given that byte.
    tag.strncpy_space(title.data(), tag.raw + 3, tag.title, 30);
    tag.strncpy_space(artist.data(), tag.raw + 33, tag.artist, 30);
    tag.strncpy_space(album.data(), tag.raw + 63, tag.album, 30);
    tag.strncpy_space(year.data(), tag.raw + 93, tag.year, 4);
    tag.strncpy_space(comment.data(), tag.raw + 97, tag.comment, 30);
}

// Takes its strings by value because strncpy_space is handed a writable buffer. The file changes
// when the caller goes on to WriteToDisk.
void store(Mp3Tag& tag, std::string title, std::string artist, std::string album, std::string year,
           std::string comment)
{
    tag.strncpy_space(title.data(), tag.raw + 3, tag.title, 30);
    tag.strncpy_space(artist.data(), tag.raw + 33, tag.artist, 30);
    tag.strncpy_space(album.data(), tag.raw + 63, tag.album, 30);
    tag.strncpy_space(year.data(), tag.raw + 93, tag.year, 4);
    tag.strncpy_space(comment.data(), tag.raw + 97, tag.comment, 30);
}

} // namespace

TEST(TagInterop, LameTagReadsAndAnUnchangedSaveKeepsItsTrack)
{
    test::TempDir dir;
    std::string path = lame_file(dir, "lame.mp3", kLameTags);
    if (path.empty())
        GTEST_SKIP() << "lame is not installed (Debian package lame)";
    std::string original = test::read_file(path);
    // Guards the subtractions of 128 below, which would wrap around on a shorter file.
    ASSERT_GT(original.size(), 128u);
    ASSERT_EQ(original.substr(original.size() - 128, 3), "TAG") << "lame wrote no ID3v1 tag";

    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    EXPECT_STREQ(tag->title, "T");
    EXPECT_STREQ(tag->artist, "A");
    EXPECT_STREQ(tag->album, "L");
    EXPECT_STREQ(tag->year, "1999");
    EXPECT_STREQ(tag->comment, "C");

    save_unchanged(*tag);
    ASSERT_EQ(tag->WriteToDisk(), B_OK);
    tag.reset();

    std::string after = test::read_file(path);
    // An existing block has to be replaced in place. A second one appended would make the file 128
    // bytes longer.
    ASSERT_EQ(after.size(), original.size());
    size_t music = original.size() - 128;
    EXPECT_TRUE(after.compare(0, music, original, 0, music) == 0) << "the music changed";
    // The comment field is put together as ID3v1.1 has it: 28 bytes of text, a NUL at offset 125,
    // and the track, 7, at offset 126. The genre byte at 127 is taken from lame's own file, so the
    // test asks that it be kept and not that it have a certain value.
    std::string expected = "TAG" + test::id3_field("T", 30) + test::id3_field("A", 30) +
                           test::id3_field("L", 30) + "1999" + fixed(test::id3_field("C", 28), 29) +
                           "\x07" + original.substr(127 + music);
    EXPECT_EQ(test::escaped(after.substr(music)), test::escaped(expected));
    EXPECT_EQ(static_cast<unsigned char>(after.back()), 17u) << "genre Rock";

    // A missing reader is noted and passed over instead of skipping the test, because the byte
    // checks above hold without it.
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        if (!reader.available()) {
            std::cout << "[  NOTE    ] " << reader.name << " is not installed; not checked\n";
            continue;
        }
        EXPECT_EQ(reader.read(path), lines({"T", "A", "L", "1999", "C", "7", "Rock"}));
    }
}

class TagInteropReader : public testing::TestWithParam<Reader> {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running, so the bodies can call the
        // reader without asking again.
        if (!GetParam().available())
            GTEST_SKIP() << GetParam().name
                         << " is not installed (Debian packages libimage-exiftool-perl, "
                            "python3-mutagen)";
    }
};

TEST_P(TagInteropReader, ReadsOurTagOverLamesWithItsTrackAndGenre)
{
    test::TempDir dir;
    std::string path = lame_file(dir, "lame.mp3", kLameTags);
    if (path.empty())
        GTEST_SKIP() << "lame is not installed (Debian package lame)";

    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    // The title fills its 30 bytes exactly, and the comment fills the 28 that ID3v1.1 leaves
    // beside a track. One more character would take the place of the NUL that marks the track, and
    // 7 would no longer be read.
    store(*tag, "Thirty characters of the title", "Some Artist", "An Album", "2024",
          "Twenty-eight character note.");
    ASSERT_EQ(tag->WriteToDisk(), B_OK);
    tag.reset();

    EXPECT_EQ(GetParam().read(path),
              lines({"Thirty characters of the title", "Some Artist", "An Album", "2024",
                     "Twenty-eight character note.", "7", "Rock"}));
}

TEST_P(TagInteropReader, ReadsTheBlockWeAppendToATaglessFile)
{
    test::TempDir dir;
    std::string path = lame_file(dir, "plain.mp3", {});
    if (path.empty())
        GTEST_SKIP() << "lame is not installed (Debian package lame)";
    std::string original = test::read_file(path);
    // Makes sure that the file starts without a tag in this reader's eyes. Otherwise the values
    // read at the end could be lame's and not those of the appended block.
    ASSERT_EQ(GetParam().read(path), lines({"-", "-", "-", "-", "-", "-", "-"}))
        << "lame was to write no tag";

    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    // The comment's 29th character sits where ID3v1.1 expects a NUL before the track, so the last
    // byte of the field cannot be taken for a track number.
    store(*tag, "Title", "Artist with a long name here", "Album", "1987",
          "Twenty-nine bytes of comment.");
    ASSERT_EQ(tag->WriteToDisk(), B_OK);
    tag.reset();
    // The block has to be added behind the audio, so the file grows by exactly 128 bytes and none
    // of the music is overwritten.
    ASSERT_EQ(test::read_file(path).size(), original.size() + 128);

    // A fresh block has genre 255, no genre (exiftool says "None"), and no
    // track. (mutagen reads every Comment as 29 bytes and a track, so a
    // 30-byte one is not tried.)
    EXPECT_EQ(GetParam().read(path),
              lines({"Title", "Artist with a long name here", "Album", "1987",
                     "Twenty-nine bytes of comment.", "-",
                     std::string(GetParam().name) == "exiftool" ? "None" : "-"}));
}

TEST_P(TagInteropReader, ATwentyEightByteCommentShowsNoTrack)
{
    test::TempDir dir;
    // The file already has a block but was given no track, so a number read at the end would have
    // come from the saves below.
    std::string path = lame_file(dir, "plain.mp3", {"--tc", "C", "--id3v1-only"});
    if (path.empty())
        GTEST_SKIP() << "lame is not installed (Debian package lame)";

    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    store(*tag, "Title", "Artist", "Album", "1987", "Twenty-eight character note.");
    ASSERT_EQ(tag->WriteToDisk(), B_OK);
    tag.reset();
    // Loaded and saved unchanged, it gains none either.
    tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    // The second round stores the text as it was decoded from the file, which would show padding
    // that turns into a track on its way through reading and saving.
    save_unchanged(*tag);
    ASSERT_EQ(tag->WriteToDisk(), B_OK);
    tag.reset();

    std::string read = GetParam().read(path);
    std::vector<std::string> values;
    // Takes one value for each newline; text after the last newline would be dropped. The count of
    // seven below therefore also checks that the reader's output has its full form, before values
    // are picked by position.
    for (size_t at = 0, end; (end = read.find('\n', at)) != std::string::npos; at = end + 1)
        values.push_back(read.substr(at, end - at));
    ASSERT_EQ(values.size(), 7u) << read;
    EXPECT_EQ(values[4], "Twenty-eight character note.");
    // Accepts both ways of showing that there is no track: none found, or a track byte of zero.
    EXPECT_TRUE(values[5] == "-" || values[5] == "0") << "track " << values[5];
}

INSTANTIATE_TEST_SUITE_P(Readers, TagInteropReader, testing::ValuesIn(kReaders),
                         [](const testing::TestParamInfo<Reader>& row) {
                             return std::string(row.param.name);
                         });
