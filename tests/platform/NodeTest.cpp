// BNode attributes on real extended attributes, checked with getfattr and
// setfattr so that the on-disk form is the one users see.
#include "Entry.h"
#include "File.h"
#include "Node.h"
#include "TestSupport.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The narrowing casts keep the low eight bits of each shift, so no masks are needed. B_INT32_TYPE,
// which is 'LONG', comes out as the four characters "LONG", first letter first on any byte order.
std::string type_prefix(type_code type)
{
    return {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
            static_cast<char>(type >> 8), static_cast<char>(type)};
}

// The value of user.NAME exactly as getfattr prints it with --only-values.
std::string getfattr_value(const std::string& path, const std::string& name)
{
    // --absolute-names stops getfattr from stripping the leading slash of the path and printing a
    // notice about it.
    test::CommandResult r =
        test::run({"getfattr", "--absolute-names", "--only-values", "-n", "user." + name, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Reads the way a caller has to: the size from GetAttrInfo, then that many bytes from ReadAttr. A
// failed GetAttrInfo gives "<missing>", so an absent attribute differs from an empty one, which
// gives "".
std::string read_whole(const BNode& node, const char* name)
{
    attr_info info;
    if (node.GetAttrInfo(name, &info) != B_OK)
        return "<missing>";
    // info.size leaves out the four bytes of the type code: "CSTRx" on disk has size 1 here.
    std::string value(static_cast<size_t>(info.size), '\0');
    ssize_t n = node.ReadAttr(name, info.type, 0, value.data(), value.size());
    EXPECT_EQ(n, info.size);
    return value;
}

// googletest builds a new fixture for each test, so each one starts with its own directory and a
// file without attributes. A skip in SetUp also keeps the test body from running.
class NodeAttributes : public testing::Test {
protected:
    void SetUp() override
    {
        if (!test::have_program("getfattr") || !test::have_program("setfattr"))
            GTEST_SKIP() << "the attr package (getfattr, setfattr) is not installed";
        file = dir.file("song.mp3");
        test::write_file(file, "data");
    }
    test::TempDir dir;
    std::string file;
};

// The label becomes part of the test's name, so it has to be unique in the list and made of
// letters, digits or underscores. The value is a std::string because it may hold NULs.
struct AttributeCase {
    const char* label;
    std::string name;
    type_code type;
    std::string bytes;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AttributeCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const AttributeCase& c, std::ostream* out)
{
    *out << c.label;
}

class AttributeRoundTrip : public NodeAttributes,
                           public testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeRoundTrip, KeepsNameTypeAndBytes)
{
    const AttributeCase& c = GetParam();
    {
        // The writing node is gone before the reading one is made, so the value has to come back
        // from the file and not from anything the first node kept.
        BNode node(file.c_str());
        ASSERT_EQ(node.InitCheck(), B_OK);
        EXPECT_EQ(node.WriteAttr(c.name.c_str(), c.type, 0, c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
    }
    BNode node(file.c_str());
    attr_info info;
    ASSERT_EQ(node.GetAttrInfo(c.name.c_str(), &info), B_OK);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.size, static_cast<int64>(c.bytes.size()));
    EXPECT_EQ(test::escaped(read_whole(node, c.name.c_str())), test::escaped(c.bytes));
    // On disk: "user." + name, the type code big-endian, then the bytes.
    EXPECT_EQ(test::escaped(getfattr_value(file, c.name)),
              test::escaped(type_prefix(c.type) + c.bytes));
}

// The explicit lengths count NULs that a plain literal would end at: "Hello\0" with 6 is five
// letters and one NUL. Some string values have no NUL at the end, and these must come back without
// one being added.
INSTANTIATE_TEST_SUITE_P(
    Values, AttributeRoundTrip,
    testing::Values(AttributeCase{"Text", "Title", B_STRING_TYPE, std::string("Hello\0", 6)},
                    AttributeCase{"OnlyTheNul", "Year", B_STRING_TYPE, std::string("\0", 1)},
                    AttributeCase{"Empty", "Comment", B_STRING_TYPE, ""},
                    AttributeCase{"NotUtf8", "Artist", B_STRING_TYPE,
                                  std::string("Bj\xf6rk \xff\xfe\x80\0", 10)},
                    AttributeCase{"Utf8", "Album", B_STRING_TYPE, "Mot\xc3\xb6rhead"},
                    AttributeCase{"InnerNuls", "raw", B_RAW_TYPE, std::string("\0\x01\0\x02", 4)},
                    AttributeCase{"OddName", "BEOS:TYPE \xe4", B_MIME_STRING_TYPE, "x/y"},
                    AttributeCase{"Long", "Comment", B_STRING_TYPE, std::string(3000, 'c')}),
    [](const testing::TestParamInfo<AttributeCase>& row) { return row.param.label; });

TEST_F(NodeAttributes, StringTypeReadsAsCstrInGetfattr)
{
    // The length 5 takes in the literal's closing NUL. getfattr leaves a final NUL out of its text
    // form, so only the hex form below shows it: 43535452 is CSTR, 536f6e67 is Song, then 00.
    BNode node(file.c_str());
    ASSERT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, "Song", 5), 5);
    test::CommandResult r = test::run({"getfattr", "--absolute-names", "-n", "user.Title", file});
    EXPECT_EQ(r.out, "# file: " + file + "\nuser.Title=\"CSTRSong\"\n\n");
    r = test::run({"getfattr", "--absolute-names", "-e", "hex", "-n", "user.Title", file});
    EXPECT_EQ(r.out, "# file: " + file + "\nuser.Title=0x43535452536f6e6700\n\n");
}

// The commands README gives for marking a file as MP3 by hand.
TEST_F(NodeAttributes, SetfattrCommandsGiveTheMpegType)
{
    // One value in the two notations setfattr takes: quoted text with an octal escape for the NUL,
    // and hex. Both store the 4 letters MIMS, the 12 of audio/x-mpeg and a NUL, 17 bytes in all,
    // of which GetAttrInfo reports 13.
    const std::vector<std::string> values = {"\"MIMSaudio/x-mpeg\\000\"",
                                             "0x4d494d53617564696f2f782d6d70656700"};
    for (const std::string& value : values) {
        test::CommandResult r = test::run({"setfattr", "-n", "user.BEOS:TYPE", "-v", value, file});
        ASSERT_EQ(r.status, 0) << r.err;
        BNode node(file.c_str());
        attr_info info;
        ASSERT_EQ(node.GetAttrInfo("BEOS:TYPE", &info), B_OK);
        EXPECT_EQ(info.type, B_MIME_STRING_TYPE) << value;
        EXPECT_EQ(info.size, 13) << value;
        char buffer[256];
        // Asking for B_STRING_TYPE is deliberate: the stored type is B_MIME_STRING_TYPE, and the
        // read still has to succeed.
        ASSERT_EQ(node.ReadAttr("BEOS:TYPE", B_STRING_TYPE, 0, buffer, sizeof buffer), 13);
        EXPECT_EQ(std::string(buffer, 13), std::string("audio/x-mpeg", 13)) << value;
        // Removing the attribute makes the second notation store its own value, so the round
        // cannot pass on what the first one left.
        ASSERT_EQ(test::run({"setfattr", "-x", "user.BEOS:TYPE", file}).status, 0);
    }
    // The helper the other tests use writes the same value.
    test::set_mpeg_type(file);
    EXPECT_EQ(getfattr_value(file, "BEOS:TYPE"), std::string("MIMSaudio/x-mpeg\0", 17));
}

TEST_F(NodeAttributes, ValuesOtherProgramsWroteReadWholeAsRawBytes)
{
    // Shorter than a type code, or not starting with one of ours: plain text
    // from setfattr or another tagger, "Hell" is no type.
    for (const std::string& value :
         {std::string(), std::string("a"), std::string("abc"), std::string("Hello World"),
          std::string("cstrlower"), std::string("\0\0\0\0abc", 7)}) {
        // set_xattr puts the bytes down as they are, with no type code in front, unlike set_attr,
        // which is given a type.
        test::set_xattr(file, "plain", value);
        BNode node(file.c_str());
        attr_info info;
        ASSERT_EQ(node.GetAttrInfo("plain", &info), B_OK);
        EXPECT_EQ(info.type, B_RAW_TYPE) << test::escaped(value);
        // Nothing is cut off when the start is no known code: "Hello World" has size 11, not 7.
        // Case counts too, so "cstrlower" is raw although "CSTR" is a type.
        EXPECT_EQ(info.size, static_cast<int64>(value.size()));
        EXPECT_EQ(test::escaped(read_whole(node, "plain")), test::escaped(value));
    }
    // One of our type codes: that type, and the bytes after it.
    const std::pair<std::string, type_code> prefixed[] = {
        {"LONG", B_INT32_TYPE}, {"CSTRx", B_STRING_TYPE}, {"RAWTHello", B_RAW_TYPE}};
    // "LONG" is a type code with nothing after it, so its value is empty. substr(4) is still valid
    // there, because a start equal to the length gives an empty string.
    for (const auto& [value, type] : prefixed) {
        test::set_xattr(file, "plain", value);
        BNode node(file.c_str());
        attr_info info;
        ASSERT_EQ(node.GetAttrInfo("plain", &info), B_OK);
        EXPECT_EQ(info.type, type) << value;
        EXPECT_EQ(read_whole(node, "plain"), value.substr(4));
    }
    // What could not be read back as written is not written.
    BNode node(file.c_str());
    // 'Hell' followed by "o" would be "Hello" on disk, which reads back as five raw bytes and not
    // as one byte of type 'Hell'. The attribute still holds "RAWTHello" from the last round of the
    // loop, and the refused write must leave that alone.
    EXPECT_EQ(node.WriteAttr("plain", 'Hell', 0, "o", 1), B_BAD_TYPE);
    EXPECT_EQ(read_whole(node, "plain"), "Hello");
}

TEST_F(NodeAttributes, ReadsAtMostTheLengthFromThePosition)
{
    BNode node(file.c_str());
    ASSERT_EQ(node.WriteAttr("Comment", B_STRING_TYPE, 0, "0123456789", 10), 10);
    char buffer[16] = {};
    EXPECT_EQ(node.ReadAttr("Comment", B_STRING_TYPE, 0, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Ten bytes from position 6 leave four, so the count returned is 4 although the buffer has
    // room for 16.
    EXPECT_EQ(node.ReadAttr("Comment", B_STRING_TYPE, 6, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // A position at or past the end is no error: it reads 0 bytes. Only a negative position is
    // refused.
    EXPECT_EQ(node.ReadAttr("Comment", B_STRING_TYPE, 10, buffer, sizeof buffer), 0);
    EXPECT_EQ(node.ReadAttr("Comment", B_STRING_TYPE, 1000, buffer, sizeof buffer), 0);
    EXPECT_EQ(node.ReadAttr("Comment", B_STRING_TYPE, 0, buffer, 0), 0);
    EXPECT_EQ(node.ReadAttr("Comment", B_STRING_TYPE, -1, buffer, 4), B_BAD_VALUE);
    // The type asked for is not checked.
    EXPECT_EQ(node.ReadAttr("Comment", B_INT32_TYPE, 0, buffer, 2), 2);
}

TEST_F(NodeAttributes, WriteReplacesTheWholeValue)
{
    BNode node(file.c_str());
    ASSERT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, "a long title", 13), 13);
    // Two bytes over thirteen: nothing of "a long title" may remain behind "ab", and the type
    // changes along with the bytes.
    ASSERT_EQ(node.WriteAttr("Title", B_RAW_TYPE, 0, "ab", 2), 2);
    attr_info info;
    ASSERT_EQ(node.GetAttrInfo("Title", &info), B_OK);
    EXPECT_EQ(info.type, B_RAW_TYPE);
    EXPECT_EQ(read_whole(node, "Title"), "ab");
    // A null pointer is accepted when the length is 0. The attribute then exists with an empty
    // value, which read_whole tells apart from a missing one.
    ASSERT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, nullptr, 0), 0);
    EXPECT_EQ(read_whole(node, "Title"), "");

    EXPECT_EQ(node.RemoveAttr("Title"), B_OK);
    EXPECT_EQ(node.GetAttrInfo("Title", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.RemoveAttr("Title"), B_ENTRY_NOT_FOUND);
}

TEST_F(NodeAttributes, RefusesBadArguments)
{
    BNode node(file.c_str());
    attr_info info;
    char buffer[4];
    EXPECT_EQ(node.GetAttrInfo("Title", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.ReadAttr("Title", B_STRING_TYPE, 0, buffer, sizeof buffer), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.GetAttrInfo("", &info), B_BAD_VALUE);
    EXPECT_EQ(node.GetAttrInfo(nullptr, &info), B_BAD_VALUE);
    EXPECT_EQ(node.GetAttrInfo("Title", nullptr), B_BAD_VALUE);
    // A write replaces the whole value, so a position other than 0 is refused.
    EXPECT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 1, "x", 1), B_BAD_VALUE);
    // Null data is refused only because the length is not 0; with length 0 it stores an empty
    // value.
    EXPECT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, nullptr, 1), B_BAD_VALUE);
    std::string longName(251, 'n'); // "user." makes it 256, one past the limit
    EXPECT_EQ(node.WriteAttr(longName.c_str(), B_STRING_TYPE, 0, "x", 1), B_NAME_TOO_LONG);
    // 250 characters and the five of "user." make 255, the longest name Linux takes.
    longName.pop_back();
    EXPECT_EQ(node.WriteAttr(longName.c_str(), B_STRING_TYPE, 0, "x", 1), 1);
}

