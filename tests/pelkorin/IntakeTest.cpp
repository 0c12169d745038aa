// Taking files in, the position text, stepping, and a window with no file.
#include "EditorSupport.h"

#include <Beep.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// `count` copies of one MP3 file, each with the MP3 type.
std::vector<std::string> songs(const test::TempDir& dir, int count, const std::string& prefix = "s")
{
    std::vector<std::string> paths;
    // A count of 0 has to return here, because the code below makes file 0 whatever the count; the
    // NoFile row relies on this to open a window with no song.
    if (count == 0)
        return paths;
    // Only file 0 comes from lame_mp3; the others are byte copies of it, so a selection of 16500
    // songs needs just one such call.
    paths.push_back(test::lame_mp3(
        dir, prefix + "0.mp3",
        {.title = "T", .artist = "A", .album = "L", .year = "2000", .comment = "C"}));
    std::string bytes = test::read_file(paths[0]);
    // The numbers are not padded, so the paths are ordered by number and not by name: s2 comes
    // before s10. A second set in the same folder needs its own prefix, or it would write over the
    // first.
    for (int i = 1; i < count; i++) {
        std::string path = dir.file(prefix + std::to_string(i) + ".mp3");
        test::write_file(path, bytes);
        test::set_mpeg_type(path);
        paths.push_back(path);
    }
    return paths;
}

// Returns the last line with its newline, so callers compare it with the expected text plus "\n".
std::string last_line(const std::string& trace)
{
    // `end` leaves out a final newline, so the search finds the one before the last line. For
    // "a\n1/12\n" the size is 7, `end` is 6, the search from index 5 finds the newline at 1, and
    // the result is "1/12\n". A trace of one line with text in it is returned whole, and an empty
    // trace stays empty.
    size_t end = trace.size() - (trace.empty() || trace.back() != '\n' ? 0 : 1);
    size_t start = trace.rfind('\n', end == 0 ? 0 : end - 1);
    return trace.substr(start == std::string::npos ? 0 : start + 1);
}

// A row opens a window on `files` songs, then steps back if `prev` is set, then drops `dropped`
// more; `shown` is the position text after all of that.
struct PositionCase {
    const char* name;
    int files;
    bool prev;   // step back from the first file, to the last
    int dropped; // files dropped afterwards
    const char* shown;
};

// GoogleTest finds this function by argument-dependent lookup and prints the row's name in its
// messages instead of the bytes of the struct.
void PrintTo(const PositionCase& c, std::ostream* out)
{
    *out << c.name;
}

class PositionText : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionText, ShowsNumberSlashCountAndTracesIt)
{
    const PositionCase& c = GetParam();
    test::TempDir dir;
    // These songs are taken in before the trace starts, so the trace holds only what the step and
    // the drop write.
    test::Editor editor(test::refs_message(songs(dir, c.files)));
    std::string trace = test::trace_of([&] {
        // A step back from the first file wraps to the last, so the row with 100 files stands at
        // 100/100 before its drop.
        if (c.prev)
            editor.Send(MSG_PREV);
        // A drop raises the count and leaves the position alone: 105 more songs turn 100/100 into
        // 100/205. The prefix "d" keeps them from writing over the "s" songs in the same folder.
        if (c.dropped > 0)
            editor.Send(test::refs_message(songs(dir, c.dropped, "d"), B_SIMPLE_DATA));
    });

