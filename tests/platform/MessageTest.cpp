// BMessage: typed fields, the flattened form and the printed dump.
#include "Entry.h"
#include "File.h"
#include "Message.h"
#include "String.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What `body` writes to standard output.
std::string capture_stdout(const std::function<void()>& body)
{
    // Text already buffered belongs to the real output; unflushed, it would end up in the captured
    // text.
    fflush(stdout);
    FILE* sink = tmpfile();
    int saved = dup(STDOUT_FILENO);
    // Redirects the descriptor rather than the stream, so output is caught however the body writes
    // it.
    dup2(fileno(sink), STDOUT_FILENO);
    body();
    // What the body printed may still be in the buffer, and must go out while the descriptor still
    // points at the sink.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    // The writes went through a duplicate of the sink's descriptor and moved the offset both
    // share, so reading has to start again from 0.
    rewind(sink);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, sink)) > 0)
        out.append(buffer, n);
    fclose(sink);
    return out;
}

// The lowest byte goes first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// Expected bytes are built with this and not with the kit's code, so an error there cannot hide
// itself.
std::string le32(uint32 value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// Always 16 bytes: the magic and three 32-bit numbers. Other code here cuts a header off by that
// length. The field count is not checked against what follows, so a caller can make it lie.
std::string header(uint32 what, uint32 fields, uint32 version = 1)
{
    return "PKMG" + le32(version) + le32(what) + le32(fields);
}

// Layout: type, name length, name, number of entries, then each entry as its length and bytes. The
// name is written without a NUL. Nothing is validated, which lets the damaged cases build fields
// that BMessage would refuse to add.
std::string field(uint32 type, const std::string& name, const std::vector<std::string>& entries)
{
    std::string out = le32(type) + le32(static_cast<uint32>(name.size())) + name +
                      le32(static_cast<uint32>(entries.size()));
    for (const std::string& entry : entries)
        out += le32(static_cast<uint32>(entry.size())) + entry;
    return out;
}

// The bytes of the settings file for the point (100, 200).
const std::string kWinloc =
    header(0, 1) + field(B_POINT_TYPE, "winloc", {std::string("\0\0\xc8\x42\0\0\x48\x43", 8)});

// The sample the other tests count on: seven names, one of them of string type, with two entries
// each under "refs" and "name". It holds the awkward values on purpose: a quote in a path, a byte
// that is not valid UTF-8, an empty string and an entry of no bytes. A field added here changes
// the expected counts and the printed dump below.
BMessage some_message()
{
    BMessage message('abcd');
    entry_ref a("/music/a.mp3"), b("/music/b \"x\".mp3");
    message.AddRef("refs", &a);
    message.AddRef("refs", &b);
    message.AddString("name", "Bj\xf6rk");
    message.AddString("name", "");
    message.AddInt32("count", -7);
    message.AddPoint("winloc", BPoint(100.5f, -3));
    message.AddRect("frame", BRect(100, 100, 399, 299));
    message.AddData("raw", B_RAW_TYPE, "\x01\xff", 2);
    // A null pointer is accepted together with size 0; with a size of 3 it is refused, as a later
    // test checks.
    message.AddData("none", 'none', nullptr, 0);
    return message;
}

TEST(BMessage, FindRefAndRemoveDataTakeRefsFromTheFront)
{
    BMessage message(B_SIMPLE_DATA);
    const char* paths[] = {"/music/one.mp3", "/music/two.txt", "/music/three.mp3"};
    for (const char* path : paths) {
        entry_ref ref(path);
        ASSERT_EQ(message.AddRef("refs", &ref), B_OK);
    }
    type_code type;
    int32 count;
    ASSERT_EQ(message.GetInfo("refs", &type, &count), B_OK);
    EXPECT_EQ(type, B_REF_TYPE);
    EXPECT_EQ(count, 3);

    entry_ref ref;
    EXPECT_EQ(message.FindRef("refs", 2, &ref), B_OK);
    EXPECT_STREQ(ref.path(), "/music/three.mp3");
    // An index outside a field that exists gives B_BAD_INDEX; B_NAME_NOT_FOUND is kept for a name
    // that is not there at all.
    EXPECT_EQ(message.FindRef("refs", 3, &ref), B_BAD_INDEX);
    EXPECT_EQ(message.FindRef("refs", -1, &ref), B_BAD_INDEX);

    // The intake loop: look at the first, remove it, until none is left.
    std::vector<std::string> taken;
    while (message.FindRef("refs", &ref) == B_OK) {
        taken.push_back(ref.path());
        ASSERT_EQ(message.RemoveData("refs", 0), B_OK);
        // Ends the loop if RemoveData reports success but removes nothing; otherwise FindRef would
        // succeed for ever.
        ASSERT_LE(taken.size(), 3u);
    }
    EXPECT_EQ(taken, std::vector<std::string>(std::begin(paths), std::end(paths)));
    // Removing the last entry removes the field too, so the error is about the name and no longer
    // about the index.
    EXPECT_EQ(message.FindRef("refs", &ref), B_NAME_NOT_FOUND);
    EXPECT_FALSE(message.HasData("refs"));
    EXPECT_TRUE(message.IsEmpty());
    EXPECT_EQ(message.RemoveData("refs", 0), B_NAME_NOT_FOUND);
}

TEST(BMessage, RemoveDataTakesOneEntry)
{
    BMessage message;
    for (const char* path : {"/a", "/b", "/c"}) {
        entry_ref ref(path);
        message.AddRef("refs", &ref);
    }
    EXPECT_EQ(message.RemoveData("refs", 3), B_BAD_INDEX);
    ASSERT_EQ(message.RemoveData("refs", 1), B_OK);
    entry_ref ref;
    // With "/b" gone, "/c" moves from index 2 to 1, leaving no hole.
    ASSERT_EQ(message.FindRef("refs", 1, &ref), B_OK);
    EXPECT_STREQ(ref.path(), "/c");
    EXPECT_EQ(message.RemoveName("refs"), B_OK);
    EXPECT_EQ(message.RemoveName("refs"), B_NAME_NOT_FOUND);
}

TEST(BMessage, TypedFieldsKeepTheirValues)
{
    BMessage message = some_message();
    EXPECT_EQ(message.what, 'abcd');
    EXPECT_EQ(message.CountNames(), 7);
    // Names are counted, not entries: "name" holds two strings and counts once.
    EXPECT_EQ(message.CountNames(B_STRING_TYPE), 1);

    const char* text;
    ASSERT_EQ(message.FindString("name", &text), B_OK);
    EXPECT_STREQ(text, "Bj\xf6rk");
    // Starts with other text, so that a length of 0 shows the empty string was really stored and
    // not that the variable was left alone.
    BString second("old");
    ASSERT_EQ(message.FindString("name", 1, &second), B_OK);
    EXPECT_EQ(second.Length(), 0);
    const void* data;
    ssize_t size;
    ASSERT_EQ(message.FindData("name", B_STRING_TYPE, 0, &data, &size), B_OK);
    EXPECT_EQ(size, 6); // strings are kept with their NUL

    int32 value;
    ASSERT_EQ(message.FindInt32("count", &value), B_OK);
    EXPECT_EQ(value, -7);
    BPoint point;
    ASSERT_EQ(message.FindPoint("winloc", &point), B_OK);
    EXPECT_EQ(point, BPoint(100.5f, -3));
    BRect rect;
    ASSERT_EQ(message.FindRect("frame", 0, &rect), B_OK);
    EXPECT_EQ(rect, BRect(100, 100, 399, 299));
    // B_ANY_TYPE matches a field of whatever type when finding; as the type of a new entry it is
    // refused.
    ASSERT_EQ(message.FindData("raw", B_ANY_TYPE, 0, &data, &size), B_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "\x01\xff");
    ASSERT_EQ(message.FindData("none", 'none', 0, &data, &size), B_OK);
    EXPECT_EQ(size, 0);
}

TEST(BMessage, FieldsOfAnotherTypeOrMissingFail)
{
    BMessage message = some_message();
    BPoint point(1, 2);
    EXPECT_EQ(message.FindPoint("name", &point), B_BAD_TYPE);
    // A failed find leaves the caller's variable as it was, so a default set beforehand survives a
    // missing or mistyped field.
    EXPECT_EQ(point, BPoint(1, 2));
    EXPECT_EQ(message.FindPoint("nothing", &point), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.FindPoint("winloc", 1, &point), B_BAD_INDEX);
    entry_ref ref;
    EXPECT_EQ(message.FindRef("winloc", &ref), B_BAD_TYPE);
    // The first entry fixes the type of a name; entries of another type cannot join it.
    EXPECT_EQ(message.AddPoint("name", BPoint()), B_BAD_TYPE);
    EXPECT_EQ(message.AddString("winloc", "x"), B_BAD_TYPE);

    // Entries that could not be read back as their type are refused.
    EXPECT_EQ(message.AddData("n", B_INT32_TYPE, "abc", 3), B_BAD_VALUE);
    // A point takes 8 bytes, two 32-bit floats. The lines below break one rule each: a string
    // without its NUL, a path with a NUL inside, a type that is no real type, an unusable name, a
    // missing value.
    EXPECT_EQ(message.AddData("p", B_POINT_TYPE, "abcd", 4), B_BAD_VALUE);
    EXPECT_EQ(message.AddData("s", B_STRING_TYPE, "abc", 3), B_BAD_VALUE);
    EXPECT_EQ(message.AddData("r", B_REF_TYPE, "/a\0b", 4), B_BAD_VALUE);
    EXPECT_EQ(message.AddData("a", B_ANY_TYPE, "abc", 3), B_BAD_VALUE);
    EXPECT_EQ(message.AddData("", B_RAW_TYPE, "abc", 3), B_BAD_VALUE);
    EXPECT_EQ(message.AddData(nullptr, B_RAW_TYPE, "abc", 3), B_BAD_VALUE);
    EXPECT_EQ(message.AddData("x", B_RAW_TYPE, nullptr, 3), B_BAD_VALUE);
    EXPECT_EQ(message.AddString("x", nullptr), B_BAD_VALUE);
    EXPECT_EQ(message.AddRef("x", nullptr), B_BAD_VALUE);
    // Still seven: a refused entry must not leave an empty field behind under its new name.
    EXPECT_EQ(message.CountNames(), 7);
}

TEST(BMessage, FlattenedLayoutIsLittleEndianAndVersioned)
{
    BMessage settings;
    ASSERT_EQ(settings.AddPoint("winloc", BPoint(100, 200)), B_OK);
    std::string bytes;
    ASSERT_EQ(settings.Flatten(&bytes), B_OK);
    // Both sides are escaped so that a mismatch prints readably. These bytes are the format of
    // files already saved; a change in layout has to show here.
    EXPECT_EQ(test::escaped(bytes), test::escaped(kWinloc));
    EXPECT_EQ(settings.FlattenedSize(), static_cast<ssize_t>(bytes.size()));

    BMessage empty('DATA');
    // The string still holds the previous message, so this also checks that Flatten replaces its
    // contents and does not append.
    ASSERT_EQ(empty.Flatten(&bytes), B_OK);
    EXPECT_EQ(test::escaped(bytes), test::escaped(header('DATA', 0)));
}

TEST(BMessage, RoundTripsThroughARealFile)
{
    test::TempDir dir;
    std::string path = dir.file("Brevikstad-Pelkorin");
    BMessage original = some_message();
    {
        BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        ssize_t size = 0;
        ASSERT_EQ(original.Flatten(&file, &size), B_OK);
        EXPECT_EQ(size, original.FlattenedSize());
    }
    // The writer above was closed with its block, so this reads what reached the file.
    BFile file(path.c_str(), B_READ_ONLY);
    BMessage copy;
    ASSERT_EQ(copy.Unflatten(&file), B_OK);
    std::string a, b;
    ASSERT_EQ(original.Flatten(&a), B_OK);
    ASSERT_EQ(copy.Flatten(&b), B_OK);
    // Comparing the flattened forms covers every field, type, entry and their order at once; the
    // finds below check that the copy can also be looked up.
    EXPECT_EQ(a, b);
    EXPECT_EQ(copy.what, 'abcd');
    BPoint point;
    ASSERT_EQ(copy.FindPoint("winloc", &point), B_OK);
    EXPECT_EQ(point, BPoint(100.5f, -3));
    entry_ref ref;
    ASSERT_EQ(copy.FindRef("refs", 1, &ref), B_OK);
    EXPECT_STREQ(ref.path(), "/music/b \"x\".mp3");
}

// A settings file another program filled with fields: each name is still
// told from every other, the first from the last included.
TEST(BMessage, ManyFieldsRoundTripAndAFarDuplicateFails)
{
    // Large enough that checking each name against all earlier ones would take about five billion
    // comparisons, so a slow duplicate check shows up as a test that takes very long.
    const int kFields = 100000;
    std::string body;
    for (int i = 0; i < kFields; i++)
        body += field(B_INT32_TYPE, "f" + std::to_string(i), {le32(static_cast<uint32>(i))});
    // substr(16) drops kWinloc's own header and leaves its one field, which is why the count is
    // one more than kFields.
    std::string bytes = header(0, kFields + 1) + kWinloc.substr(16) + body;
    BMessage message;
    ASSERT_EQ(message.Unflatten(bytes.data(), bytes.size()), B_OK);
    EXPECT_EQ(message.CountNames(), kFields + 1);
    int32 last;
    ASSERT_EQ(message.FindInt32("f99999", &last), B_OK);
    EXPECT_EQ(last, kFields - 1);
    BPoint point;
    EXPECT_EQ(message.FindPoint("winloc", &point), B_OK);

    // The repeated name is first and last, as far apart as can be, and its type differs too; the
    // name alone must be enough to refuse it.
    std::string twice = header(0, kFields + 1) + body + field(B_RAW_TYPE, "f0", {"x"});
    EXPECT_EQ(message.Unflatten(twice.data(), twice.size()), B_BAD_DATA);
    EXPECT_TRUE(message.IsEmpty());
}

// The intake takes a large selection from the front; what is left stays in
// order after every removal.
TEST(BMessage, TakingRefsFromTheFrontKeepsTheRestInOrder)
{
    BMessage message;
    for (int i = 0; i < 50000; i++) {
        entry_ref ref(("/music/" + std::to_string(i) + ".mp3").c_str());
        message.AddRef("refs", &ref);
    }
    entry_ref ref;
    for (int i = 0; i < 50000; i++) {
        ASSERT_EQ(message.FindRef("refs", &ref), B_OK);
        ASSERT_EQ(std::string(ref.path()), "/music/" + std::to_string(i) + ".mp3");
        // True for six values of i, from 0 to 49995. After i removals 50000 - i refs are left, so
        // index 49999 - i is the last one: at i = 49995 that is index 4, still the final path.
        if (i % 9999 == 0) {
            ASSERT_EQ(message.FindRef("refs", 49999 - i, &ref), B_OK);
            EXPECT_STREQ(ref.path(), "/music/49999.mp3");
        }
        ASSERT_EQ(message.RemoveData("refs", 0), B_OK);
    }
    EXPECT_TRUE(message.IsEmpty());
}

TEST(BMessage, UnflattenReadsFromThePositionToTheEnd)
{
    test::TempDir dir;
    std::string path = dir.file("f");
    test::write_file(path, "junk" + kWinloc);
    BFile file(path.c_str(), B_READ_ONLY);
    BMessage message;
    EXPECT_EQ(message.Unflatten(&file), B_BAD_DATA);
    // Unflatten starts at the file's position, and the failed attempt may have moved it, so it is
    // set explicitly to just after the four bytes of "junk".
    ASSERT_EQ(file.Seek(4, SEEK_SET), 4);
    ASSERT_EQ(message.Unflatten(&file), B_OK);
    BPoint point;
    ASSERT_EQ(message.FindPoint("winloc", &point), B_OK);
    EXPECT_EQ(point, BPoint(100, 200));
}

TEST(BMessage, UnflattenOfEmptyHugeOrUnopenedFilesFails)
{
    test::TempDir dir;
    std::string path = dir.file("f");
    test::write_file(path, "");
    // Filled beforehand, here and before each further attempt, so that IsEmpty afterwards proves
    // the failure cleared the old fields.
    BMessage message = some_message();
    BFile empty(path.c_str(), B_READ_ONLY);
    EXPECT_EQ(message.Unflatten(&empty), B_BAD_DATA);
    EXPECT_TRUE(message.IsEmpty());

    // A sparse file over the 16 MiB cap, starting like a good message.
    {
        BFile file(path.c_str(), B_WRITE_ONLY);
        ASSERT_EQ(file.Write(kWinloc.data(), kWinloc.size()), static_cast<ssize_t>(kWinloc.size()));
        // One byte over the cap. Lengthening the file leaves a hole, so the test needs hardly any
        // disk space.
        ASSERT_EQ(file.SetSize(16 * 1024 * 1024 + 1), B_OK);
    }
    BFile huge(path.c_str(), B_READ_ONLY);
    message = some_message();
    EXPECT_EQ(message.Unflatten(&huge), B_BAD_DATA);
    EXPECT_TRUE(message.IsEmpty());

    BFile unopened(dir.file("missing").c_str(), B_READ_ONLY);
    message = some_message();
    // A file that did not open passes on its own error, so a caller can tell a missing settings
    // file from a damaged one.
    EXPECT_EQ(message.Unflatten(&unopened), B_ENTRY_NOT_FOUND);
    EXPECT_TRUE(message.IsEmpty());
    EXPECT_EQ(message.Unflatten(static_cast<BFile*>(nullptr)), B_BAD_VALUE);
    EXPECT_EQ(some_message().Flatten(&unopened), B_ENTRY_NOT_FOUND);
}

// One row of the table below. The label becomes part of the test's name, so it has to be unique
// and made of letters and digits only.
struct DamagedCase {
    const char* label;
    std::string bytes;
};

// GoogleTest finds this by its name and argument type, and prints the label instead of dumping the
// bytes.
void PrintTo(const DamagedCase& c, std::ostream* out)
{
    *out << c.label;
}

class DamagedInput : public testing::TestWithParam<DamagedCase> {};

// Runs once for each row. The message starts full and with a code of its own, so the checks show
// that a failed Unflatten clears both the fields and `what`, with nothing kept of the part read
// before the damage.
TEST_P(DamagedInput, FailsAndLeavesTheMessageEmpty)
{
    BMessage message = some_message();
    const std::string& bytes = GetParam().bytes;
    status_t status = message.Unflatten(bytes.data(), bytes.size());
    EXPECT_TRUE(status == B_BAD_DATA || status == B_BAD_VALUE) << status;
    EXPECT_TRUE(message.IsEmpty());
    EXPECT_EQ(message.what, 0u);
}

// The point (1, 2) as two little-endian floats, 0x3f800000 and 0x40000000. The length is given
// because the bytes contain NULs, at which the string would otherwise end.
const std::string kPoint("\0\0\x80\x3f\0\0\0\x40", 8);
// The largest 32-bit number, used as a count or length. A reader has to compare it with the bytes
// left before it allocates, loops or adds it to an offset.
const uint32 kHuge = 0xffffffffu;

// Each row is meant to break one rule and be well formed otherwise, so that it fails for the
// reason in its label. Where a count is wrong, the bytes around it are kept plausible:
// "HugeNameLength" still has the name, an entry count and an entry length after it. A new rule in
// the reader should get a row here.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedInput,
    testing::Values(
        DamagedCase{"Empty", ""}, DamagedCase{"MagicOnly", "PKMG"},
        DamagedCase{"BadMagic", "PKMH" + kWinloc.substr(4)},
        DamagedCase{"VersionZero", header(0, 0, 0)}, DamagedCase{"VersionTwo", header(0, 0, 2)},
        DamagedCase{"HugeFieldCount", header(0, kHuge)},
        DamagedCase{"MoreFieldsThanBytes", header(0, 2) + field(B_POINT_TYPE, "w", {kPoint})},
        DamagedCase{"HugeNameLength",
                    header(0, 1) + le32(B_RAW_TYPE) + le32(kHuge) + "w" + le32(1) + le32(0)},
        DamagedCase{"HugeEntryCount",
                    header(0, 1) + le32(B_RAW_TYPE) + le32(1) + "w" + le32(kHuge) + le32(0)},
        DamagedCase{"HugeEntryLength", header(0, 1) + le32(B_RAW_TYPE) + le32(1) + "w" + le32(1) +
                                           le32(kHuge) + "abcd"},
        DamagedCase{"NoEntries", header(0, 1) + field(B_RAW_TYPE, "w", {}) + le32(0)},
        DamagedCase{"EmptyName", header(0, 1) + field(B_RAW_TYPE, "", {"a", "b"})},
        DamagedCase{"NulInName", header(0, 1) + field(B_RAW_TYPE, std::string("a\0b", 3), {"a"})},
        DamagedCase{"SameNameTwice",
                    header(0, 2) + field(B_RAW_TYPE, "w", {"a"}) + field(B_RAW_TYPE, "w", {"b"})},
        DamagedCase{"AnyType", header(0, 1) + field(B_ANY_TYPE, "w", {"a"})},
        DamagedCase{"ShortPoint", header(0, 1) + field(B_POINT_TYPE, "w", {kPoint.substr(0, 7)})},
        DamagedCase{"LongInt32", header(0, 1) + field(B_INT32_TYPE, "w", {"abcde"})},
        DamagedCase{"StringWithoutNul", header(0, 1) + field(B_STRING_TYPE, "w", {"abc"})},
        DamagedCase{"EmptyString", header(0, 1) + field(B_STRING_TYPE, "w", {""})},
        DamagedCase{"RefWithNul",
                    header(0, 1) + field(B_REF_TYPE, "refs", {std::string("/a\0/b", 5)})},
        DamagedCase{"TrailingJunk", kWinloc + "x"},
        DamagedCase{"TrailingField", kWinloc + field(B_RAW_TYPE, "x", {"a"})}),
    [](const testing::TestParamInfo<DamagedCase>& row) { return row.param.label; });

