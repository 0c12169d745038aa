// ALL-mode batches over thousands of files under pressure: a request to end
// the program in the middle, and two windows batching the same files.
#include "EditorRun.h"

#include <gtest/gtest.h>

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

} // namespace

// SIGTERM (as `kill` sends) and SIGHUP (as a logout sends) in the middle of
// a batch that gives every file an Album attribute: the program ends as the
// signal says, every file is whole (old or new), and the trace reaches
// every file written (no file was written after the trace went out).
TEST(BatchesTest, ARequestToEndFinishesTheFileInHandAndTheTrace)
{
    for (const char* signal : {"TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        std::vector<std::string> files = many_songs(dir, 5000);
        test::write_file(dir.file("list"), joined(files));
        test::write_file(dir.file("script"),
                         "tab left 1\ntype LeftForm Album Tidewater\nmodifier\nclick >Album\n");
        std::string original = test::read_file(files[0]);
        // Waits until the batch is on its way (a buffer of its trace has
        // gone out), then asks the program to end.
        const char* kScript = R"(
trace=$1/trace
"$2" --no-sniff --script "$1/script" --files-from "$1/list" >"$trace" 2>"$1/err" &
pid=$!
for _ in $(seq 1000); do
  grep -q 'lrig:loop: 1[0-9][0-9]$' "$trace" && break
  sleep 0.005
done
kill -"$3" "$pid"
wait "$pid"
echo "status $?"
)";
        test::CommandResult r = test::run(
            {"/bin/sh", "-c", kScript, "sh", dir.path(), build_path("tracker-run"), signal}, "",
            {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.path()});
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

// Two windows, one batching the tag's Album and the other its Year over the
// same 2,000 files at the same time: every file's block ends with both.
TEST(BatchesTest, TwoWindowsBatchingOtherFieldsLoseNothing)
{
    test::TempDir dir;
    test::TempDir albumRun;
    test::TempDir yearRun;
    std::vector<std::string> files = many_songs(dir, 2000);

    Session album, year;
    std::thread first([&] {
        album =
            replay(albumRun,
                   "tab right 1\ntype RightForm Album Tidewater\nmodifier\nclick <Album\n", files);
    });
    std::thread second([&] {
        year = replay(yearRun, "tab right 1\ntype RightForm Year 1977\nmodifier\nclick <Year\n",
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
        if (!both && lost++ < 5)
            ADD_FAILURE() << file << ": " << test::escaped(tag);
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
TEST(BatchesTest, ARequestToEndDuringASaveLetsItFinishTheWholeFile)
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
