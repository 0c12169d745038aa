// The ID3v1 tag record: reading the block, decoding, storing, writing back.
#include "SongStorageTestSupport.h"

#include "Constants.h"
#include "Mp3Tag.h"
#include "TagText.h"

#include <Entry.h>

#include <dirent.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace storage_test;

namespace {

// The entry_ref is a local and gone once this returns, so the tests need a record that takes what
// it wants from the pointer in its constructor. Callers check InitCheck themselves, since a failed
// open still gives a record.
std::unique_ptr<Mp3Tag> open_tag(const std::string& path)
{
    entry_ref ref(path.c_str());
    return std::make_unique<Mp3Tag>(&ref);
}

// Fills the record's raw block and its decoded texts together; the file stays as it was until
// WriteToDisk. The fields follow the three marker bytes without gaps: 3 + 30 = 33, + 30 = 63, + 30
// = 93, + 4 = 97. The casts are there because strncpy_space takes a plain char*;
// StoresAndDecodesTheField checks that it leaves its source alone.
void store(Mp3Tag& tag, const char* title, const char* artist, const char* album, const char* year,
           const char* comment)
{
    tag.strncpy_space(const_cast<char*>(title), tag.raw + 3, tag.title, 30);
    tag.strncpy_space(const_cast<char*>(artist), tag.raw + 33, tag.artist, 30);
    tag.strncpy_space(const_cast<char*>(album), tag.raw + 63, tag.album, 30);
    tag.strncpy_space(const_cast<char*>(year), tag.raw + 93, tag.year, 4);
    // The last field ends at 97 + 30 = 127, so the genre in byte 127 keeps its value through a
    // store.
    tag.strncpy_space(const_cast<char*>(comment), tag.raw + 97, tag.comment, 30);
}

// Needs at least 128 bytes: with fewer, the unsigned subtraction wraps and substr throws. The
// tests that may face a wrong size therefore assert the size first.
std::string tail(const std::string& bytes)
{
    return bytes.substr(bytes.size() - 128);
}

// Each field stored empty, a NUL and spaces, as every reader reads it empty;
// genre 255 is "no genre".
const std::string kFreshBlock = test::id3_block({}, 0xff);

// Counts the process's open descriptors through Linux's /proc. The iterator holds a descriptor of
// its own while it lists the directory, so the number includes that one; it cancels out when two
// counts are compared.
int open_descriptors()
{
    int count = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

} // namespace

// ---- Decoding an existing tag -------------------------------------------

struct DecodeCase {
    // Also becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char* name;
    std::string block;
    // The five texts as the record should decode them, without padding. They may be as long as the
    // field, as the decoded buffers have a byte more for the terminator.
    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string comment;
    // The block after a write that changed nothing.
    std::string rewritten;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Mp3TagDecode : public testing::TestWithParam<DecodeCase> {};

// Puts 1000 bytes of music before the block, opens the file, compares the texts, then writes
// without storing anything. The write still changes padding, because decoding has already
// normalized the raw block: "Hello" and 25 NULs go back as "Hello", one NUL and 24 spaces.
TEST_P(Mp3TagDecode, TextsComeFromTheirOffsetsAndAWriteOnlyTurnsPaddingIntoSpaces)
{
    const DecodeCase& c = GetParam();
    test::TempDir dir;
    std::string original = music(1000) + c.block;
    std::string path = mp3_file(dir, "song.mp3", original);

    // Declared outside the lambda so that the record is still open when the file is read back
    // below. The bytes must have reached the file when WriteToDisk returned, not at the close.
    std::unique_ptr<Mp3Tag> tag;
    test::Output output = test::capture([&] {
        tag = open_tag(path);
        // A failed ASSERT inside the lambda leaves just the lambda; the checks after the capture
        // still run.
        ASSERT_EQ(tag->InitCheck(), B_OK);
        EXPECT_EQ(tag->status, B_OK);
        EXPECT_EQ(std::string(tag->title), c.title);
        EXPECT_EQ(std::string(tag->artist), c.artist);
        EXPECT_EQ(std::string(tag->album), c.album);
        EXPECT_EQ(std::string(tag->year), c.year);
        EXPECT_EQ(std::string(tag->comment), c.comment);
        EXPECT_EQ(test::read_file(path), original) << "reading changed the file";

        EXPECT_EQ(tag->WriteToDisk(), B_OK);
    });
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.beeps, 0);