TEST_F(NodeAttributes, MissingFileAndUnsetNode)
{
    BNode missing(dir.file("gone.mp3").c_str());
    EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
    attr_info info;
    char buffer[4];
    // A node that failed to open answers later calls with the error InitCheck gave. For a missing
    // file that is the same code as for a missing attribute, so InitCheck is what tells the two
    // apart.
    EXPECT_EQ(missing.GetAttrInfo("Title", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(missing.ReadAttr("Title", B_STRING_TYPE, 0, buffer, 4), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(missing.WriteAttr("Title", B_STRING_TYPE, 0, "x", 1), B_ENTRY_NOT_FOUND);

    BNode unset;
    EXPECT_EQ(unset.InitCheck(), B_NO_INIT);
    EXPECT_EQ(unset.GetAttrInfo("Title", &info), B_NO_INIT);
    // An entry_ref that names nothing is a bad argument to SetTo, which differs from the B_NO_INIT
    // of a node that was never set.
    entry_ref noRef;
    EXPECT_EQ(unset.SetTo(&noRef), B_BAD_VALUE);

    entry_ref ref(file.c_str());
    BNode fromRef(&ref);
    EXPECT_EQ(fromRef.InitCheck(), B_OK);
    EXPECT_EQ(std::string(fromRef.Path()), file);
    fromRef.Unset();
    EXPECT_EQ(fromRef.InitCheck(), B_NO_INIT);
}

TEST_F(NodeAttributes, DirectoriesHaveAttributesToo)
{
    BNode node(dir.path().c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    EXPECT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, "x", 2), 2);
    EXPECT_EQ(read_whole(node, "Title"), std::string("x", 2));
}

TEST_F(NodeAttributes, ReadsWholeValuesWhileAnotherWriterChangesTheirSize)
{
    // The two values differ in length and in letter, so a mix of them, or a cut one, can be
    // recognised from the bytes alone.
    const std::string small(10, 's'), large(3000, 'L');
    test::set_attr(file, "Comment", B_STRING_TYPE, small);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        BNode node(file.c_str());
        // Even rounds write the 10 bytes and odd rounds the 3000, without a pause, so the size
        // keeps changing under the reader.
        for (int i = 0; !stop; i++) {
            const std::string& value = i % 2 ? large : small;
            node.WriteAttr("Comment", B_STRING_TYPE, 0, value.data(), value.size());
        }
    });
    BNode node(file.c_str());
    std::string buffer(4096, '\0');
    int failures = 0, torn = 0;
    for (int i = 0; i < 4000; i++) {
        // ReadAttr alone, and as the program reads: the size first, then a
        // buffer of that size.
        size_t length = buffer.size();
        // Odd rounds leave a gap between the two calls in which the writer may act. A size of 3000
        // followed by the 10 small bytes is a whole value and passes. A size of 10 followed by ten
        // 'L' is a piece of the large one and counts as torn.
        if (i % 2) {
            attr_info info;
            if (node.GetAttrInfo("Comment", &info) != B_OK) {
                failures++;
                continue;
            }
            length = static_cast<size_t>(info.size);
        }
        ssize_t n = node.ReadAttr("Comment", B_STRING_TYPE, 0, buffer.data(), length);
        // The sign has to be looked at first, since compare takes an unsigned count. compare sets
        // the n bytes read against the whole expected string, so a wrong length fails as well as a
        // wrong byte.
        if (n < 0)
            failures++;
        else if (buffer.compare(0, n, n == 10 ? small : large) != 0 || (n != 10 && n != 3000))
            torn++;
    }
    stop = true;
    // The writer uses locals of this test by reference, so it has to end before they do.
    writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
}

