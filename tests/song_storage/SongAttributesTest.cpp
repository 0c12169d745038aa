// The Song attributes: reading, writing, and naming the status of a failure.
#include "SongStorageTestSupport.h"

#include <Beep.h>

#include "Constants.h"
#include "TagViewer_window.h"

#include <Node.h>
#include <String.h>

#include <optional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace storage_test;

namespace {

// The tests index this array with a Field, so its order has to follow the values of that enum.
const char* const kNames[] = {"Title", "Artist", "Album", "Year", "Comment"};
static_assert(per_field(kNames), "kNames: each field's attribute name");

// The raw form in which test::get_xattr returns a string attribute: four type bytes, then the
// value. "1999" with its NUL is thus expected as nine bytes.
std::string cstr(const std::string& bytes)
{
    return "CSTR" + bytes;
}

} // namespace

// ---- Read rule ----------------------------------------------------------

// The attribute's stored bytes (none: no attribute), and what reading it
// gives: the text (none: not read), the trace and the beeps.
struct ReadCase {
    const char* name;
    Field field;
    // An empty string here is not the same as no value: it stores an attribute of zero bytes,
    // which is expected to beep without a line, while a missing attribute prints a line without a
    // beep.
    std::optional<std::string> value = std::nullopt;
    // An empty text means that the read succeeded and gave "", as for a lone NUL. No text means
    // that read_attribute has to return false.
    std::optional<std::string> text = std::nullopt;
    std::string trace = "";
    int beeps = 0;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadAttribute : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadAttribute, FollowsTheReadRule)
{
    const ReadCase& c = GetParam();
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(100));
    // Rows without a value skip this step, so the node has no such attribute when it is read.
    if (c.value)
        test::set_attr(path, kNames[c.field], B_STRING_TYPE, *c.value);

    BNode node(path.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    BString text;
    bool read = false;
    test::Output output =
        test::capture([&] { read = TagViewer_window::read_attribute(node, c.field, &text); });
    EXPECT_EQ(read, c.text.has_value());
    if (c.text) {
        EXPECT_EQ(test::escaped(text.Bytes()), test::escaped(*c.text));
    }
    EXPECT_EQ(output.out, c.trace);
    EXPECT_EQ(output.beeps, c.beeps);
}

// The names of the long rows count the text without its NUL: Of255 stores 256 bytes and Of256
// stores 257, one on each side of that size. The explicit lengths of the short rows decide whether
// a NUL is stored: "ab\0cd" with 5 ends at the 'd', with 6 it takes in the literal's own NUL.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadAttribute,
    testing::ValuesIn(std::vector<ReadCase>{
        {.name = "Text",
         .field = Artist,
         .value = std::string("Band name", 10),
         .text = "Band name"},
        {.name = "OnlyANul", .field = Title, .value = std::string(1, '\0'), .text = ""},
        {.name = "Utf8Unchanged",
         .field = Album,
         .value = std::string("Bj\xc3\xb6rk", 7),
         .text = "Bj\xc3\xb6rk"},
        {.name = "ZeroBytes", .field = Album, .value = "", .beeps = 1},
        {.name = "MissingTitle", .field = Title, .trace = "no Title attribute\n"},
        {.name = "MissingArtist", .field = Artist, .trace = "no Artist attribute\n"},
        {.name = "MissingAlbum", .field = Album, .trace = "no Album attribute\n"},
        {.name = "MissingYear", .field = Year, .trace = "no Year attribute\n"},
        {.name = "MissingComment", .field = Comment, .trace = "no Comment attribute\n"},
        // Stored by another program without the final NUL: nothing is lost.
        {.name = "WithoutFinalNul", .field = Year, .value = "1999", .text = "1999"},
        {.name = "OneByteWithoutNul", .field = Year, .value = "7", .text = "7"},
        {.name = "EndsAtAnEarlierNul",
         .field = Comment,
         .value = std::string("ab\0cd", 5),
         .text = "ab"},
        {.name = "EarlierNulAndFinalNul",
         .field = Comment,
         .value = std::string("ab\0cd", 6),
         .text = "ab"},
        // Longer than the first buffer: read whole.
        {.name = "Of255",
         .field = Comment,
         .value = std::string(255, 'a') + '\0',
         .text = std::string(255, 'a')},
        {.name = "Of256",
         .field = Comment,
         .value = std::string(256, 'b') + '\0',
         .text = std::string(256, 'b')},
        {.name = "Of300", .field = Title, .value = music(300) + '\0', .text = music(300)},
        {.name = "Of300WithoutNul", .field = Title, .value = music(300), .text = music(300)},
        {.name = "Of3000", .field = Comment, .value = music(3000) + '\0', .text = music(3000)}}),
    [](const testing::TestParamInfo<ReadCase>& row) { return std::string(row.param.name); });

