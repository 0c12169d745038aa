// The trace written to a file: buffered, yet there while the window waits
// for the user, and kept when the program is killed or crashes.
#include "EditorRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Starts tracker-run on `song` with its trace going to a file, waits until
// the trace shows the window (or 20 s have passed), sends `signal` and
// prints "status N" and then the trace.
const char* const kKillScript = R"(
trace=$1/trace
"$2" --no-sniff "$3" >"$trace" 2>"$1/err" &
pid=$!
for _ in $(seq 400); do
  grep -q '^window shown\.$' "$trace" && break
  sleep 0.05
done
kill -"$4" "$pid"
wait "$pid"
echo "status $?"
cat "$trace"
)";

// The crash is sent from outside: under a sanitizer it must reach the
// program's own handler and then end the process as it would without one.
// The handler flushes the trace, which is not a signal-safe call: it takes
// the stream only when no other thread holds it, which ThreadSanitizer
// cannot see.
std::vector<std::string> sanitizer_options()
{
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
    const std::pair<const char*, const char*> options[] = {
        {"ASAN_OPTIONS", "handle_segv=0"},
        {"TSAN_OPTIONS", "handle_segv=0:report_signal_unsafe=0"},
    };
    for (const auto& [name, added] : options) {
        const char* set = getenv(name);
        env.push_back(std::string(name) + "=" + (set ? std::string(set) + ":" : "") + added);
    }
    return env;
}

} // namespace

TEST(TraceOutput, ShowsWhileTheWindowWaitsAndSurvivesAKill)
{
    for (const char* signal : {"TERM", "SEGV"}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
        test::CommandResult r = test::run({"/bin/sh", "-c", kKillScript, "sh", dir.path(),
                                           build_path("tracker-run"), song, signal},
                                          "", sanitizer_options());
        ASSERT_EQ(r.status, 0) << r.err;
        std::string expected =
            std::string("status ") + (std::string(signal) == "TERM" ? "143" : "139") + R"(
window()
Window constructor()
read_tags()
no Title attribute
no Artist attribute
no Album attribute
no Year attribute
no Comment attribute
leaving read_file()
1/1
window created.
window shown.
)";
        EXPECT_EQ(r.out, expected) << test::read_file(dir.file("err"));
    }
}

// Killed in the middle of an ALL batch, whose trace is buffered: what was
// traced up to then is in the file, ending with a whole line. The batch
// writes the tags, and one file's lock is held here, so that the kill comes
// while the batch waits there, however late this test gets its turn.
TEST(TraceOutput, AKillDuringABatchLeavesTheTraceUpToThenWhole)
{
    test::TempDir dir;
    std::string first = copy_sample(dir, "01-morning-light.mp3", "000.mp3");
    // Too many paths for one argument of a command (Linux allows 128 KiB):
    // the selection goes in a list.
    std::string files = first + "\n";
    // In a folder of their own, removed here: the scratch folder's own
    // clean-up looks at each file with chattr.
    std::string folder = dir.file("batch");
    std::filesystem::create_directory(folder);
    for (int i = 1; i < 3000; i++) {
        std::string path = folder + "/" + std::to_string(1000 + i) + ".mp3";
        test::write_file(path, test::read_file(first));
        test::set_mpeg_type(path);
        files += path + "\n";
    }
    test::write_file(dir.file("list"), files);
    test::write_file(dir.file("script"), "modifier\nclick <Album\n");
    int held = open((folder + "/2500.mp3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Waits until the batch is on its way (a first buffer full has gone
    // out) and a thread of it sleeps between two tries of the held lock (the
    // only sleep of a batch; $3 and $4 are the numbers of the calls it
    // sleeps in), then sends SIGSEGV.
    const char* kBatchScript = R"(
trace=$1/trace
"$2" --no-sniff --script "$1/script" --files-from "$1/list" >"$trace" 2>"$1/err" &
pid=$!
until grep -q 'llef:loop: ' "$trace" &&
  grep -qsE "^($3|$4) " /proc/"$pid"/task/*/syscall; do
  if ! kill -0 "$pid" 2>/dev/null; then echo "the batch ended before it waited at the held file" >&2; exit 1; fi
  sleep 0.01
done
kill -SEGV "$pid"
wait "$pid"
echo "status $?"
)";
    test::CommandResult r =
        test::run({"/bin/sh", "-c", kBatchScript, "sh", dir.path(), build_path("tracker-run"),
                   std::to_string(SYS_clock_nanosleep), std::to_string(SYS_nanosleep)},
                  "", sanitizer_options());
    close(held);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status 139\n") << test::read_file(dir.file("err"));
    std::string trace = test::read_file(dir.file("trace"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n') << "the trace ends inside a line: "
                                  << test::escaped(trace.substr(trace.size() - 40));
    EXPECT_EQ(trace.find("window destructor"), std::string::npos) << "the batch had ended";
    std::filesystem::remove_all(folder);
}
