// ALL-mode batches over thousands of files under pressure: a request to end
// the program in the middle, and two windows batching the same files.
#include "EditorRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

using namespace e2e;

namespace {

// `count` copies of a sample, typed, in a folder of their own below `dir`
// (removed by the test: the scratch folder's clean-up looks at each file).
std::vector<std::string> many_songs(const test::TempDir& dir, int count)
{
    std::string folder = dir.file("batch");
    std::filesystem::create_directory(folder);
    std::string bytes = test::read_file(sample_path("01-morning-light.mp3"));
    std::vector<std::string> files;
    for (int i = 0; i < count; i++) {
        std::string path = folder + "/" + std::to_string(10000 + i) + ".mp3";
        test::write_file(path, bytes);
        test::set_mpeg_type(path);
        files.push_back(path);
    }
    return files;
}

std::string joined(const std::vector<std::string>& files)
{
    std::string list;
    for (const std::string& file : files)
        list += file + "\n";
    return list;
}

// Runs "script" over the files of "list" in `dir`, the trace going through
// a pipe into "trace", and once the trace has reached a line that `mark` (a
// shell pattern) matches sends `signal`. Until the signal has been sent the
// pipe is read no further: the batch, its trace held up, waits there, so that
// the signal comes in the middle of the batch however late this test gets
// its turn; then the rest of the trace is read. Its standard output is
// "status N", N the status the program ended with.
test::CommandResult end_in_the_middle(const test::TempDir& dir, const char* signal,
                                      const char* mark)
{
    const char* kScript = R"(
trace=$1/trace
mkfifo "$1/pipe" || exit 1
"$2" --no-sniff --script "$1/script" --files-from "$1/list" >"$1/pipe" 2>"$1/err" &
pid=$!
exec 3<"$1/pipe"
: >"$trace"
while IFS= read -r line <&3; do
  printf '%s\n' "$line" >>"$trace"
  case $line in $4) break ;; esac
done
kill -"$3" "$pid"
cat <&3 >>"$trace"
wait "$pid"
echo "status $?"
)";
    return test::run(
        {"/bin/sh", "-c", kScript, "sh", dir.path(), build_path("tracker-run"), signal, mark}, "",
        {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.path()});
}

} // namespace

// SIGTERM (as `kill` sends) and SIGHUP (as a logout sends) in the middle of
// a batch that gives every file an Album attribute: the program ends as the
// signal says, every file is whole (old or new), and the trace reaches
// every file written (no file was written after the trace went out).
TEST(Batches, ARequestToEndFinishesTheFileInHandAndTheTrace)
{
    for (const char* signal : {"TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        std::vector<std::string> files = many_songs(dir, 5000);
        test::write_file(dir.file("list"), joined(files));
        test::write_file(dir.file("script"),
                         "tab left 1\ntype LeftForm Album Tidewater\nmodifier\nclick >Album\n");
        std::string original = test::read_file(files[0]);
        test::CommandResult r = end_in_the_middle(dir, signal, "lrig:loop: 1[0-9][0-9]");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out,
                  std::string("status ") + (std::string(signal) == "TERM" ? "143" : "129") + "\n")
            << test::read_file(dir.file("err"));

        std::string trace = test::read_file(dir.file("trace"));
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), '\n');
        EXPECT_EQ(trace.find("window destructor"), std::string::npos) << "the batch had ended";
        // The last file the trace reaches; its save is whole in the trace.
        std::smatch last;
        std::string::const_iterator from = trace.begin();
        int named = -1;
        for (std::smatch m;
             std::regex_search(from, trace.cend(), m, std::regex("lrig:loop: (\\d+)\n"));
             from = m.suffix().first)
            named = std::stoi(m[1]);
        ASSERT_GE(named, 100);
        ASSERT_LT(named, 4999) << "the batch was nearly done: the test proves nothing";

        int written = 0;
        for (size_t i = 0; i < files.size(); i++) {
            bool exists = false;
            std::string album = test::get_xattr(files[i], "Album", &exists);
            // Old (no Album) or new, and the data untouched either way.
            EXPECT_TRUE(!exists || album == stored("Tidewater")) << files[i];
            EXPECT_EQ(test::read_file(files[i]), original) << files[i];
            if (exists) {
                written++;
                EXPECT_LE(static_cast<int>(i), named)
                    << "written but not in the trace: " << files[i];
            } else {
                EXPECT_GE(static_cast<int>(i), named)
                    << "in the trace but not written: " << files[i];
            }
        }
        EXPECT_GE(written, named);
        std::filesystem::remove_all(dir.file("batch"));
    }
}