// Listing the directory takes a descriptor of its own, which is counted too. Every call has that
// extra one, so compare two results and don't rely on a single count.
int open_descriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count++;
    return count;
}

// The host's hook types a file on the thread that set it, when a node there
// finds no type: the node answers with what the hook stored. Nothing else
// calls it: a typed file, another attribute, another thread.
TEST_F(NodeAttributes, ThreadTypeHookTypesAnUntypedFileWhereItIsSet)
{
    // The hook is a lambda without captures, and statics are what it can still reach. They outlive
    // the test, so calls is set back to 0 for a repeated run.
    static std::atomic<int> calls{0};
    static std::string seen;
    calls = 0;
    type_hook hook = [](const char* path) {
        calls++;
        seen = path;
        BNode(path).WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "audio/x-mpeg", 13);
        // Its own look does not call it again.
        attr_info info;
        BNode(path).GetAttrInfo("Title", &info);
        BNode(path).GetAttrInfo("BEOS:TYPE", &info);
    };
    // The hook is set on a thread made for this test, so the thread that runs the other tests
    // never has it.
    std::thread([&] {
        set_thread_type_hook(hook);
        // A thread started by the hooked one does not inherit the hook. It is joined at once, so
        // its look at the still untyped file comes before the hook has stored anything.
        std::thread([&] {
            BNode elsewhere(file.c_str());
            attr_info info;
            EXPECT_EQ(elsewhere.GetAttrInfo("BEOS:TYPE", &info), B_ENTRY_NOT_FOUND);
        }).join();
        BNode node(file.c_str());
        attr_info info;
        EXPECT_EQ(node.GetAttrInfo("Title", &info), B_ENTRY_NOT_FOUND);
        EXPECT_EQ(calls, 0);
        // This one call finds no type, runs the hook and answers with what it wrote. The reads
        // after it find a typed file, so the count stays at 1.
        ASSERT_EQ(node.GetAttrInfo("BEOS:TYPE", &info), B_OK);
        EXPECT_EQ(info.type, B_MIME_STRING_TYPE);
        EXPECT_EQ(read_whole(node, "BEOS:TYPE"), std::string("audio/x-mpeg", 13));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, file);
        set_thread_type_hook(nullptr);
    }).join();
    EXPECT_EQ(calls, 1);
}

