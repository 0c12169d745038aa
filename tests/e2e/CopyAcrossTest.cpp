// Texts copied from one side of the window to the other, as the programs that
// read each side read them afterwards: the tag as Latin-1, the attributes as
// UTF-8.
#include "EditorRun.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

const char* const kCafeNoel = "Caf\xc3\xa9 No\xc3\xabl";
const char* const kCafeNoelLatin1 = "Caf\xe9 No\xebl";

// What a reader nobody here wrote finds of a tag: title, artist, album, year
// and comment; not found and empty alike read as "".
std::vector<std::string> read_texts(const char* reader, const std::string& path)
{
    std::string read = test::read_tag_with(reader, path);
    std::vector<std::string> texts;
    for (size_t at = 0, end; texts.size() < 5 && (end = read.find('\n', at)) != std::string::npos;
         at = end + 1) {
        std::string text = read.substr(at, end - at);
        texts.push_back(text == "-" ? "" : text);
    }
    if (texts.size() < 5)
        texts.assign(1, read);
    return texts;
}

// Every reader reads `expected` from the tag of `path`.
void expect_readers_read(const std::string& path, const std::vector<std::string>& expected)
{
    for (const char* reader : {"mutagen", "taglib", "exiftool"}) {
        SCOPED_TRACE(reader);
        if (!test::have_tag_reader(reader)) {
            ADD_FAILURE() << reader
                          << " is not installed (python3-mutagen, python3-taglib, "
                             "libimage-exiftool-perl)";
            continue;
        }
        EXPECT_EQ(read_texts(reader, path), expected);
    }
}

} // namespace

// "Café Noël" typed as a user types it into the Attributes (UTF-8), or into
// the left Form and over the right one, then copied into the tag: every
// reader reads it back as it was typed.
TEST(CopyAcross, ATitleCopiedIntoTheTagReadsAsTypedInEveryReader)
{
    const std::string typed = std::string(kCafeNoel);
    const struct {
        const char* name;
        std::string script;
        const char* rightForm;
    } routes[] = {
        {"from the Attributes", "keys Attributes Title " + typed + "\nclick <Title\n", ""},
        {"through the Forms",
         "tab left 1\ntab right 1\nkeys LeftForm Title " + typed +
             "\nclick >Title\ntab left 0\nclick <Title\n",
         "Caf\\udce9 No\\udcebl"},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        test::TempDir dir;
        std::string song = lame_mp3(dir, "song.mp3", {.title = "Old", .artist = "Brevik Quartet"});
        std::string tag = last_128(song);
        Session s = replay(dir, route.script + "show\nclick Save\n", {song});

        ASSERT_EQ(s.status, 0) << s.err;
        ASSERT_EQ(s.shows.size(), 1u) << s.err;
        EXPECT_EQ(beeps(s.shows[0]), 0);
        EXPECT_EQ(json_object(s.shows[0], "Tags"),
                  panel({.title = "Caf\\udce9 No\\udcebl", .artist = "Brevik Quartet"}));
        EXPECT_EQ(json_object(s.shows[0], "RightForm"), panel({.title = route.rightForm}));
        tag.replace(3, 30, id3_field(kCafeNoelLatin1, 30));
        EXPECT_EQ(test::escaped(last_128(song)), test::escaped(tag));
        expect_readers_read(song, {kCafeNoel, "Brevik Quartet", "", "", ""});
    }
}