TEST(BMessage, EveryTruncationFails)
{
    std::string bytes;
    ASSERT_EQ(some_message().Flatten(&bytes), B_OK);
    // Cuts at every byte, so the end falls inside each number, name and entry as well as between
    // fields. Length 0 is included and must also give B_BAD_DATA, even if the empty vector's
    // pointer is null.
    for (size_t length = 0; length < bytes.size(); length++) {
        BMessage message = some_message();
        // A copy of exactly `length` bytes, so that reading past it is caught.
        std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        status_t status = message.Unflatten(cut.data(), cut.size());
        EXPECT_EQ(status, B_BAD_DATA) << "length " << length;
        EXPECT_TRUE(message.IsEmpty()) << "length " << length;
    }
    // The uncut bytes are accepted, so the failures above come from the cutting alone.
    BMessage whole;
    EXPECT_EQ(whole.Unflatten(bytes.data(), bytes.size()), B_OK);
    // A null pointer with a length above 0 is a caller's mistake, not damaged data, and so gets
    // the other error.
    EXPECT_EQ(BMessage().Unflatten(nullptr, 4), B_BAD_VALUE);
}

TEST(BMessage, PrintToStreamShowsEveryEntry)
{
    std::string out = capture_stdout([] { some_message().PrintToStream(); });
    // Fields come in the order they were added, with one line for each entry. Quotes and bytes
    // outside ASCII are escaped, and types without a readable form are shown as hex bytes.
    EXPECT_EQ(out, "BMessage('abcd') {\n"
                   "        refs = type 'RREF' \"/music/a.mp3\"\n"
                   "        refs = type 'RREF' \"/music/b \\\"x\\\".mp3\"\n"
                   "        name = type 'CSTR' \"Bj\\xf6rk\"\n"
                   "        name = type 'CSTR' \"\"\n"
                   "        count = type 'LONG' -7\n"
                   "        winloc = type 'BPNT' (100.5, -3)\n"
                   "        frame = type 'RECT' (100, 100, 399, 299)\n"
                   "        raw = type 'RAWT' <01 ff>\n"
                   "        none = type 'none' <>\n"
                   "}\n");

    // Codes with bytes that are not printable appear as eight hex digits instead of four quoted
    // characters, both for `what` and for a field's type; otherwise the newline in this one would
    // break the line.
    BMessage unprintable(0x0100000a);
    unprintable.AddData("x", 0x01020304, "\n", 1);
    out = capture_stdout([&] { unprintable.PrintToStream(); });
    EXPECT_EQ(out, "BMessage(0x0100000a) {\n"
                   "        x = type 0x01020304 <0a>\n"
                   "}\n");
    out = capture_stdout([] { BMessage().PrintToStream(); });
    EXPECT_EQ(out, "BMessage(0x00000000) {\n}\n");
}

} // namespace