// A plain TEST beside the parameterized suite of the same name: it does not use the fixture class
// and has no row to read.
TEST(ReadAttribute, NodeThatIsNotOpenCountsAsMissing)
{
    test::TempDir dir;
    BNode node(dir.file("gone.mp3").c_str());
    BString text;
    // Starts as true, so that a call which merely left the result alone could not pass.
    bool read = true;
    test::Output output =
        test::capture([&] { read = TagViewer_window::read_attribute(node, Year, &text); });
    EXPECT_FALSE(read);
    EXPECT_EQ(output.out, "no Year attribute\n");
    EXPECT_EQ(output.beeps, 0);
}

// ---- Write rule ---------------------------------------------------------

struct WriteCase {
    const char* name;
    Field field;
    // The text without its final NUL. The test adds that byte itself when it works out the stored
    // value.
    std::string text;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteAttribute : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteAttribute, StoresTheTextAndItsNulAndReadsBackTheSame)
{
    const WriteCase& c = GetParam();
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(100));
    // A longer value before, to see that it is replaced, not overlaid.
    test::set_attr(path, kNames[c.field], B_STRING_TYPE, std::string(400, 'z') + '\0');

    BNode node(path.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    test::Output output =
        test::capture([&] { TagViewer_window::write_attribute(node, c.field, c.text.c_str()); });
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.beeps, 0);
    // Looks at the stored bytes and not just at what the reader returns, because the reader also
    // accepts a value without its NUL and would hide a missing one. For the Empty row the expected
    // bytes are "CSTR" and a single NUL.
    EXPECT_EQ(test::escaped(test::get_xattr(path, kNames[c.field])),
              test::escaped(cstr(c.text + '\0')));

    BString text;
    // Reads the value back through the program's own reader, so that the two rules are held to
    // each other. The capture keeps whatever the read prints out of the test's output.
    test::capture([&] { EXPECT_TRUE(TagViewer_window::read_attribute(node, c.field, &text)); });
    EXPECT_EQ(text.Bytes(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, WriteAttribute,
                         testing::Values(WriteCase{"Text", Title, "A title"},
                                         // The empty text stays an attribute: the NUL byte alone.
                                         WriteCase{"Empty", Artist, ""},
                                         WriteCase{"YearOfAnyLength", Year, "the year 1999"},
                                         WriteCase{"Utf8Unchanged", Album, "Sigur R\xc3\xb3s"},
                                         WriteCase{"Of300", Comment, music(300)}),
                         [](const testing::TestParamInfo<WriteCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(WriteAttribute, ValueTooLargeForTheFileSystemIsOneReportedLine)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(100));
    BNode node(path.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    // The expected status depends on the file system under the temporary directory refusing 100000
    // bytes in one attribute for lack of space. On one that stores such a value this test would
    // fail.
    std::string huge = music(100000);
    test::Output output =
        test::capture([&] { TagViewer_window::write_attribute(node, Comment, huge.c_str()); });
    // The adjacent literals join without a space, so the expected line really runs
    // "comment.Length()writing comment attribute". The path comes last, followed by the only
    // newline.
    EXPECT_EQ(output.out, "failure: written_bytes != comment.Length()"
                          "writing comment attribute: B_DEVICE_FULL (no space left) " +
                              path + "\n");
    EXPECT_EQ(output.beeps, 1);
}

TEST(WriteAttribute, ImmutableFileIsOneReportedLineAndStaysUnchanged)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "chattr +i needs root";
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(100));
    // The old value has to be stored before the flag is set, since afterwards this write would be
    // refused as well.
    test::set_attr(path, "Title", B_STRING_TYPE, std::string("Old", 4));
    // Some file systems do not support the flag; there the test is skipped, because the write
    // would simply succeed.
    if (!test::set_immutable(path, true))
        GTEST_SKIP() << "chattr +i does not work on " << dir.path();
    BNode node(path.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    test::Output output =
        test::capture([&] { TagViewer_window::write_attribute(node, Title, "New"); });
    // The flag comes off before the results are checked. Not even root can delete an immutable
    // file, so the temporary directory could not be emptied while it is set.
    test::set_immutable(path, false);
    EXPECT_EQ(output.out, "failure: written_bytes != title.Length()"
                          "writing title attribute: B_PERMISSION_DENIED (the file may not be "
                          "changed: read-only, immutable or another user's) " +
                              path + "\n");
    EXPECT_EQ(output.beeps, 1);
    EXPECT_EQ(test::get_xattr(path, "Title"), cstr(std::string("Old", 4)));
}

// A Year write refused for want of permission. Root passes every permission
// check, so the write runs as "nobody" in a child.
TEST(WriteAttribute, PermissionDeniedIsOneReportedLine)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(100));
    test::set_attr(path, "Year", B_STRING_TYPE, std::string("1999", 5));
    // Mode 0444 still lets the node open for reading but denies writing, to the owner as well. The
    // attribute is stored first, while the file can still be changed.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Text still waiting in the stdio buffer would be copied into the child by fork, and the
    // child's own flush would send it down the pipe as if the write had printed it.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        // From here on what the child prints goes to the parent through the pipe. The child's
        // printf output still needs a flush before it gets there.
        dup2(pipeFds[1], STDOUT_FILENO);
        // Opened before the user changes, so that opening does not depend on whether "nobody" may
        // enter the temporary directory.
        BNode node(path.c_str());
        if (node.InitCheck() != B_OK)
            _exit(100);
        // The group has to change first: once setuid has given up root, setgid would be refused.
        // When the tests do not run as root this step is skipped, and the file's mode alone denies
        // the write.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(101);
        // The child inherits the parent's count, so the beeps of this write are the difference and
        // not the total.
        int32 before = beep_count();
        TagViewer_window::write_attribute(node, Year, "2000");
        // _exit does not flush stdio, so without this the reported line would be lost.
        fflush(stdout);
        // The beeps travel back as the exit status, with 100 and 101 kept for a failed setup.
        // _exit also runs no destructors, which leaves the temporary directory to the parent; a
        // normal return would go on with the test in both processes.
        _exit(beep_count() - before);
    }
    // The parent has to close its own copy of the write end. The read below reports the end of the
    // data when the last writer is gone, so with this copy open the loop would wait forever.
    close(pipeFds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    // Drains the pipe before waiting for the child. In the other order a child blocked on a full
    // pipe and a parent blocked in waitpid would hold each other up.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Separates a failed setup from a wrong count: 100 means that the node did not open, 101 that
    // the user could not be changed.
    ASSERT_LT(WEXITSTATUS(status), 100) << "the child could not set itself up";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "beeps";
    EXPECT_EQ(out, "failure: written_bytes != year.Length()writing year attribute: "
                   "B_PERMISSION_DENIED (the file may not be changed: read-only, immutable "
                   "or another user's) " +
                       path + "\n");
    // The refused write must leave the old value whole, with its NUL, and not removed or cut
    // short.
    EXPECT_EQ(test::get_xattr(path, "Year"), cstr(std::string("1999", 5)));
}