    std::string after = test::read_file(path);
    ASSERT_EQ(after.size(), original.size());
    EXPECT_EQ(after.substr(0, 1000), music(1000));
    EXPECT_EQ(test::escaped(tail(after)), test::escaped(c.rewritten));
}

// Thirty bytes each, so no terminator fits in the raw field. The neighbours differ in content,
// which makes an offset that is one byte off show up in the texts. The comment has a letter in
// byte 28, so its last byte is not taken for a track.
const std::string kFullTitle = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
const std::string kFullArtist = "abcdefghijklmnopqrstuvwxyz0123";
const std::string kFullAlbum = "0123456789)!@#$%^&*(ABCDEFGHIJ";
const std::string kFullComment = "zyxwvutsrqponmlkjihgfedcbaZYXW";

// Texts with a NUL inside are built with an explicit length, since a plain C string would end
// there. In BytesAfterTheNul the title "Hi", NUL, "junk" and 23 x's comes back as "Hi", NUL and 27
// spaces, while the comment has no NUL at all and so decodes to its full 30 bytes.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Mp3TagDecode,
    testing::Values(
        // Padded with NULs, as most tagging programs do.
        DecodeCase{"NulPadded", block("Hello", "World", "Disc", "1999", "Nice", 17), "Hello",
                   "World", "Disc", "1999", "Nice",
                   "TAG" + test::id3_field("Hello", 30) + test::id3_field("World", 30) +
                       test::id3_field("Disc", 30) + "1999" + test::id3_field("Nice", 30) + "\x11"},
        // Padded with spaces: nothing to change.
        DecodeCase{"SpacePadded",
                   "TAG" + fixed("Hello", 30, ' ') + fixed("World", 30, ' ') +
                       fixed("Disc", 30, ' ') + "99  " + fixed("Nice", 30, ' ') + "\x03",
                   "Hello", "World", "Disc", "99", "Nice",
                   "TAG" + fixed("Hello", 30, ' ') + fixed("World", 30, ' ') +
                       fixed("Disc", 30, ' ') + "99  " + fixed("Nice", 30, ' ') + "\x03"},
        // Every field full: the offsets must be exact to the byte.
        DecodeCase{"FullWidth",
                   block(kFullTitle, kFullArtist, kFullAlbum, "2024", kFullComment, 255),
                   kFullTitle, kFullArtist, kFullAlbum, "2024", kFullComment,
                   block(kFullTitle, kFullArtist, kFullAlbum, "2024", kFullComment, 255)},
        // Garbage after the first NUL becomes spaces; the texts stop at the NUL.
        DecodeCase{"BytesAfterTheNul",
                   "TAG" + std::string("Hi\0junk", 7) + fixed("", 23, 'x') +
                       fixed(std::string("A\0B", 3), 30, 'y') + fixed("", 30) +
                       std::string("7\0"
                                   "9x",
                                   4) +
                       fixed("C", 30, 'z') + std::string(1, '\0'),
                   "Hi", "A", "", "7", fixed("C", 30, 'z'),
                   "TAG" + test::id3_field("Hi", 30) + test::id3_field("A", 30) +
                       test::id3_field("", 30) + test::id3_field("7", 4) + fixed("C", 30, 'z') +
                       std::string(1, '\0')}),
    [](const testing::TestParamInfo<DecodeCase>& row) { return std::string(row.param.name); });

// Writes twice through one record, the second time with shorter or empty texts, so anything left
// over from the first would show: "New artist" must vanish, and the year "19" becomes "19", a NUL
// and a space. The size stays at 500 + 128 = 628 because both writes replace the old block.
TEST(Mp3Tag, ExistingBlockKeepsItsMarkerAndGenreAndLandsInPlaceOnEveryWrite)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(500) + block("a", "b", "c", "d", "e", 0x11));
    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);

    store(*tag, "New title", "New artist", "New album", "2001", "New comment");
    EXPECT_EQ(tag->WriteToDisk(), B_OK);
    store(*tag, "Second title", "", "Album", "19", "Comment");
    EXPECT_EQ(tag->WriteToDisk(), B_OK);

    std::string after = test::read_file(path);
    ASSERT_EQ(after.size(), 628u);
    EXPECT_EQ(after.substr(0, 500), music(500));
    EXPECT_EQ(test::escaped(tail(after)),
              test::escaped("TAG" + test::id3_field("Second title", 30) + test::id3_field("", 30) +
                            test::id3_field("Album", 30) + test::id3_field("19", 4) +
                            test::id3_field("Comment", 30) + "\x11"));
}