    EXPECT_STREQ(editor.pos_view()->Text(), c.shown);
    // A row that neither steps nor drops sends nothing while the trace runs, so there is no traced
    // position to compare.
    if (c.prev || c.dropped > 0) {
        EXPECT_EQ(last_line(trace), std::string(c.shown) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Digits, PositionText,
                         testing::Values(PositionCase{"FirstOfTwelve", 12, false, 0, "1/12"},
                                         PositionCase{"TenOfTen", 10, true, 0, "10/10"},
                                         PositionCase{"HundredOf205", 100, true, 105, "100/205"},
                                         PositionCase{"NoFile", 0, false, 0, "0/0"}),
                         [](const testing::TestParamInfo<PositionCase>& row) {
                             // GoogleTest makes this part of the test's name, so it must be unique
                             // among the rows and hold only letters, digits and underscores.
                             return row.param.name;
                         });

TEST(Intake, OnlyMp3FilesAreTakenAndTheMessageIsEmptied)
{
    test::TempDir dir;
    std::vector<std::string> mp3 = songs(dir, 2);
    std::string text = dir.file("notes.txt");
    test::write_file(text, "hello");
    // The length 11 takes in the literal's NUL after the 10 characters of the type.
    test::set_attr(text, "BEOS:TYPE", 'MIMS', std::string("text/plain", 11));

    // The text file stands between the two songs, so the test also fails if a refused file ends
    // the intake early.
    BMessage drop = test::refs_message({mp3[0], text, mp3[1]}, B_SIMPLE_DATA);
    test::Editor editor;
    int32 beeps = beep_count();
    std::string trace = test::trace_of([&] { editor.Send(drop); });

    EXPECT_EQ(beep_count() - beeps, 1);
    EXPECT_NE(trace.find("File was not 'audio/x-mpeg'. " + text + "\n"), std::string::npos);
    EXPECT_STREQ(editor.pos_view()->Text(), "1/2");
    EXPECT_STREQ(editor.name_view()->Text(), "s0.mp3");
    // One step leads from s0 to s1, so the refused file holds no place in the list.
    editor.Send(MSG_NEXT);
    EXPECT_STREQ(editor.name_view()->Text(), "s1.mp3");
}

// A folder named like a song, with the type of one, and a file that is not
// there are not taken in, each with a beep and a line naming it.
TEST(Intake, AFolderOrAMissingFileIsNotTakenInAndSaysSo)
{
    test::TempDir dir;
    std::vector<std::string> mp3 = songs(dir, 1);
    std::string folder = dir.file("x.mp3");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // With a song's name and type on the folder, only its being a folder is left to turn it away.
    test::set_mpeg_type(folder);
    // This is read once the type is set and compared again after the save at the end, to show that
    // saving leaves the folder's type alone.
    std::string before = test::get_xattr(folder, "BEOS:TYPE");
    std::string gone = dir.file("gone.mp3");

    test::Editor editor;
    int32 beeps = beep_count();
    std::string trace = test::trace_of([&] {
        editor.Send(test::refs_message({folder, gone, mp3[0]}, B_SIMPLE_DATA));
    });

    EXPECT_EQ(beep_count() - beeps, 2);
    // A reverse search limited to index 0 is a test for a prefix: these lines must come first and
    // in this order, while whatever is traced after them is left open.
    EXPECT_EQ(trace.rfind("window::MessageReceived()\nNot a file: " + folder +
                              "\nfailure: not taken in: " + gone +
                              ": B_ENTRY_NOT_FOUND (no such file)\n",
                          0),
              0u)
        << trace;
    EXPECT_STREQ(editor.pos_view()->Text(), "1/1");
    EXPECT_STREQ(editor.name_view()->Text(), "s0.mp3");
    editor.Send(MSG_SAVE);
    EXPECT_EQ(test::get_xattr(folder, "BEOS:TYPE"), before);
}

// A long selection is looked at in stretches, on several threads, and in
// parts: the files are taken in their order, and those left out are told in
// theirs, wherever the stretches and the parts meet.
TEST(Intake, ALongSelectionIsTakenInOrderAndWhatIsLeftOutIsToldInOrder)
{
    test::TempDir dir;
    std::vector<std::string> files = songs(dir, 16500);
    // The attribute is removed by a direct system call, so its name is spelled with the "user."
    // prefix it has in the file system.
    auto untype = [](const std::string& p) { removexattr(p.c_str(), "user.BEOS:TYPE"); };
    // The path is already part of the selection and must stay the same, so the file is removed
    // before a folder takes its place.
    auto folder = [](const std::string& p) {
        std::filesystem::remove(p);
        mkdir(p.c_str(), 0755);
        test::set_mpeg_type(p);
    };
    // The fifo is given no type, yet the line expected for it is "Not a file" and not the one
    // about a missing type, so the kind of entry has to be judged before the type.
    auto fifo = [](const std::string& p) {
        std::filesystem::remove(p);
        mkfifo(p.c_str(), 0644);
    };
    auto text = [](const std::string& p) { test::set_attr(p, "BEOS:TYPE", 'MIMS', "text/plain"); };
    auto gone = [](const std::string& p) { std::filesystem::remove(p); };
    auto notMpeg = [&](size_t i) { return "File was not 'audio/x-mpeg'. " + files[i] + "\n"; };
    struct Odd {
        size_t index;
        std::function<void(const std::string&)> make;
        std::string told;
    };
    // The indexes 2047 and 2048, and 16383 and 16384, are neighbours on either side of a multiple
    // of 2048. Index 0 is left a song so that s0 is the first file shown, and 16499 is the very
    // last path.
    const std::vector<Odd> odd = {
        {1, gone, "failure: not taken in: " + files[1] + ": B_ENTRY_NOT_FOUND (no such file)\n"},
        {2047, text, notMpeg(2047)},
        {2048, folder, "Not a file: " + files[2048] + "\n"},
        {5000, fifo, "Not a file: " + files[5000] + "\n"},
        {16383, untype, "File was not 'audio/x-mpeg'. " + files[16383] + " (it has no type)\n"},
        {16384, gone,
         "failure: not taken in: " + files[16384] + ": B_ENTRY_NOT_FOUND (no such file)\n"},
        {16499, text, notMpeg(16499)},
    };
    // The expected text is joined in table order, so the rows must stay sorted by index to match
    // the order of the selection.
    std::string expected;
    for (const Odd& o : odd) {
        o.make(files[o.index]);
        expected += o.told;
    }

    test::Editor editor;
    int32 beeps = beep_count();
    std::string trace =
        test::trace_of([&] { editor.Send(test::refs_message(files, B_SIMPLE_DATA)); });

    std::string told;
    std::istringstream lines(trace);
    // Only the three kinds of refusal line are kept, so other output may come between them without
    // failing the comparison of their order.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("failure: not taken in: ", 0) == 0 || line.rfind("Not a file: ", 0) == 0 ||
            line.rfind("File was not 'audio/x-mpeg'. ", 0) == 0)
            told += line + "\n";
    }
    EXPECT_EQ(told, expected);
    EXPECT_EQ(beep_count() - beeps, static_cast<int32>(odd.size()));
    // 16500 paths less the 7 odd ones leave 16493.
    EXPECT_STREQ(editor.pos_view()->Text(), "1/16493");
    EXPECT_STREQ(editor.name_view()->Text(), "s0.mp3");
    // Stepping back wraps to the last file taken, which is s16498 because s16499 was refused.
    editor.Send(MSG_PREV);
    EXPECT_STREQ(editor.name_view()->Text(), "s16498.mp3");
    editor.Send(MSG_PREV);
    EXPECT_STREQ(editor.name_view()->Text(), "s16497.mp3");
}