TEST(WriteAttribute, FailedWriteDoesNotStopTheNextOne)
{
    test::TempDir dir;
    std::string path = mp3_file(dir, "song.mp3", music(100));
    BNode node(path.c_str());
    std::string huge = music(100000);
    test::Output output = test::capture([&] {
        TagViewer_window::write_attribute(node, Album, huge.c_str());
        TagViewer_window::write_attribute(node, Year, "2001");
    });
    // One beep and one line for two writes: they belong to the album, and the year that follows is
    // stored in silence.
    EXPECT_EQ(output.beeps, 1);
    EXPECT_EQ(output.out, "failure: written_bytes != album.Length()"
                          "writing album attribute: B_DEVICE_FULL (no space left) " +
                              path + "\n");
    EXPECT_EQ(test::get_xattr(path, "Year"), cstr(std::string("2001", 5)));
}

// ---- error_check --------------------------------------------------------

struct NamedCode {
    long code;
    // Everything expected after the label, including the space before the newline. Code 0 with
    // "label: " gives "label: B_OK " and a line end.
    const char* text;
};

class ErrorCheckNamed : public testing::TestWithParam<NamedCode> {};

TEST_P(ErrorCheckNamed, PrintsTheMessageAndTheNameOnOneLine)
{
    const NamedCode& c = GetParam();
    test::Output output = test::capture([&] { TagViewer_window::error_check("label: ", c.code); });
    EXPECT_EQ(output.out, std::string("label: ") + c.text);
    // Naming a code makes no sound, so the beep that the failed writes above count is not made by
    // error_check.
    EXPECT_EQ(output.beeps, 0);
}

// The codes are written as numbers and not as constants, so each row ties a number to its printed
// name, and a constant that changed its value would show up here.
INSTANTIATE_TEST_SUITE_P(Codes, ErrorCheckNamed,
                         testing::Values(NamedCode{0, "B_OK \n"}, NamedCode{-1, "B_ERROR \n"},
                                         NamedCode{-2147459069L, "B_ENTRY_NOT_FOUND \n"},
                                         NamedCode{-2147459072L, "B_FILE_ERROR \n"},
                                         NamedCode{-2147483633L, "B_NOT_ALLOWED \n"},
                                         NamedCode{-2147459065L, "B_DEVICE_FULL \n"},
                                         NamedCode{-2147483648L, "B_NO_MEMORY \n"},
                                         NamedCode{-2147483643L, "B_BAD_VALUE \n"},
                                         NamedCode{-2147483634L, "B_BUSY \n"},
                                         NamedCode{-2147483635L, "B_NO_INIT \n"},
                                         NamedCode{-2147483646L, "B_PERMISSION_DENIED \n"},
                                         NamedCode{-2147459070L, "B_FILE_EXISTS \n"}));

TEST(ErrorCheck, OtherCodesLeaveTheLineOpen)
{
    // For these codes error_check prints the label alone, with neither a name nor a newline.
    for (long code : {long(B_IO_ERROR), long(B_FILE_TOO_LARGE), long(MIME_MISMATCH), 3L, 13L}) {
        SCOPED_TRACE(code);
        test::Output output = test::capture([&] {
            TagViewer_window::error_check("No BEOS:MIME attribute? ", code);
            // Shows where the line was left: "next" has to land directly behind the label.
            printf("next\n");
        });
        EXPECT_EQ(output.out, "No BEOS:MIME attribute? next\n");
        EXPECT_EQ(output.beeps, 0);
    }
}