// The smallest file that can hold a tag: the block starts at offset 0. A size of 256 after the
// write would mean the block was appended and not replaced.
TEST(Mp3Tag, FileThatIsOnlyTheBlockHasATag)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", block("Only", "the", "block", "1", "here", 9));
    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    EXPECT_STREQ(tag->title, "Only");
    EXPECT_EQ(tag->WriteToDisk(), B_OK);
    EXPECT_EQ(test::read_file(path).size(), 128u);
}

// ---- Files without a tag ------------------------------------------------

TEST(Mp3Tag, TaglessFileIsUntouchedUntilTheFirstWriteThenGainsOneBlock)
{
    // Follows one record through its change of state: no tag in the file, a block appended by the
    // first write, that same block replaced by the second. The record has to note after the append
    // that the file now has a tag.
    test::TempDir dir;
    std::string original = music(1000);
    std::string path = mp3_file(dir, "song.mp3", original);

    test::Output output = test::capture([&] {
        auto tag = open_tag(path);
        ASSERT_EQ(tag->InitCheck(), B_OK);
        for (const char* text : {tag->title, tag->artist, tag->album, tag->year, tag->comment})
            EXPECT_STREQ(text, "");
        EXPECT_EQ(test::read_file(path), original);

        // Nothing was stored, yet the write appends a block of empty fields: 1000 + 128 = 1128
        // bytes.
        EXPECT_EQ(tag->WriteToDisk(), B_OK);
        std::string after = test::read_file(path);
        ASSERT_EQ(after.size(), 1128u);
        EXPECT_EQ(after.substr(0, 1000), original);
        EXPECT_EQ(test::escaped(tail(after)), test::escaped(kFreshBlock));

        // The genre is not among the stored fields, so the 255 of the fresh block is expected
        // again after this write.
        store(*tag, "Title", "Artist", "Album", "1999", "Comment");
        EXPECT_EQ(tag->WriteToDisk(), B_OK);
        after = test::read_file(path);
        ASSERT_EQ(after.size(), 1128u) << "a second write must not append again";
        EXPECT_EQ(after.substr(0, 1000), original);
        EXPECT_EQ(test::escaped(tail(after)),
                  test::escaped("TAG" + test::id3_field("Title", 30) +
                                test::id3_field("Artist", 30) + test::id3_field("Album", 30) +
                                "1999" + test::id3_field("Comment", 30) + std::string(1, '\xff')));
    });
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.beeps, 0);
}

// The parameter is the whole content of the file.
class Mp3TagShortFile : public testing::TestWithParam<std::string> {};

TEST_P(Mp3TagShortFile, CountsAsTaglessAndGetsTheBlockAppended)
{
    const std::string& original = GetParam();
    test::TempDir dir;
    std::string path = mp3_file(dir, "short.mp3", original);

    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    for (const char* text : {tag->title, tag->artist, tag->album, tag->year, tag->comment})
        EXPECT_STREQ(text, "");
    EXPECT_EQ(test::read_file(path), original);

    // The first write appends after whatever the file holds, even after bytes that begin with
    // "TAG"; the second must replace that block, so the size grows by 128 once.
    EXPECT_EQ(tag->WriteToDisk(), B_OK);
    EXPECT_EQ(test::escaped(test::read_file(path)), test::escaped(original + kFreshBlock));
    EXPECT_EQ(tag->WriteToDisk(), B_OK);
    EXPECT_EQ(test::read_file(path).size(), original.size() + 128);
}