// An ALL copy into the tags: each file's own Title attribute. A 31-character
// title with "é" as its 30th fits the fresh tag of an untagged file whole up
// to that "é"; a title with a character Latin-1 lacks is not copied, with a
// beep and a line, and that file is left as it was.
TEST(CopyAcross, AnAllCopyIntoTheTagsStoresEachTitleInLatin1OrNotAtAll)
{
    test::TempDir dir;
    std::string cafe = lame_mp3(dir, "a.mp3", {.title = "Old", .artist = "Brevik Quartet"});
    std::string fresh = copy_sample(dir, "02-untagged.mp3", "b.mp3");
    std::string euro = lame_mp3(dir, "c.mp3", {.title = "Keep"});
    set_song(cafe, "Title", kCafeNoel);
    set_song(fresh, "Title", "A midnight at the harbour caf\xc3\xa9s");
    set_song(euro, "Title", "No\xc3\xabl \xe2\x82\xac");
    std::string cafeTag = last_128(cafe);
    std::string freshBefore = test::read_file(fresh);
    std::string euroBefore = test::read_file(euro);

    Session s = replay(dir, "modifier\nclick <Title\nshow\n", {cafe, fresh, euro});

    ASSERT_EQ(s.status, 0) << s.err;
    std::string loaded = load(missing({"Artist", "Album", "Year", "Comment"}));
    EXPECT_EQ(s.trace, opening("1/3", loaded) + kMessage + kMessage + "tlef:loop: 0\n" + loaded +
                           kSave + "tlef:loop: 1\n" + loaded + kSave + "tlef:loop: 2\n" + loaded +
                           "failure: Title not copied: " + euro +
                           ": Latin-1 has no \"\xe2\x82\xac\" (U+20AC)\n" + kSave + kClosing);
    ASSERT_EQ(s.shows.size(), 1u) << s.err;
    EXPECT_EQ(beeps(s.shows[0]), 1);
    EXPECT_EQ(json_object(s.shows[0], "Tags"), panel({.title = "Keep"}));

    cafeTag.replace(3, 30, id3_field(kCafeNoelLatin1, 30));
    EXPECT_EQ(test::escaped(last_128(cafe)), test::escaped(cafeTag));
    expect_readers_read(cafe, {kCafeNoel, "Brevik Quartet", "", "", ""});
    std::string saved = test::read_file(fresh);
    EXPECT_EQ(saved.substr(0, freshBefore.size()), freshBefore);
    EXPECT_EQ(test::escaped(saved.substr(freshBefore.size())),
              test::escaped(id3_block({.title = "A midnight at the harbour caf\xe9"}, 0xff)));
    expect_readers_read(fresh, {"A midnight at the harbour caf\xc3\xa9", "", "", "", ""});
    EXPECT_EQ(test::read_file(euro), euroBefore);
}

// A tag as Windows taggers write it, Latin-1 with Windows-1252's quotes and
// euro sign, made by id3v2: copied over, the attributes hold the characters
// the tag shows, in UTF-8. A save of another tag field keeps the bytes.
TEST(CopyAcross, TextsCopiedFromALatin1TagAreStoredInUtf8)
{
    if (!test::have_program("id3v2"))
        GTEST_SKIP() << "id3v2 is not installed";
    test::TempDir dir;
    std::string song = copy_sample(dir, "02-untagged.mp3", "song.mp3", false);
    test::CommandResult made =
        test::run({"id3v2", "-1", "-t", kCafeNoelLatin1, "-a", "\x93Hello\x94 \x80", song});
    ASSERT_EQ(made.status, 0) << made.err;
    test::set_mpeg_type(song);
    std::string tag = last_128(song);
    ASSERT_EQ(tag.substr(0, 3), "TAG");

    Session s =
        replay(dir, "click >Title\nclick >Artist\nkeys Tags Album Tidewater\nclick Save\n", {song});

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(test::escaped(test::get_xattr(song, "Title")), test::escaped(stored(kCafeNoel)));
    EXPECT_EQ(test::escaped(test::get_xattr(song, "Artist")),
              test::escaped(stored("\xe2\x80\x9cHello\xe2\x80\x9d \xe2\x82\xac")));
    tag.replace(63, 30, id3_field("Tidewater", 30));
    EXPECT_EQ(test::escaped(last_128(song)), test::escaped(tag));
}

// A file without a tag, only its Album typed: the fresh block's other
// fields read empty to other readers, not as spaces.
TEST(CopyAcross, AFreshTagWithOnlyTheAlbumEditedReadsEmptyElsewhere)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "02-untagged.mp3", "song.mp3");

    Session s = replay(dir, "keys Tags Album Tidewater\nclick Save\n", {song});

    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(test::escaped(last_128(song)),
              test::escaped(id3_block({.album = "Tidewater"}, 0xff)));
    expect_readers_read(song, {"", "", "Tidewater", "", ""});
}
