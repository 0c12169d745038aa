// The MP3 type test on "BEOS:TYPE", in the intake's form and the record's.
#include "SongStorageTestSupport.h"

#include "Constants.h"
#include "Mp3Tag.h"
#include "TagViewer_window.h"

#include <Entry.h>
#include <Node.h>

using namespace storage_test;

namespace {

// Each row describes one state of the BEOS:TYPE attribute and what two consumers make of it:
// Mp3Tag's constructor and TagViewer_window::is_mpeg_file. The fixture builds a new tagged file
// for the row, stores the attribute, and both parameterized tests then run against it. A row
// therefore fills in both verdicts, even where they agree.
struct TypeCase {
    const char* name;
    bool present;
    type_code type;
    std::string value;
    bool record; // the record takes it as MP3
    bool intake; // the intake takes it
    std::string intakeTrace;
    int intakeBeeps;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

// "@" stands for the file's path, which each line names.
const std::string kNotMpeg = "File was not 'audio/x-mpeg'. @\n";
const std::string kNoType = "File was not 'audio/x-mpeg'. @ (it has no type)\n";

// Replaces the first '@' alone. A trace without one, such as the empty trace of an accepted row,
// comes back unchanged.
std::string with_path(std::string trace, const std::string& path)
{
    size_t at = trace.find('@');
    if (at != std::string::npos)
        trace.replace(at, 1, path);
    return trace;
}
// The length 13 takes in the literal's terminating NUL after its 12 letters. Without the length
// the string would end at 12 bytes, which is the value the MpegWithoutNul row expects to be
// refused.
const std::string kMpeg("audio/x-mpeg", 13);

class MpegTypeRule : public testing::TestWithParam<TypeCase> {
protected:
    void SetUp() override
    {
        const TypeCase& c = GetParam();
        // The file ends in a complete 128-byte block, so a row that is refused is refused for its
        // type and not for want of a tag.
        fOriginal = music(2000) + block("Title", "Artist", "Album", "1999", "Comment", 4);
        fPath = fDir.file("song.mp3");
        test::write_file(fPath, fOriginal);
        // The Missing row leaves the attribute out altogether. That differs from NoBytes, where
        // the attribute exists with zero length and the intake prints another line.
        if (c.present)
            test::set_attr(fPath, "BEOS:TYPE", c.type, c.value);
    }

    test::TempDir fDir;
    std::string fPath;
    std::string fOriginal;
};

} // namespace

TEST_P(MpegTypeRule, RecordForm)
{
    const TypeCase& c = GetParam();
    entry_ref ref(fPath.c_str());
    test::Output output = test::capture([&] {
        Mp3Tag tag(&ref);
        if (c.record) {
            EXPECT_EQ(tag.InitCheck(), B_OK);
            EXPECT_STREQ(tag.title, "Title");
        } else {
            EXPECT_EQ(tag.InitCheck(), MIME_MISMATCH);
            // Pins the number behind the constant too, so that a changed definition fails here.
            EXPECT_EQ(tag.InitCheck(), 0x6d696d65);
            char text[] = "Must not land";
            // Edits the title of a refused record and then saves it. The save still answers B_OK,
            // so the proof that nothing was written is the comparison of the whole file after the
            // capture.
            tag.strncpy_space(text, tag.raw + 3, tag.title, 30);
            EXPECT_EQ(tag.WriteToDisk(), B_OK);
        }
    });
    // The record stays silent even when it refuses the file; the line and the beep are expected of
    // the intake alone.
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.beeps, 0);
    if (!c.record) {
        EXPECT_EQ(test::read_file(fPath), fOriginal) << "the file must stay untouched";
    }
}

TEST_P(MpegTypeRule, IntakeForm)
{
    const TypeCase& c = GetParam();
    BNode node(fPath.c_str());
    bool taken = false;
    test::Output output = test::capture([&] { taken = TagViewer_window::is_mpeg_file(node); });
    EXPECT_EQ(taken, c.intake);
    EXPECT_EQ(output.out, with_path(c.intakeTrace, fPath));
    EXPECT_EQ(output.beeps, c.intakeBeeps);
}

// Adding to kMpeg keeps its NUL inside the value: kMpeg + "junk" is 17 bytes with the NUL at index
// 12. The explicit lengths in the other rows also count a final NUL, as in 14 for the 13
// characters of "audio/x-mpeg3".
INSTANTIATE_TEST_SUITE_P(
    Values, MpegTypeRule,
    testing::Values(
        TypeCase{"Mpeg", true, 'MIMS', kMpeg, true, true, "", 0},
        TypeCase{"MpegAsString", true, B_STRING_TYPE, kMpeg, true, true, "", 0},
        TypeCase{"MpegNulAndMore", true, 'MIMS', kMpeg + "junk", true, true, "", 0},
        TypeCase{"MpegNulAndLongTail", true, 'MIMS', kMpeg + std::string(290, 'x'), true, true, "",
                 0},
        // The one value the two forms disagree on: 13 bytes without the NUL.
        TypeCase{"MpegThenAnotherByte", true, 'MIMS', "audio/x-mpegX", false, true, "", 0},
        TypeCase{"MpegWithoutNul", true, 'MIMS', "audio/x-mpeg", false, false, kNotMpeg, 1},
        TypeCase{"MoreLetters", true, 'MIMS', std::string("audio/x-mpeg3", 14), false, false,
                 kNotMpeg, 1},
        TypeCase{"OtherCase", true, 'MIMS', std::string("Audio/X-MPEG", 13), false, false, kNotMpeg,
                 1},
        TypeCase{"OtherType", true, 'MIMS', std::string("text/plain", 11), false, false, kNotMpeg,
                 1},
        TypeCase{"OnlyNul", true, 'MIMS', std::string(1, '\0'), false, false, kNotMpeg, 1},
        TypeCase{"NoBytes", true, 'MIMS', "", false, false,
                 "No BEOS:MIME attribute? @: B_OK (the type is empty)\n", 1},
        TypeCase{"Missing", false, 0, "", false, false, kNoType, 1}),
    [](const testing::TestParamInfo<TypeCase>& row) { return std::string(row.param.name); });

TEST(MpegTypeRuleIntake, NodeThatCannotOpenIsABeepAndALine)
{
    test::TempDir dir;
    BNode node(dir.file("gone.mp3").c_str());
    // Starts as true, so that the false checked below must come from the call.
    bool taken = true;
    test::Output output = test::capture([&] { taken = TagViewer_window::is_mpeg_file(node); });
    EXPECT_FALSE(taken);
    // A node that did not open has no path; the intake names the file
    // before it asks (Intake.AFolderOrAMissingFileIsNotTakenInAndSaysSo).
    EXPECT_EQ(output.out, with_path(kNoType, ""));
    EXPECT_EQ(output.beeps, 1);
}