// Sizes of 0, 3, 100 and 127 bytes, all below the 128 of a block. Three of them start with the
// marker, so the marker alone must not make a tag, and the last is just one byte short.
INSTANTIATE_TEST_SUITE_P(Sizes, Mp3TagShortFile,
                         testing::Values(std::string(), std::string("TAG"),
                                         "TAG" + fixed("Looks like a title", 97),
                                         "TAG" + music(124)));

// ---- strncpy_space ------------------------------------------------------

struct StoreCase {
    const char* name;
    std::string source; // stored in a buffer of exactly these bytes, then a NUL
    // The size of the raw field, 30 or 4; the decoded buffer needs one byte more.
    unsigned char width;
    // The expected raw field, exactly width bytes: the text, then a NUL if there is room, then
    // spaces.
    std::string raw;
    // The expected decoded text. Trailing spaces are dropped when they run to the end of the
    // field, but kept when a NUL follows them: "Abcd" and 26 spaces gives "Abcd", while "Ab", two
    // spaces and a NUL keeps both spaces.
    std::string text;
};

void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class StrncpySpace : public testing::TestWithParam<StoreCase> {
protected:
    // strncpy_space needs a record; one on a missing file does nothing else.
    Mp3Tag* record()
    {
        entry_ref ref((fDir.path() + "/none.mp3").c_str());
        fTag = std::make_unique<Mp3Tag>(&ref);
        // The fixture owns the record; another call would replace it and leave this pointer
        // dangling.
        return fTag.get();
    }

    // Declared before the record, so it is destroyed after it and the directory outlives the
    // record.
    test::TempDir fDir;
    std::unique_ptr<Mp3Tag> fTag;
};

// Runs each case through strncpy_space in the two ways it is used, from a separate source and with
// source and raw field being the same bytes. Both must give the same raw field and the same text.
TEST_P(StrncpySpace, StoresAndDecodesTheField)
{
    const StoreCase& c = GetParam();
    Mp3Tag* tag = record();

    // From a separate source, as a save does. The raw field starts out dirty
    // and lies in a larger buffer, to see that exactly `width` bytes change.
    std::string source = c.source;
    // One guard byte on either side: the field is bytes 1 to width, and a write outside it would
    // overwrite a '#'.
    std::string rawBuffer(c.width + 2, '#');
    // Bytes 0 to width belong to the text and its terminator, the last byte is a guard. The '#'
    // filling also shows a missing terminator, as the text would then run on into it.
    std::string textBuffer(c.width + 2, '#');
    tag->strncpy_space(source.data(), rawBuffer.data() + 1, textBuffer.data(), c.width);
    EXPECT_EQ(test::escaped(rawBuffer), test::escaped("#" + c.raw + "#"));
    EXPECT_STREQ(textBuffer.c_str(), c.text.c_str());
    EXPECT_EQ(textBuffer[c.width + 1], '#') << "the text field is width + 1 bytes";
    EXPECT_EQ(source, c.source) << "the source must not change";

    // In place, as the record decodes a block it read.
    std::string field = c.source.substr(0, c.width);
    field.resize(c.width, '\0');
    std::string inPlace = "#" + field + "#";
    std::string decoded(c.width + 1, '#');
    // Source and destination are the same address, so strncpy_space must not clear the field
    // before it has read it.
    tag->strncpy_space(inPlace.data() + 1, inPlace.data() + 1, decoded.data(), c.width);
    EXPECT_EQ(test::escaped(inPlace), test::escaped("#" + c.raw + "#"));
    EXPECT_STREQ(decoded.c_str(), c.text.c_str());
}

// One byte below the width, at it and above it: 29 bytes leave room for one NUL, 30 leave none,
// and 31 lose the final "!".
const std::string k29 = "Twenty-nine bytes of title...";
const std::string k30 = "Thirty bytes of title, exactly";
const std::string k31 = "Thirty-one bytes of title text!";