// Two windows, one batching the tag's Album and then the Title attribute,
// the other the Artist attribute and then the tag's Year, over the same
// 2,000 files at the same time: every file ends with all four.
TEST(Batches, TwoWindowsBatchingOtherFieldsLoseNothing)
{
    test::TempDir dir;
    test::TempDir albumRun;
    test::TempDir yearRun;
    std::vector<std::string> files = many_songs(dir, 2000);

    Session album, year;
    std::thread first([&] {
        album = replay(albumRun,
                       "tab right 1\ntype RightForm Album Tidewater\nmodifier\nclick <Album\n"
                       "tab left 1\ntab right 0\ntype LeftForm Title Harbour\nclick >Title\n",
                       files);
    });
    std::thread second([&] {
        year = replay(yearRun,
                      "tab left 1\ntype LeftForm Artist Quartet\nmodifier\nclick >Artist\n"
                      "tab left 0\ntab right 1\ntype RightForm Year 1977\nclick <Year\n",
                      files);
    });
    first.join();
    second.join();

    ASSERT_EQ(album.status, 0) << album.err;
    ASSERT_EQ(year.status, 0) << year.err;
    int lost = 0;
    for (const std::string& file : files) {
        std::string tag = last_128(file);
        bool both = tag.substr(63, 30) == id3_field("Tidewater", 30) && tag.substr(93, 4) == "1977";
        std::string title = test::get_xattr(file, "Title");
        std::string artist = test::get_xattr(file, "Artist");
        bool all = both && title == stored("Harbour") && artist == stored("Quartet");
        if (!all && lost++ < 5)
            ADD_FAILURE() << file << ": " << test::escaped(tag) << " Title " << test::escaped(title)
                          << " Artist " << test::escaped(artist);
        // The rest of the tag is the sample's own.
        EXPECT_EQ(tag.substr(0, 63), last_128(sample_path("01-morning-light.mp3")).substr(0, 63));
    }
    EXPECT_EQ(lost, 0);
    std::filesystem::remove_all(dir.file("batch"));
}