TEST(Intake, DropOntoFilesLoadsNothingAndKeepsThePosition)
{
    test::TempDir dir;
    std::vector<std::string> first = songs(dir, 1);
    test::Editor editor(test::refs_message(first));
    // This text exists only in the control, so a reload caused by the drop would wipe it out.
    editor.control(Tags, Artist)->SetText("typed, not saved");

    std::string trace =
        test::trace_of([&] { editor.Send(test::refs_message(songs(dir, 2, "d"), B_SIMPLE_DATA)); });

    EXPECT_EQ(trace.find("read_tags()"), std::string::npos);
    EXPECT_EQ(editor.text(Tags, Artist), "typed, not saved");
    EXPECT_STREQ(editor.pos_view()->Text(), "1/3");
}

TEST(Intake, DropOntoAnEmptyWindowLoadsTheFirstNewFile)
{
    test::TempDir dir;
    test::Editor editor;
    std::string song = test::lame_mp3(dir, "late.mp3", {.title = "Tune", .artist = "Band"});
    // The length 8 is the 7 characters of "On disk" and the NUL. The song's tag is given no album,
    // so this text can only come from the attribute.
    test::set_attr(song, "Album", B_STRING_TYPE, std::string("On disk", 8));

    editor.Send(test::refs_message({song}, B_SIMPLE_DATA));

    EXPECT_STREQ(editor.pos_view()->Text(), "1/1");
    EXPECT_STREQ(editor.name_view()->Text(), "late.mp3");
    EXPECT_EQ(editor.text(Tags, Artist), "Band");
    EXPECT_EQ(editor.text(Attributes, Album), "On disk");
}