// strncpy_space cuts by bytes, as the last row pins down: 29 x's and a two-byte letter keep the
// letter's first byte. Cutting on whole characters is the job of tag_text_fit, tested further
// down.
INSTANTIATE_TEST_SUITE_P(
    Shapes, StrncpySpace,
    testing::Values(
        StoreCase{"FourBytes", "Abcd", 30, test::id3_field("Abcd", 30), "Abcd"},
        StoreCase{"Empty", "", 30, "" + std::string(1, '\0') + std::string(29, ' '), ""},
        StoreCase{"TwentyNine", k29, 30, k29 + std::string(1, '\0'), k29},
        StoreCase{"Thirty", k30, 30, k30, k30},
        StoreCase{"ThirtyOne", k31, 30, k31.substr(0, 30), k31.substr(0, 30)},
        StoreCase{"LettersThenSpaces", fixed("Abcd", 30, ' '), 30, fixed("Abcd", 30, ' '), "Abcd"},
        StoreCase{"SpacesInside", fixed("A  b", 30, ' '), 30, fixed("A  b", 30, ' '), "A  b"},
        StoreCase{"SpacesOnly", std::string(30, ' '), 30, std::string(30, ' '), ""},
        StoreCase{"NulsOnly", std::string(30, '\0'), 30, test::id3_field("", 30), ""},
        StoreCase{"LettersThenNuls", fixed("Abcd", 30), 30, test::id3_field("Abcd", 30), "Abcd"},
        StoreCase{"TrailingSpacesBeforeTheNul", "Ab  ", 30, test::id3_field("Ab  ", 30), "Ab  "},
        StoreCase{"YearOfFour", "1999", 4, "1999", "1999"},
        StoreCase{"YearOfTwo", "99", 4, std::string("99\0 ", 4), "99"},
        StoreCase{"YearOfFive", "19999", 4, "1999", "1999"},
        StoreCase{"YearEmpty", "", 4, std::string("\0   ", 4), ""},
        StoreCase{"UTF8CutInsideACharacter", std::string(29, 'x') + "\xc3\xa9", 30,
                  std::string(29, 'x') + "\xc3", std::string(29, 'x') + "\xc3"}),
    [](const testing::TestParamInfo<StoreCase>& row) { return std::string(row.param.name); });

// ---- Records that cannot be used -----------------------------------------

TEST(Mp3Tag, MissingFileGivesTheOpenErrorAndCreatesNothing)
{
    test::TempDir dir;
    std::string path = dir.file("gone.mp3");
    test::Output output = test::capture([&] {
        auto tag = open_tag(path);
        EXPECT_EQ(tag->InitCheck(), B_ENTRY_NOT_FOUND);
        // With no file open the write has nothing to do and reports B_OK, so a caller learns of
        // the failed open from InitCheck and not from here.
        EXPECT_EQ(tag->WriteToDisk(), B_OK);
    });
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.beeps, 0);
}

// A file that cannot be opened for writing is read, so its tag shows; a
// write, or a save's look for the file, says why it cannot be done.
TEST(Mp3Tag, ReadOnlyFileIsReadAndLeftUntouched)
{
    test::TempDir dir;
    std::string original = music(300) + block("Keep", "me", "as", "1999", "I am", 5);
    std::string path = mp3_file(dir, "locked.mp3", original);
    // Root may write to a file whatever its mode bits say, so as root the immutable flag has to do
    // the locking. Not every file system supports that flag, hence the skip.
    if (test::running_as_root()) {
        if (!test::set_immutable(path, true))
            GTEST_SKIP() << "chattr +i does not work on " << dir.path();
    } else {
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }

    test::Output output = test::capture([&] {
        auto tag = open_tag(path);
        ASSERT_EQ(tag->InitCheck(), B_OK);
        EXPECT_STREQ(tag->title, "Keep");
        EXPECT_STREQ(tag->comment, "I am");
        EXPECT_EQ(tag->Relocate(), B_PERMISSION_DENIED);
        // Changes the record in memory; the write that follows has to fail with a negative status
        // and leave the file's bytes alone.
        store(*tag, "Other", "texts", "that", "2000", "must not land");
        EXPECT_LT(tag->WriteToDisk(), 0);
    });
    // Must come before the temporary directory is cleaned up, because an immutable file cannot be
    // deleted. It is reached even if an ASSERT in the lambda fails, as that ends the lambda alone.
    test::set_immutable(path, false);
    EXPECT_EQ(test::read_file(path), original);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.beeps, 0);
}