// A node on a file that a BFile holds open takes the BFile's descriptor, and
// keeps it when the BFile goes; a node on another file opens its own.
TEST_F(NodeAttributes, NodeOnAnOpenFileSharesItsDescriptor)
{
    std::string other = dir.file("other.mp3");
    test::write_file(other, "data");
    // Held by pointer so that the BFile can be closed halfway through, while the node lives on.
    auto opened = std::make_unique<BFile>(file.c_str(), B_READ_WRITE);
    ASSERT_EQ(opened->InitCheck(), B_OK);
    // Counted with the BFile already open, so an equal count later means that the node opened
    // nothing.
    int before = open_descriptors();
    BNode node(file.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    EXPECT_EQ(open_descriptors(), before);
    {
        BNode elsewhere(other.c_str());
        EXPECT_EQ(open_descriptors(), before + 1);
    }
    EXPECT_EQ(node.WriteAttr("Year", B_STRING_TYPE, 0, "1999", 5), 5);
    opened.reset();
    // The count does not drop when the BFile goes, because the node still holds the shared
    // descriptor. It drops by one at Unset, when the last holder lets go.
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(read_whole(node, "Year"), std::string("1999", 5));
    EXPECT_EQ(test::get_xattr(file, "Year"), "CSTR" + std::string("1999", 5));
    node.Unset();
    EXPECT_EQ(open_descriptors(), before - 1);
}

// Another program put a new file in the open one's place: a node set to the
// path now is on the new file.
TEST_F(NodeAttributes, NodeOnAReplacedFileOpensTheNewOne)
{
    // Keeps the old file alive after the rename has taken its name away, so both files can be read
    // at the end.
    BFile held(file.c_str(), B_READ_WRITE);
    ASSERT_EQ(held.InitCheck(), B_OK);
    ASSERT_EQ(held.WriteAttr("Title", B_STRING_TYPE, 0, "old", 4), 4);
    std::string replacement = dir.file("new.mp3");
    test::write_file(replacement, "other data");
    test::set_attr(replacement, "Title", B_STRING_TYPE, std::string("new", 4));
    // The path is the same afterwards but the file behind it is another. Matching open files by
    // path alone would give the node the old descriptor and the title "old".
    ASSERT_EQ(rename(replacement.c_str(), file.c_str()), 0);

    BNode node(file.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    EXPECT_EQ(read_whole(node, "Title"), std::string("new", 4));
    EXPECT_EQ(read_whole(held, "Title"), std::string("old", 4));
}

TEST_F(NodeAttributes, ImmutableFileRefusesWritesAndKeepsItsValue)
{
    // Root also passes ordinary permission bits, so a read-only mode would not refuse these
    // writes; the immutable flag does.
    if (!test::running_as_root())
        GTEST_SKIP() << "chattr +i needs root";
    test::set_attr(file, "Year", B_STRING_TYPE, std::string("1999", 5));
    if (!test::set_immutable(file, true))
        GTEST_SKIP() << "this file system has no immutable flag";
    BNode node(file.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    // Changing a value, adding one and removing one are separate requests to the kernel, and each
    // has to report the refusal.
    EXPECT_EQ(node.WriteAttr("Year", B_STRING_TYPE, 0, "2024", 5), B_PERMISSION_DENIED);
    EXPECT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, "new", 4), B_PERMISSION_DENIED);
    EXPECT_EQ(node.RemoveAttr("Year"), B_PERMISSION_DENIED);
    EXPECT_EQ(read_whole(node, "Year"), std::string("1999", 5));
    // An immutable file cannot be deleted, not even by root, so the flag has to go before the
    // directory is cleaned up.
    test::set_immutable(file, false);
}

TEST_F(NodeAttributes, FullAttributeBlockGivesDeviceFullAndLosesNothing)
{
    BNode node(file.c_str());
    const std::string value(500, 'v');
    std::vector<std::string> written;
    ssize_t result = 0;
    // Up to 200 values of 500 bytes, 100,000 bytes in all. The loop stops at the first refusal,
    // and written lists only the names whose write succeeded.
    for (int i = 0; i < 200; i++) {
        std::string name = "a";
        name += std::to_string(i);
        result = node.WriteAttr(name.c_str(), B_RAW_TYPE, 0, value.data(), value.size());
        if (result < 0)
            break;
        written.push_back(name);
    }
    if (result >= 0)
        GTEST_SKIP() << "this file system holds 100 KB of attributes per file";
    EXPECT_EQ(result, B_DEVICE_FULL);
    // Needed before written[0] is used below.
    ASSERT_FALSE(written.empty());
    for (const std::string& name : written)
        EXPECT_EQ(read_whole(node, name.c_str()), value) << name;

    // Growing one that is there fails the same way and keeps the old value.
    const std::string bigger(3000, 'w');
    // The name is there already, so only the growth from 500 to 3000 bytes needs room. Removing
    // the old value before trying the new one would lose it here.
    EXPECT_EQ(node.WriteAttr(written[0].c_str(), B_RAW_TYPE, 0, bigger.data(), bigger.size()),
              B_DEVICE_FULL);
    EXPECT_EQ(read_whole(node, written[0].c_str()), value);
}

TEST_F(NodeAttributes, ValueOverTheKernelLimitGivesDeviceFull)
{
    BNode node(file.c_str());
    ASSERT_EQ(node.WriteAttr("Comment", B_STRING_TYPE, 0, "keep", 5), 5);
    // Linux allows at most 65536 bytes for one value, whatever the file system has free.
    const std::string huge(70000, 'h');
    EXPECT_EQ(node.WriteAttr("Comment", B_STRING_TYPE, 0, huge.data(), huge.size()), B_DEVICE_FULL);
    EXPECT_EQ(read_whole(node, "Comment"), std::string("keep", 5));
    // SIZE_MAX plus the four bytes of the type code would wrap round to 3, so the length has to be
    // refused before that sum is used and before any data is read.
    EXPECT_EQ(node.WriteAttr("Comment", B_STRING_TYPE, 0, huge.data(), SIZE_MAX), B_DEVICE_FULL);
}

TEST(NodeWithoutAttributes, AttributesAreMissingAndWritesSayUnsupported)
{
    // procfs keeps no user attributes.
    BNode node("/proc/self/status");
    ASSERT_EQ(node.InitCheck(), B_OK);
    attr_info info;
    char buffer[8];
    // Reading treats a file system without attributes like a file without this one. Only a write
    // tells the caller that they are unsupported.
    EXPECT_EQ(node.GetAttrInfo("Title", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.ReadAttr("Title", B_STRING_TYPE, 0, buffer, sizeof buffer), B_ENTRY_NOT_FOUND);
    // Others than root are turned away by the permission check that comes first.
    EXPECT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, "x", 2),
              test::running_as_root() ? B_UNSUPPORTED : B_PERMISSION_DENIED);
}