TEST(Intake, NextAndPrevWrapAroundWithABeep)
{
    test::TempDir dir;
    test::Editor editor(test::refs_message(songs(dir, 3)));
    int32 beeps = beep_count();
    std::string trace = test::trace_of([&] { editor.Send(MSG_PREV); });
    EXPECT_STREQ(editor.pos_view()->Text(), "3/3");
    EXPECT_EQ(beep_count() - beeps, 1);
    // The file left is saved before the move.
    EXPECT_EQ(trace.rfind("window::MessageReceived()\nsave()\nread_tags()\n", 0), 0u) << trace;
    EXPECT_EQ(last_line(trace), "3/3\n");

    // The count is taken afresh, since the step back has already beeped once.
    beeps = beep_count();
    trace = test::trace_of([&] { editor.Send(MSG_NEXT); });
    EXPECT_STREQ(editor.pos_view()->Text(), "1/3");
    EXPECT_EQ(beep_count() - beeps, 1);

    // This step goes from the first file to the second without wrapping, and the trace names the
    // new index, counted from 0, while the view counts from 1.
    trace = test::trace_of([&] { editor.Send(MSG_NEXT); });
    EXPECT_NE(trace.find("position++ 1\n"), std::string::npos);
    EXPECT_STREQ(editor.pos_view()->Text(), "2/3");
}

TEST(Intake, ModifierChangesSwitchAllModeAndItsText)
{
    test::TempDir dir;
    test::Editor editor(test::refs_message(songs(dir, 2)));
    // Each of these messages flips the mode, so the second one below returns to the position. The
    // load between them must not put a number in place of ALL.
    editor.Send(B_MODIFIERS_CHANGED);
    EXPECT_STREQ(editor.pos_view()->Text(), "ALL");
    editor.Send(MSG_LOAD);
    EXPECT_STREQ(editor.pos_view()->Text(), "ALL");
    editor.Send(B_MODIFIERS_CHANGED);
    EXPECT_STREQ(editor.pos_view()->Text(), "1/2");
}

// A window that took no file stays usable and touches no file.
TEST(EmptyWindow, StepsBeepAndTraceAndNothingElseHappens)
{
    test::Editor editor;
    struct Step {
        uint32 code;
        const char* trace;
        int beeps;
    } steps[] = {
        {MSG_NEXT, "window::MessageReceived()\nsave()\nfirst file_ref == NULL\n", 1},
        {MSG_PREV, "window::MessageReceived()\nsave()\nlast file_ref == NULL\n", 1},
        {MSG_SAVE, "window::MessageReceived()\nsave()\n", 0},
        {MSG_LOAD, "window::MessageReceived()\nread_tags()\nleaving read_file()\n", 0},
        {MSG_PLAY, "window::MessageReceived()\nfailure: not played: no file\n", 1},
        {MSG_ALL_RIGHT, "window::MessageReceived()\n", 0},
    };
    // The steps share one window and each trace is compared whole, so a step that left something
    // behind would show up in the ones after it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.trace);
        int32 beeps = beep_count();
        EXPECT_EQ(test::trace_of([&] { editor.Send(step.code); }), step.trace);
        EXPECT_EQ(beep_count() - beeps, step.beeps);
        EXPECT_STREQ(editor.pos_view()->Text(), "0/0");
    }

    // ALL mode over no file: the batch runs no step.
    editor.Send(B_MODIFIERS_CHANGED);
    // The typed text gives the copy something to carry. The trace must still end after the message
    // line, and the Title under Attributes must stay empty.
    editor.control(LeftForm, Title)->SetText("kept");
    EXPECT_EQ(test::trace_of([&] { editor.Send(MSG_TITLE_RIGHT); }), "window::MessageReceived()\n");
    editor.Send(B_MODIFIERS_CHANGED);
    EXPECT_STREQ(editor.pos_view()->Text(), "0/0");
    EXPECT_EQ(editor.text(Attributes, Title), "");
}

TEST(Dispatch, UnknownCodeIsTracedAndDumped)
{
    test::Editor editor;
    std::string trace = test::trace_of([&] { editor.Send('zzzz'); });
    EXPECT_EQ(trace.rfind("window::MessageReceived()\nSwitch(default).\n", 0), 0u) << trace;
    // The trace must be longer than its two fixed lines, which shows that a dump follows without
    // tying the test to its wording.
    EXPECT_GT(trace.size(), std::string("window::MessageReceived()\nSwitch(default).\n").size());
}

} // namespace