TEST(Mp3Tag, DestructorClosesTheFile)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(200));
    // Taken after the file is made and before the record opens it, so the difference is the
    // record's own descriptor, which it holds from its constructor to its destructor.
    int before = open_descriptors();
    auto tag = open_tag(path);
    EXPECT_EQ(open_descriptors(), before + 1);
    tag.reset();
    EXPECT_EQ(open_descriptors(), before);
}

// ---- ID3v1.1 track numbers ----------------------------------------------

// A block whose Comment carries a track: text, NULs, then the track byte.
std::string block_with_track(const std::string& comment, unsigned char track, unsigned char genre)
{
    // Byte 28 must be a NUL for byte 29 to count as a track, so the comment may have 28 bytes at
    // most. "Comment" with track 7 gives 7 letters, 22 NULs and the byte 7.
    std::string field = fixed(comment, 29) + std::string(1, static_cast<char>(track));
    return block("Title", "Artist", "Album", "1999", field, genre);
}

TEST(Mp3TagTrack, LoadingAndSavingUnchangedKeepsTheTrack)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(400) + block_with_track("Comment", 7, 17));
    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    EXPECT_STREQ(tag->comment, "Comment");

    // Passes the record's own texts as sources, so source and decoded text are the same buffer;
    // strncpy_space has to cope with that overlap too.
    store(*tag, tag->title, tag->artist, tag->album, tag->year, tag->comment);
    EXPECT_EQ(tag->WriteToDisk(), B_OK);

    // The track's two bytes stay out of the space padding: "Comment", a NUL and 20 spaces make 28
    // bytes, then come the NUL in byte 28 and the track in byte 29.
    std::string comment = test::id3_field("Comment", 28) + std::string(1, '\0') + "\x07";
    EXPECT_EQ(test::escaped(tail(test::read_file(path))),
              test::escaped("TAG" + test::id3_field("Title", 30) + test::id3_field("Artist", 30) +
                            test::id3_field("Album", 30) + "1999" + comment + "\x11"));
}

struct TrackCase {
    size_t commentLength;
    bool keepsTrack;
};

void PrintTo(const TrackCase& c, std::ostream* os)
{
    *os << c.commentLength << " bytes";
}

class Mp3TagTrackComment : public testing::TestWithParam<TrackCase> {};

// A comment of up to 28 bytes leaves bytes 28 and 29 for the NUL and the track. One of 29 bytes
// needs byte 28 itself, so the text wins and the track is left out of the block.
TEST_P(Mp3TagTrackComment, TrackStaysWhileTheCommentLeavesRoomForIt)
{
    const TrackCase& c = GetParam();
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(400) + block_with_track("Old", 12, 3));
    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);

    std::string text = fixed("", c.commentLength, 'c');
    tag->strncpy_space(text.data(), tag->raw + 97, tag->comment, 30);
    EXPECT_EQ(std::string(tag->comment), text.substr(0, 30));
    EXPECT_EQ(tag->WriteToDisk(), B_OK);

    // The inner 28 bytes hold the text and its padding, and fixed adds the NUL of byte 28. With 28
    // letters there is no padding, and that NUL alone ends the text. The track is 12, hence 0x0c.
    std::string expected =
        c.keepsTrack ? fixed(test::id3_field(text, 28), 29) + "\x0c" : test::id3_field(text, 30);
    std::string field = tail(test::read_file(path)).substr(97, 30);
    EXPECT_EQ(test::escaped(field), test::escaped(expected));
}

INSTANTIATE_TEST_SUITE_P(Lengths, Mp3TagTrackComment,
                         testing::Values(TrackCase{0, true}, TrackCase{1, true},
                                         TrackCase{27, true}, TrackCase{28, true},
                                         TrackCase{29, false}, TrackCase{30, false},
                                         TrackCase{31, false}));

// The record must remember the track it loaded, apart from the raw block: the first write puts a
// block without the track into the file, yet the next short comment gets track 4 again.
TEST(Mp3TagTrack, ShortCommentAfterALongOneBringsTheTrackBack)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(100) + block_with_track("Old", 4, 0));
    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);

    // Exactly 29 letters, the shortest comment that pushes the track out.
    char longText[] = "A comment that fills all thir";
    tag->strncpy_space(longText, tag->raw + 97, tag->comment, 30);
    EXPECT_EQ(tag->WriteToDisk(), B_OK);
    EXPECT_EQ(tail(test::read_file(path)).substr(97, 30), test::id3_field(longText, 30));

    char shortText[] = "Short";
    tag->strncpy_space(shortText, tag->raw + 97, tag->comment, 30);
    EXPECT_EQ(tag->WriteToDisk(), B_OK);
    EXPECT_EQ(test::escaped(tail(test::read_file(path)).substr(97, 30)),
              test::escaped(fixed(test::id3_field("Short", 28), 29) + "\x04"));
}