// A USB stick's FAT, where the kernel mounts one, and ramfs: the type comes
// from the content, read-only.
TEST(NodeWithoutAttributes, TypeReadsAsTheContentGivesIt)
{
    for (const char* type : {"ramfs", "vfat"}) {
        SCOPED_TRACE(type);
        test::TempDir dir;
        test::ScratchMount mounted(dir, type);
        // An empty path means the mount could not be made. Going on with the loop, instead of
        // skipping the test, still gives the other file system its turn.
        if (mounted.path().empty()) {
            std::cout << "skipped on " << type << ": " << mounted.why() << "\n";
            continue;
        }
        const std::string& stick = mounted.path();
        // The name ends in .bin so that it gives no hint of MP3, and the type can come only from
        // the bytes.
        std::string song = stick + "/song.bin";
        test::write_file(song,
                         test::read_file(PELKORIN_SOURCE_DIR "/samples/01-morning-light.mp3"));
        std::string notes = stick + "/notes.txt";
        test::write_file(notes, "Just words.\n");

        BNode node(song.c_str());
        ASSERT_EQ(node.InitCheck(), B_OK);
        attr_info info;
        ASSERT_EQ(node.GetAttrInfo("BEOS:TYPE", &info), B_OK);
        EXPECT_EQ(info.type, B_MIME_STRING_TYPE);
        EXPECT_EQ(read_whole(node, "BEOS:TYPE"), std::string("audio/x-mpeg\0", 13));
        // The type that was just read is not stored anywhere, so it can be neither replaced nor
        // removed.
        EXPECT_EQ(node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "text/plain", 11),
                  B_UNSUPPORTED);
        EXPECT_EQ(node.GetAttrInfo("Title", &info), B_ENTRY_NOT_FOUND);
        EXPECT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, "x", 2), B_UNSUPPORTED);
        EXPECT_EQ(node.RemoveAttr("BEOS:TYPE"), B_UNSUPPORTED);

        BNode text(notes.c_str());
        EXPECT_EQ(read_whole(text, "BEOS:TYPE"), std::string("text/plain\0", 11));
    }
}