// SIGTERM while a save is under way: it is held up on purpose, waiting for
// a lock this test holds on the file (as another Pelkorin window writing the
// file would), once the request to end has been delivered. The save then
// finishes the whole file, tag and attributes, before the program ends.
TEST(Batches, ARequestToEndDuringASaveLetsItFinishTheWholeFile)
{
    if (!test::have_program("flock"))
        GTEST_SKIP() << "flock (util-linux) is not installed";
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    test::write_file(dir.file("script"), "type Tags Title Whole\ntype Attributes Title Whole\n"
                                         "type Attributes Album Whole\nclick Save\n");
    // Holds the lock; once the editor has the file open a second time (its
    // save looking for the file where it is now), asks it to end, waits
    // until the signal has been taken, then lets the lock go.
    const char* kScript = R"sh(
song=$3
exec 9<"$song"
flock -x 9
"$2" --no-sniff --script "$1/script" "$song" >"$1/trace" 2>"$1/err" 9<&- &
pid=$!
opened() { [ "$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -c -- "$song")" -ge 2 ]; }
for _ in $(seq 2000); do opened && break; sleep 0.005; done
opened || echo "the save never opened the file"
kill -TERM "$pid"
taken() { ! grep -q '^ShdPnd:.*[4-7][0-9a-f][0-9a-f][0-9a-f]$' "/proc/$pid/status" 2>/dev/null; }
for _ in $(seq 2000); do taken && break; sleep 0.005; done
flock -u 9
wait "$pid"
echo "status $?"
)sh";
    test::CommandResult r =
        test::run({"/bin/sh", "-c", kScript, "sh", dir.path(), build_path("tracker-run"), song}, "",
                  {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status 143\n") << test::read_file(dir.file("err"));
    EXPECT_EQ(last_128(song).substr(3, 30), id3_field("Whole", 30));
    EXPECT_EQ(test::get_xattr(song, "Title"), stored("Whole"));
    EXPECT_EQ(test::get_xattr(song, "Album"), stored("Whole"));
    std::string trace = test::read_file(dir.file("trace"));
    EXPECT_EQ(trace.substr(trace.size() - std::min<size_t>(trace.size(), 7)), "save()\n") << trace;
}

// SIGTERM in the middle of ten batches, one a field: the five attributes of
// every file, then the five fields of its tag. Each file, tag and every
// attribute, ends as whole saves left it: every batch before the one in
// hand, and that one exactly up to the file the trace names last.
TEST(Batches, ARequestToEndLeavesEachFileWholeInItsTagAndAllItsAttributes)
{
    struct FieldValues {
        const char* name;
        size_t offset; // in the tag
        size_t width;
        const char* attribute;
        const char* tag;
    };
    // In the order the batches of a copy of all five run.
    const FieldValues fields[] = {
        {"Artist", 33, 30, "Quartet", "Ebb"},    {"Title", 3, 30, "Harbour", "Flood"},
        {"Album", 63, 30, "Tidewater", "Slack"}, {"Year", 93, 4, "1977", "2001"},
        {"Comment", 97, 30, "whole", "new"},
    };
    const std::string loops[] = {"arig", "trig", "lrig", "yrig", "crig",
                                 "alef", "tlef", "llef", "ylef", "clef"};
    test::TempDir dir;
    std::vector<std::string> files = many_songs(dir, 5000);
    test::write_file(dir.file("list"), joined(files));
    std::string script = "tab left 1\n";
    for (const FieldValues& f : fields)
        script += std::string("type LeftForm ") + f.name + " " + f.attribute + "\n";
    script += "tab right 1\n";
    for (const FieldValues& f : fields)
        script += std::string("type RightForm ") + f.name + " " + f.tag + "\n";
    // Form to Attributes, then Form to Tags.
    script += "modifier\ntab right 0\nclick >all\ntab left 0\ntab right 1\nclick <all\n";
    test::write_file(dir.file("script"), script);

    test::CommandResult r = end_in_the_middle(dir, "TERM", "ylef:loop: 1[0-9][0-9]");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status 143\n") << test::read_file(dir.file("err"));

    std::string trace = test::read_file(dir.file("trace"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    EXPECT_EQ(trace.find("window destructor"), std::string::npos) << "the batches had ended";
    // The batch in hand and the last file the trace reaches in it.
    size_t last = trace.rfind(":loop: ");
    ASSERT_NE(last, std::string::npos);
    ASSERT_GE(last, 4u);
    int batch =
        static_cast<int>(std::find(std::begin(loops), std::end(loops), trace.substr(last - 4, 4)) -
                         std::begin(loops));
    int named = std::stoi(trace.substr(last + 7));
    ASSERT_GE(batch, 5) << "the signal came before the tag's batches";
    ASSERT_LT(batch, 10);
    ASSERT_FALSE(batch == 9 && named >= 4999) << "the batches were nearly done";

    std::string sample = test::read_file(sample_path("01-morning-light.mp3"));
    // What a file holds after the first `done` batches.
    auto holds_after = [&](const std::string& bytes, const std::string attributes[5],
                           const bool present[5], int done) {
        std::string expected = sample;
        for (int b = 5; b < done; b++) {
            const FieldValues& f = fields[b - 5];
            expected.replace(expected.size() - 128 + f.offset, f.width, id3_field(f.tag, f.width));
        }
        if (bytes != expected)
            return false;
        for (int b = 0; b < 5; b++) {
            bool written = b < done;
            if (present[b] != written || (written && attributes[b] != stored(fields[b].attribute)))
                return false;
        }
        return true;
    };
    int wrong = 0;
    for (size_t i = 0; i < files.size(); i++) {
        std::string bytes = test::read_file(files[i]);
        std::string attributes[5];
        bool present[5];
        for (int b = 0; b < 5; b++)
            attributes[b] = test::get_xattr(files[i], fields[b].name, &present[b]);
        bool before = holds_after(bytes, attributes, present, batch);
        bool after = holds_after(bytes, attributes, present, batch + 1);
        int index = static_cast<int>(i);
        bool right = index < named ? after : index > named ? before : before || after;
        if (!right && wrong++ < 5)
            ADD_FAILURE() << files[i] << " (the trace ends at " << loops[batch] << " " << named
                          << "): " << test::escaped(last_128(files[i]));
    }
    EXPECT_EQ(wrong, 0);
    std::filesystem::remove_all(dir.file("batch"));
}