TEST(Mp3TagTrack, CommentWithoutATrackIsStoredPlainly)
{
    // Byte 28 NUL but byte 29 zero, and a full comment whose byte 29 is a
    // letter: neither holds a track.
    for (const std::string& comment : {fixed("No track", 30), kFullComment}) {
        SCOPED_TRACE(test::escaped(comment));
        test::TempDir dir;
        std::string path =
            mp3_file(dir, "song.mp3", music(100) + block("T", "A", "L", "2000", comment, 1));
        auto tag = open_tag(path);
        ASSERT_EQ(tag->InitCheck(), B_OK);
        // A copy, because tag->comment is also where the decoded text goes.
        std::string text = tag->comment;
        tag->strncpy_space(text.data(), tag->raw + 97, tag->comment, 30);
        EXPECT_EQ(tag->WriteToDisk(), B_OK);
        // For "No track" the padding reaches the end of the field: 8 letters, a NUL and 21 spaces.
        // The space in byte 29 is no track, since byte 28 is a space and not a NUL.
        EXPECT_EQ(test::escaped(tail(test::read_file(path)).substr(97, 30)),
                  test::escaped(test::id3_field(text, 30)));
    }
}

TEST(Mp3TagTrack, FreshBlockHasNoTrack)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(100));
    auto tag = open_tag(path);
    ASSERT_EQ(tag->InitCheck(), B_OK);
    char text[] = "Hi";
    tag->strncpy_space(text, tag->raw + 97, tag->comment, 30);
    EXPECT_EQ(tag->WriteToDisk(), B_OK);
    // Takes 31 bytes to include the genre, so the check also shows that the padding stops before
    // byte 127.
    EXPECT_EQ(tail(test::read_file(path)).substr(97, 31),
              test::id3_field("Hi", 30) + std::string(1, '\xff'));
}