TEST(NodeOnFifo, OpensWithoutWaitingForAWriter)
{
    test::TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    alarm(20); // a blocking open would hang here; the alarm ends the test instead
    BNode node(fifo.c_str());
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    alarm(0);
    EXPECT_EQ(node.InitCheck(), B_OK);
    attr_info info;
    EXPECT_EQ(node.GetAttrInfo("BEOS:TYPE", &info), B_ENTRY_NOT_FOUND);
    // Linux keeps user attributes only on files and folders.
    EXPECT_EQ(node.WriteAttr("Title", B_STRING_TYPE, 0, "x", 2), B_PERMISSION_DENIED);
}

} // namespace

// Two opens of one file, as two editors make: one holds the lock, the other
// is told so until it is let go; closing a node lets it go too.
TEST(NodeLock, IsExclusiveBetweenOpensOfOneFile)
{
    test::TempDir dir;
    std::string path = dir.file("song.mp3");
    test::write_file(path, "data");
    // Both opens are in one process and still have to shut each other out, so the lock belongs to
    // the open file and not to the process. The two BFiles therefore cannot share a descriptor.
    BFile first(path.c_str(), B_READ_WRITE);
    BFile second(path.c_str(), B_READ_WRITE);
    ASSERT_EQ(first.Lock(), B_OK);
    EXPECT_EQ(second.Lock(), B_BUSY);
    EXPECT_EQ(first.Unlock(), B_OK);
    EXPECT_EQ(second.Lock(), B_OK);
    second.Unset();
    EXPECT_EQ(first.Lock(), B_OK);
    BNode unset;
    EXPECT_EQ(unset.Lock(), B_NO_INIT);
}

namespace {

// The test that glance_at_files applies to each value. It writes a NUL over the last byte so that
// strcmp has an end to stop at, which needs a length of at least 1 and a buffer it may change. For
// the 13 bytes of "audio/x-mpeg" with its NUL, that changes nothing.
bool names_mpeg(char* value, ssize_t length)
{
    value[length - 1] = '\0';
    return strcmp(value, "audio/x-mpeg") == 0;
}

} // namespace

// Many files looked at together, in stretches on several threads: each
// answer is that file's, wherever the stretches meet.
TEST(NodeGlance, PassesOnlyOpenRegularFilesWhoseAttributeIsTaken)
{
    test::TempDir dir;
    const size_t kFiles = 9000;
    std::vector<entry_ref> refs(kFiles);
    std::vector<bool> expected(kFiles, true);
    for (size_t i = 0; i < kFiles; i++) {
        std::string path = dir.file("f" + std::to_string(i) + ".mp3");
        test::write_file(path, "x");
        test::set_mpeg_type(path);
        refs[i] = entry_ref(path.c_str());
    }
    // One file that is altered after all have been made: make gets its path, and passes is the
    // answer then expected for it.
    struct Odd {
        size_t index;
        std::function<void(const std::string& path)> make;
        bool passes;
    };
    // The altered files include the first, the last and the neighbours 2047 and 2048, and 4500 and
    // 4501, so an answer stored one place off shows up.
    const Odd odd[] = {
        {0, [](const std::string& p) { std::filesystem::remove(p); }, false},
        {2047, [](const std::string& p) { test::set_attr(p, "BEOS:TYPE", 'MIMS', "text/plain"); },
         false},
        {2048,
         [](const std::string& p) {
             // The folder carries the right type, so it is turned down only for not being a
             // regular file.
             std::filesystem::remove(p);
             mkdir(p.c_str(), 0755);
             test::set_mpeg_type(p);
         },
         false},
        {2249, [](const std::string& p) { removexattr(p.c_str(), "user.BEOS:TYPE"); }, false},
        {4500, [](const std::string& p) { test::set_attr(p, "BEOS:TYPE", 'MIMS', ""); }, false},
        {4501,
         [](const std::string& p) {
             std::filesystem::remove(p);
             mkfifo(p.c_str(), 0644);
         },
         false},
        {6000,
         [&](const std::string& p) {
             // The link leads to file 1, which stays a typed regular file, so links are followed
             // and this one passes.
             std::filesystem::remove(p);
             std::filesystem::create_symlink(refs[1].path(), p);
         },
         true},
        {kFiles - 1, [](const std::string& p) { std::filesystem::remove(p); }, false},
    };
    for (const Odd& o : odd) {
        o.make(refs[o.index].path());
        expected[o.index] = o.passes;
    }
    // A ref that names nothing takes up its place in the array and has to answer false without
    // shifting the answers after it.
    refs[3] = entry_ref();
    expected[3] = false;

    // glance_at_files fills a plain array of bool. std::vector<bool> packs its values into bits
    // and has no such array to hand out.
    std::unique_ptr<bool[]> passed(new bool[kFiles]);
    glance_at_files(refs.data(), kFiles, "BEOS:TYPE", 256, names_mpeg, passed.get());
    for (size_t i = 0; i < kFiles; i++)
        EXPECT_EQ(passed[i], expected[i]) << refs[i].path() << " at " << i;
}