// A 28-byte Comment leaves only byte 29 after its NUL. Without a track to
// keep, that byte is a NUL too: a space there would be read as track 32. A
// track the file had, 32 included, stays.
TEST(Mp3TagTrack, TwentyEightByteCommentGainsNoTrack)
{
    const std::string text(28, 'e');
    // The file to start from and the 30 comment bytes expected after storing the same 28 letters.
    // Track 32 is the telling row: its byte equals a space, so it must be kept as a track while a
    // padding space must not appear in its place.
    struct Case {
        const char* label;
        std::string file;
        std::string field;
    } cases[] = {
        {"fresh block", music(100), text + std::string(2, '\0')},
        {"tag without track", music(100) + block("T", "A", "L", "2000", "Old", 1),
         text + std::string(2, '\0')},
        {"track 32", music(100) + block_with_track("Old", 32, 1),
         text + std::string(1, '\0') + " "},
        {"track 5", music(100) + block_with_track("Old", 5, 1),
         text + std::string(1, '\0') + "\x05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        std::string path = mp3_file(dir, "song.mp3", c.file);
        auto tag = open_tag(path);
        ASSERT_EQ(tag->InitCheck(), B_OK);
        std::string copy = text;
        tag->strncpy_space(copy.data(), tag->raw + 97, tag->comment, 30);
        EXPECT_EQ(std::string(tag->comment), text);
        ASSERT_EQ(tag->WriteToDisk(), B_OK);
        EXPECT_EQ(test::escaped(tail(test::read_file(path)).substr(97, 30)),
                  test::escaped(c.field));
    }
}

// What a save stores of a text longer than its field: whole characters only.
TEST(TagTextFit, ATextIsCutOnAWholeCharacter)
{
    // The width is the field's size and fit the number of bytes of the text to keep, which may be
    // less than the width when a character lies across it.
    struct Case {
        const char* name;
        std::string text;
        size_t width;
        size_t fit;
    };
    // Puts the interesting bytes right at the edge of a 30-byte field. After the pad and "b", a
    // two-byte letter takes bytes 29 and 30, so the cut falls at 29; a four-byte character
    // straight after the pad takes bytes 28 to 31, so it falls at 28.
    const std::string pad(28, 'a');
    const std::vector<Case> cases = {
        {"fits whole", "Short", 30, 5},
        {"ASCII cut at the width", pad + "bcd", 30, 30},
        {"a two-byte letter across the width", pad + "b\xc3\xa4", 30, 29},
        {"a two-byte letter that ends at the width", pad + "\xc3\xa4x", 30, 30},
        {"a four-byte character across the width", pad + "\xf0\x9f\x8e\xb5", 30, 28},
        {"Latin-1 bytes are one character each", pad + "\xe9\xe9\xe9", 30, 30},
        {"a broken sequence counts byte by byte", pad + "\xc3\xc3\xa4", 30, 29},
        {"the Year", "19\xc3\xa9\xc3\xa9", 4, 4},
        {"the Year, a letter across", "199\xc3\xa9", 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tag_text_fit(c.text.c_str(), c.width), c.fit);
    }
}

// A copy stores its text as typing it on the destination's side would: the
// tag's side in Latin-1, the attributes' in UTF-8 (a byte that is not UTF-8
// as the character it is shown as). Text already so is kept byte for byte.
TEST(TagText, ACopyStoresTheTextInTheEncodingOfItsSide)
{
    struct Case {
        const char* name;
        std::string text;
        std::string tagSide; // empty: refused
        // The code point that Latin-1 has no byte for, or 0 when the copy works. This tells a
        // refusal from the empty text, as tagSide is empty for both.
        uint32 lacking;
        std::string attributeSide;
    };
    // Valid UTF-8 is converted for the tag; other text is kept there as it is. So the euro sign in
    // UTF-8 is refused with 0x20ac, while the single byte 0x80 passes. For the attributes, stray
    // bytes turn into characters one by one: in "\xc3\xa9\xe9" the first two bytes are already a
    // letter and stay, and the third becomes "\xc3\xa9".
    const std::vector<Case> cases = {
        {"ASCII", "Plain", "Plain", 0, "Plain"},
        {"UTF-8 with Latin-1 letters", "Caf\xc3\xa9 No\xc3\xabl", "Caf\xe9 No\xebl", 0,
         "Caf\xc3\xa9 No\xc3\xabl"},
        {"Latin-1", "Caf\xe9 No\xebl", "Caf\xe9 No\xebl", 0, "Caf\xc3\xa9 No\xc3\xabl"},
        {"Windows-1252 quotes and euro", "\x93Hi\x94 \x80", "\x93Hi\x94 \x80", 0,
         "\xe2\x80\x9cHi\xe2\x80\x9d \xe2\x82\xac"},
        {"a byte Windows-1252 leaves unassigned", "a\x81", "a\x81", 0, "a\xc2\x81"},
        {"UTF-8 beside a Latin-1 byte, as shown", "\xc3\xa9\xe9", "\xc3\xa9\xe9", 0,
         "\xc3\xa9\xc3\xa9"},
        {"a character Latin-1 lacks", "Caf\xc3\xa9 \xe2\x82\xac", "", 0x20ac,
         "Caf\xc3\xa9 \xe2\x82\xac"},
        {"a character of four bytes", "\xf0\x9f\x8e\xb5", "", 0x1f3b5, "\xf0\x9f\x8e\xb5"},
        {"empty", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset text shows that a refused copy leaves the output alone, and that copying an
        // empty text does overwrite it.
        BString stored("unchanged");
        uint32 lacking = 0;
        bool copied = tag_side_text(c.text.c_str(), &stored, &lacking);
        EXPECT_EQ(copied, c.lacking == 0);
        EXPECT_EQ(test::escaped(stored.String()),
                  test::escaped(copied ? c.tagSide : std::string("unchanged")));
        EXPECT_EQ(lacking, c.lacking);
        EXPECT_EQ(test::escaped(attribute_side_text(c.text.c_str()).String()),
                  test::escaped(c.attributeSide));
    }
}
