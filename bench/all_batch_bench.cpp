// What opening the editor on N files, starting it on one, and an ALL-mode
// copy into every file cost, against what the system calls (or Qt) alone
// cost, on the same files in one run:
//   batch        the window's 'lrig' batch (left Form -> Album attribute, ALL
//                mode) in `tracker-run --files-from LIST --script`, as a user
//                runs it: each file loaded, copied into and saved;
//   batch floor  a plain loop making only the calls that job needs once a
//                save writes only what changed: open, fstat, read the type,
//                pread the tag, 5 getxattr, 1 setxattr, close; run just
//                before and just after each batch (one timed batch a
//                tracker-run), and the batch is held against the pair's mean;
//                the same on 2, 4, 8 and 15 threads (those the processors can
//                run, and 8 always; none on one processor), each on an equal
//                stretch of the files, in a second table;
//   open         from starting tracker-run until the window has taken every
//                file in and is shown (the replay's first `show`), whole; and
//                per file, the slope between N and N/2 files;
//   intake floor open, read the type attribute, close, per file;
//   id3v2        `id3v2 -1 -A VALUE FILE...`, as many files a process as
//                xargs would give it (not with --no-id3v2, for large counts);
//   start-up     `tracker-run --script` with only `close` on one file, against
//                qt_window_floor: a plain Qt program showing a window of 20
//                line edits and 18 buttons, until its first paint.
// tracker-run runs as the file manager starts it (it types untyped files),
// unless --no-sniff is given. The window's trace goes to /dev/null; the
// window's settings go to a folder of the scratch one. Memory is
// tracker-run's peak resident size once it is open and at its end. Each row
// says the machine's load (/proc/loadavg, 1 minute) when it was measured.
// The batch keeps its journal of saves, as for a user, in the scratch folder;
// with --no-journal the history is turned off (PELKORIN_HISTORY=off), so the
// batch records nothing: what the journal costs, its syncs included, is the
// difference.
//
// With --share D (microseconds, repeatable) the same 1,000 files (or the
// first --files) are also measured on delayfs, a file system that answers
// each call after D: opening, an ALL copy into an attribute and one into a
// tag field, each against its floor on 1 to 15 threads. With --share-cache S
// the kernel keeps the share's names and attributes for S seconds, as NFS
// and SMB clients do (see measure_share for how the floors start from the
// editor's state).
//
//   all_batch_bench [--files N]... [--repeat R] [--tracker-run PATH]
//                   [--no-sniff] [--label TEXT] [--no-header] [--no-journal]
//                   [--no-id3v2] [--share D]... [--share-cache S]
// The tables are markdown; --label names the rows (for example "one core"
// under taskset) and --no-header leaves the start-up line and the first
// table's header out, to append rows to it.
#include "Constants.h"
#include "DelayMount.h"
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* kSample = "01-morning-light.mp3";
// The sample's Song attributes, in Field order.
const char* kSampleValues[] = {"Morning Light", "Brevik Quartet", "Harbour Songs", "1998",
                               "first take"};
static_assert(per_field(kSampleValues), "kSampleValues: a value for each field");
const size_t kId3v2Chunk = 5000;

// A failure in the measurement: the message says what failed and why.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The extended attribute that holds a Song attribute or the file's type.
std::string attribute_key(const char* name)
{
    return std::string("user.") + name;
}

// The five Song attributes' keys, made once: the floors time system calls,
// not the making of names.
const std::vector<std::string>& song_keys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> made;
        for (const field_info& field : kFields)
            made.push_back(attribute_key(field.name));
        return made;
    }();
    return keys;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How far apart the largest and the smallest value are.
double spread(const std::vector<double>& values)
{
    if (values.empty())
        return 0;
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *high - *low;
}

std::string errno_text(const std::string& what)
{
    return what + ": " + strerror(errno);
}

// The samples folder of the source tree this was built from, else one below
// the working directory.
std::string sample_path()
{
    std::string source = std::filesystem::path(__FILE__).parent_path().parent_path() / "samples";
    for (const std::string& dir : {source, std::string("samples"), std::string("../samples")}) {
        std::string path = dir + "/" + kSample;
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    throw Failure(std::string("cannot find ") + kSample);
}

// N copies of the sample, typed as MP3 files and with the five Song
// attributes, and the NUL-separated list of their paths.
std::vector<std::string> make_files(const std::string& folder, int count, std::string* list)
{
    std::string bytes = test::read_file(sample_path());
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; i++) {
        char leaf[32];
        snprintf(leaf, sizeof(leaf), "/f%06d.mp3", i);
        std::string path = folder + leaf;
        test::write_file(path, bytes);
        test::set_mpeg_type(path);
        for (int f = 0; f < kFieldCount; f++)
            test::set_song(path, kFields[f].name, kSampleValues[f]);
        paths.push_back(path);
        *list += path;
        *list += '\0';
    }
    return paths;
}

// Fails unless every file's Album attribute (with `inAttribute`) or its
// tag's Album holds `value`.
void check_album(const std::vector<std::string>& paths, const std::string& value, bool inAttribute,
                 const char* who)
{
    for (const std::string& path : paths) {
        char buffer[128];
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        bool ok = fd >= 0 && fstat(fd, &info) == 0;
        if (ok && inAttribute) {
            std::string want = test::stored(value);
            ssize_t n = fgetxattr(fd, song_keys()[Album].c_str(), buffer, sizeof buffer);
            ok = n == static_cast<ssize_t>(want.size()) &&
                 want.compare(0, want.size(), buffer, n) == 0;
        } else if (ok) {
            ok = pread(fd, buffer, 128, info.st_size - 128) == 128 &&
                 value.compare(0, value.size(), buffer + kFields[Album].tag_offset, value.size()) ==
                     0;
        }
        if (fd >= 0)
            close(fd);
        if (!ok)
            throw Failure(std::string(who) + " did not write the Album " +
                          (inAttribute ? "attribute" : "of the tag") + " of " + path);
    }
}

// The loop body of a floor, on paths[from, to).
using FloorLoop = std::function<void(const std::vector<std::string>&, size_t from, size_t to)>;

// Seconds for `loop` over every path, the paths dealt out in equal stretches
// to `threads` threads: the same calls, as many at once as they can go.
double on_threads(const std::vector<std::string>& paths, int threads, const FloorLoop& loop)
{
    Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    size_t step = (paths.size() + static_cast<size_t>(threads) - 1) / static_cast<size_t>(threads);
    for (int t = 0; t < threads; t++) {
        size_t from = std::min(paths.size(), step * static_cast<size_t>(t));
        size_t to = std::min(paths.size(), from + step);
        workers.emplace_back([&, from, to, t] {
            try {
                loop(paths, from, to);
            } catch (...) {
                failures[static_cast<size_t>(t)] = std::current_exception();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return seconds_since(start);
}

// The calls a batch step cannot do without, and nothing else: the load
// (the file opened, its type, its tag and its five Song attributes read)
// and the save of what changed. An attribute is written through the open
// file. A tag (`intoTag`) is written as a save must write it: the file
// found again by its path, since another program may have put a new one in
// its place, locked against another editor of ours, its size and its tag
// read again as they are now (which is also the old block its record
// keeps), the block written, both opens closed.
void step_floor_loop(const std::vector<std::string>& paths, size_t from, size_t to,
                     const std::string& value, bool intoTag)
{
    std::string album = test::stored(value);
    const std::vector<std::string>& keys = song_keys();
    const std::string typeKey = attribute_key(TYPE_ATTRIBUTE);
    for (size_t i = from; i < to; i++) {
        const std::string& path = paths[i];
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat info {};
        char type[64];
        char tag[128];
        char values[kFieldCount][256];
        bool ok = fd >= 0 && fstat(fd, &info) == 0 && info.st_size >= 128 &&
                  fgetxattr(fd, typeKey.c_str(), type, sizeof type) > 0 &&
                  pread(fd, tag, sizeof tag, info.st_size - 128) == 128;
        for (int f = 0; ok && f < kFieldCount; f++)
            ok = fgetxattr(fd, keys[f].c_str(), values[f], sizeof values[f]) >= 0;
        if (intoTag) {
            int again = ok ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
            ok = again >= 0 && flock(again, LOCK_EX | LOCK_NB) == 0 && fstat(again, &info) == 0 &&
                 info.st_size >= 128 && pread(again, tag, sizeof tag, info.st_size - 128) == 128;
            memset(tag + kFields[Album].tag_offset, 0, kFields[Album].tag_width);
            memcpy(tag + kFields[Album].tag_offset, value.data(),
                   std::min<size_t>(value.size(), kFields[Album].tag_width));
            ok = ok && pwrite(again, tag, sizeof tag, info.st_size - 128) == 128;
            if (again >= 0)
                close(again);
        } else {
            ok = ok && fsetxattr(fd, keys[Album].c_str(), album.data(), album.size(), 0) == 0;
        }
        if (fd >= 0)
            close(fd);
        if (!ok)
            throw Failure(errno_text("the batch floor failed on " + path));
    }
}

double batch_floor(const std::vector<std::string>& paths, const std::string& value)
{
    Clock::time_point start = Clock::now();
    step_floor_loop(paths, 0, paths.size(), value, false);
    return seconds_since(start);
}

void intake_floor_loop(const std::vector<std::string>& paths, size_t from, size_t to);

// What taking a file in cannot do without: its type attribute.
double intake_floor(const std::vector<std::string>& paths)
{
    Clock::time_point start = Clock::now();
    intake_floor_loop(paths, 0, paths.size());
    return seconds_since(start);
}

void intake_floor_loop(const std::vector<std::string>& paths, size_t from, size_t to)
{
    const std::string typeKey = attribute_key(TYPE_ATTRIBUTE);
    for (size_t i = from; i < to; i++) {
        const std::string& path = paths[i];
        char type[64];
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = fd >= 0 && fgetxattr(fd, typeKey.c_str(), type, sizeof type) > 0;
        if (fd >= 0)
            close(fd);
        if (!ok)
            throw Failure(errno_text("the intake floor failed on " + path));
    }
}

// A child process that dies with us, so that nothing writes into the scratch
// folder once it is being removed: standard output on /dev/null, standard
// error on `stderrFd` and standard input on `stdinFd` (or /dev/null).
test::Child start_child(const std::vector<std::string>& argv, int stdinFd, int stderrFd)
{
    test::ChildSetup setup;
    setup.in = stdinFd;
    setup.err = stderrFd;
    setup.dieWithCaller = true;
    return test::start_child(argv, setup);
}

// Throws with what went wrong unless the child ran and exited with 0.
void check(const test::ChildEnd& ended, const std::string& name, const std::string& errors)
{
    if (ended.execError == ENOENT)
        throw Failure(
            name + " was not found" +
            (name.find('/') == std::string::npos ? " (is it installed and on PATH?)" : ""));
    if (ended.execError != 0)
        throw Failure("cannot run " + name + ": " + strerror(ended.execError));
    std::string tail = errors.size() > 2000 ? "..." + errors.substr(errors.size() - 2000) : errors;
    tail = tail.empty() ? "" : "; its standard error:\n" + tail;
    if (WIFSIGNALED(ended.status))
        throw Failure(name + " was killed by signal " + std::to_string(WTERMSIG(ended.status)) +
                      tail);
    if (WEXITSTATUS(ended.status) != 0)
        throw Failure(name + " failed with status " + std::to_string(WEXITSTATUS(ended.status)) +
                      tail);
}

// id3v2 on every file, in as many processes as the argument list needs.
double id3v2_run(const std::string& scratch, const std::vector<std::string>& paths,
                 const std::string& value)
{
    std::string errorsPath = scratch + "/id3v2.err";
    Clock::time_point start = Clock::now();
    for (size_t first = 0; first < paths.size(); first += kId3v2Chunk) {
        std::vector<std::string> argv = {"id3v2", "-1", "-A", value};
        size_t end = std::min(paths.size(), first + kId3v2Chunk);
        argv.insert(argv.end(), paths.begin() + first, paths.begin() + end);
        int errors = open(errorsPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (errors < 0)
            throw Failure(errno_text("cannot make " + errorsPath));
        test::Child child = start_child(argv, -1, errors);
        close(errors);
        test::ChildEnd ended = test::wait_child(child);
        check(ended, "id3v2", ended.status != 0 ? test::read_file(errorsPath) : "");
    }
    return seconds_since(start);
}

struct WindowRun {
    double open = 0;             // seconds until the first `show`
    std::vector<double> batches; // seconds for each timed batch
    long openKb = 0, endKb = 0;  // peak resident size once open, at the end
};

long peak_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return atol(line.c_str() + 6);
    }
    return 0;
}

// Same length for every run, so that every write is a change of equal size.
std::string value_for(const char* who, int run)
{
    char value[31];
    snprintf(value, sizeof(value), "%s take %02d", who, run % 100);
    return value;
}

// How tracker-run is started: the program, and whether it types untyped
// files as the file manager's start does (the default) or not (--no-sniff).
struct Launch {
    std::string trackerRun;
    bool sniff = true;
};

// The files tracker-run is given: as arguments, as the file manager gives
// them, where they fit in one command line; else the list on standard input.
struct Selection {
    std::string list;                   // NUL-separated paths, in a file
    std::vector<std::string> arguments; // the same paths, or none
};

// Whether `paths` fit on a command line beside the environment, with an
// eighth to spare: the kernel's limit counts each string and its pointer.
bool fit_in_arguments(const std::vector<std::string>& paths)
{
    size_t total = 0;
    for (char** entry = environ; *entry; entry++)
        total += strlen(*entry) + 1 + sizeof(char*);
    for (const std::string& path : paths)
        total += path.size() + 1 + sizeof(char*);
    return total < static_cast<size_t>(sysconf(_SC_ARG_MAX)) / 8 * 7;
}

Selection selection_of(const std::string& list, const std::vector<std::string>& paths)
{
    Selection selection{list, {}};
    if (fit_in_arguments(paths))
        selection.arguments = paths;
    return selection;
}

std::vector<std::string> launch_argv(const Launch& launch, const std::string& script,
                                     const Selection& files)
{
    std::vector<std::string> argv = {launch.trackerRun};
    if (!launch.sniff)
        argv.push_back("--no-sniff");
    argv.push_back("--script");
    argv.push_back(script);
    if (files.arguments.empty()) {
        argv.push_back("--files-from");
        argv.push_back("-");
    } else {
        argv.push_back("--");
        argv.insert(argv.end(), files.arguments.begin(), files.arguments.end());
    }
    return argv;
}

// One tracker-run on the list: it opens, switches ALL mode on, shows the left
// Form, and runs one untimed batch and `repeat` timed ones. Each timed batch
// lies between two `show` lines, read here as they come.
// With `intoTag`, the batches copy the right Form's Album into every tag
// ('llef') instead.
// Without `warmup`, the first timed batch comes right after the opening.
WindowRun window_run(const Launch& launch, const std::string& scratch, const Selection& files,
                     int repeat, std::string* lastValue, bool intoTag = false, bool warmup = true)
{
    std::string script = "show\n";
    const char* form = intoTag ? "RightForm" : "LeftForm";
    const char* click = intoTag ? "click <Album\n" : "click >Album\n";
    if (repeat > 0) {
        script += intoTag ? "modifier\ntab right 1\n" : "modifier\ntab left 1\n";
        if (warmup)
            script +=
                std::string("type ") + form + " Album " + value_for("Warmup", 0) + "\n" + click;
    }
    for (int run = 0; run < repeat; run++) {
        *lastValue = value_for("Window", run);
        script +=
            std::string("type ") + form + " Album " + *lastValue + "\nshow\n" + click + "show\n";
    }
    std::string scriptPath = scratch + "/script";
    std::ofstream(scriptPath) << script;

    int listFd = files.arguments.empty() ? open(files.list.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    int errorPipe[2];
    if ((files.arguments.empty() && listFd < 0) || pipe2(errorPipe, O_CLOEXEC) != 0)
        throw Failure(errno_text("cannot open " + files.list));
    Clock::time_point started = Clock::now();
    test::Child child = start_child(launch_argv(launch, scriptPath, files), listFd, errorPipe[1]);
    if (listFd >= 0)
        close(listFd);
    close(errorPipe[1]);

    WindowRun run;
    std::vector<double> shows;
    std::string errors, pending;
    char buffer[65536];
    while (true) {
        ssize_t n = read(errorPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        double now = seconds_since(started);
        pending.append(buffer, n);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.empty() || line[0] != '{') {
                errors += line + "\n";
                continue;
            }
            shows.push_back(now);
            if (shows.size() == 1)
                run.openKb = peak_kb(child.pid);
        }
    }
    close(errorPipe[0]);
    test::ChildEnd ended = test::wait_child(child);
    check(ended, launch.trackerRun, errors + pending);
    if (shows.size() != 1 + 2 * static_cast<size_t>(repeat))
        throw Failure("tracker-run showed " + std::to_string(shows.size()) + " times, not " +
                      std::to_string(1 + 2 * repeat) + "; its standard error:\n" + errors);
    run.open = shows[0];
    for (int r = 0; r < repeat; r++)
        run.batches.push_back(shows[2 + 2 * r] - shows[1 + 2 * r]);
    run.endKb = ended.usage.ru_maxrss;
    return run;
}

// Seconds from starting `argv` until it has ended, with its output thrown away.
double whole_run(const std::vector<std::string>& argv, const std::string& scratch)
{
    std::string errorsPath = scratch + "/run.err";
    int errors = open(errorsPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errors < 0)
        throw Failure(errno_text("cannot make " + errorsPath));
    Clock::time_point started = Clock::now();
    test::Child child = start_child(argv, -1, errors);
    close(errors);
    test::ChildEnd ended = test::wait_child(child);
    double took = seconds_since(started);
    check(ended, argv[0], ended.status != 0 ? test::read_file(errorsPath) : "");
    return took;
}

// The machine's load over the last minute, as /proc/loadavg says.
double load_now()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

struct Row {
    int files = 0;
    long openKb = 0, endKb = 0;  // the largest peaks of the batches' tracker-runs
    std::vector<double> batches; // one timed batch a tracker-run
    // Each the mean of the floor run just before and just after a batch,
    // and the batch over it: the machine's speed drifts by more than the
    // editor adds, and a pair sees the same machine.
    std::vector<double> batchFloor, batchRatios;
    std::vector<double> intakeFloor, id3v2;
    std::vector<double> opens, halfOpens; // whole opens on N and N/2 files
    double load = 0;
    bool listed = false; // the files went in a list, too many for arguments
    // The same floor on several threads (by Row::threads), each the mean
    // of the runs just before and just after a batch, and the batch over
    // it; none where only one processor is ours.
    std::vector<int> threads;
    std::vector<std::vector<double>> parallelFloor, parallelRatios;
};

// The folder `folder` with `files` files and the list of their paths; with
// `halfList`, also a list of the first half of them.
std::vector<std::string> make_selection(const std::string& folder, int files, std::string* listPath,
                                        std::string* halfList = nullptr)
{
    std::string list;
    std::vector<std::string> paths = make_files(folder, files, &list);
    *listPath = folder + ".list";
    std::ofstream(*listPath, std::ios::binary) << list;
    if (halfList) {
        *halfList = folder + ".half.list";
        std::ofstream half(*halfList, std::ios::binary);
        for (int i = 0; i < files / 2; i++)
            half << paths[i] << '\0';
    }
    return paths;
}

// The thread counts the floors are measured with (on a share, all of
// them): the best of them is the parallel floor.
const int kFloorThreads[] = {1, 2, 4, 8, 15};

// The processors this process may run on.
int processors_ours()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The thread counts the local floors run with beside the one thread: those
// the processors can run at once, and always 8, the count the batch is held
// against; none on one processor, where more threads only take turns.
std::vector<int> local_floor_threads()
{
    std::vector<int> counts;
    int processors = processors_ours();
    for (int threads : kFloorThreads) {
        if (processors > 1 && threads > 1 && (threads <= processors || threads == 8))
            counts.push_back(threads);
    }
    return counts;
}

// A value of equal length for each floor and each side of a batch, so that
// every floor's write is a change.
std::string floor_value(int threads, bool before, int run)
{
    char who[16];
    snprintf(who, sizeof who, "Floor%02d%s", threads, before ? "Pre" : "Post");
    return value_for(who, run);
}

// The batch floor on `threads` threads, each on an equal stretch of the files.
double batch_floor_on(const std::vector<std::string>& paths, int threads, const std::string& value)
{
    return on_threads(paths, threads, [&](const auto& p, size_t from, size_t to) {
        step_floor_loop(p, from, to, value, false);
    });
}

Row measure(const Launch& launch, const std::string& scratch, int files, int repeat, bool peers)
{
    Row row;
    row.files = files;
    row.threads = local_floor_threads();
    row.parallelFloor.resize(row.threads.size());
    row.parallelRatios.resize(row.threads.size());
    std::string folder = scratch + "/n" + std::to_string(files);
    std::string listPath, halfList;
    std::vector<std::string> paths = make_selection(folder, files, &listPath, &halfList);

    // One untimed round first: the files were only just written.
    intake_floor(paths);
    batch_floor(paths, value_for("Warmup", 1));

    // Both sizes are given the same way, so that the slope between them is
    // the files' own cost.
    Selection whole = selection_of(listPath, paths);
    Selection half{halfList, {}};
    if (!whole.arguments.empty())
        half.arguments.assign(paths.begin(), paths.begin() + files / 2);
    row.listed = whole.arguments.empty();

    std::string value, ignored;
    size_t counts = row.threads.size();
    for (int run = 0; run < repeat; run++) {
        // The floors on several threads first and last, so that each pair
        // lies as far from the batch as the one-thread pair does from its
        // neighbours.
        std::vector<double> before(counts), after(counts);
        for (size_t t = counts; t-- > 0;)
            before[t] =
                batch_floor_on(paths, row.threads[t], floor_value(row.threads[t], true, run));
        double alone = batch_floor(paths, value_for("FloorsBefore", run));
        WindowRun window = window_run(launch, scratch, whole, 1, &value);
        check_album(paths, value, true, "the window's batch");
        value = value_for("FloorsAfter", run);
        double afterAlone = batch_floor(paths, value);
        check_album(paths, value, true, "the batch floor");
        for (size_t t = 0; t < counts; t++) {
            value = floor_value(row.threads[t], false, run);
            after[t] = batch_floor_on(paths, row.threads[t], value);
        }
        if (counts > 0)
            check_album(paths, value, true, "the batch floor on threads");
        double batch = window.batches[0], floor = (alone + afterAlone) / 2;
        row.batches.push_back(batch);
        row.batchFloor.push_back(floor);
        row.batchRatios.push_back(batch / floor);
        for (size_t t = 0; t < counts; t++) {
            double mean = (before[t] + after[t]) / 2;
            row.parallelFloor[t].push_back(mean);
            row.parallelRatios[t].push_back(batch / mean);
        }
        row.openKb = std::max(row.openKb, window.openKb);
        row.endKb = std::max(row.endKb, window.endKb);

        row.intakeFloor.push_back(intake_floor(paths));
        row.opens.push_back(window_run(launch, scratch, whole, 0, &ignored).open);
        row.halfOpens.push_back(window_run(launch, scratch, half, 0, &ignored).open);
        if (peers) {
            value = value_for("Id3v2s", run);
            row.id3v2.push_back(id3v2_run(scratch, paths, value));
            check_album(paths, value, false, "id3v2");
        }
    }
    row.load = load_now();
    std::filesystem::remove_all(folder);
    std::filesystem::remove(listPath);
    std::filesystem::remove(halfList);
    return row;
}

// 100000 as 100,000.
std::string grouped(int n)
{
    if (n < 1000)
        return std::to_string(n);
    char low[8];
    snprintf(low, sizeof low, ",%03d", n % 1000);
    return grouped(n / 1000) + low;
}

struct ShareFigures {
    std::vector<double> mine;                // the editor's, one a run
    std::vector<std::vector<double>> floors; // by kFloorThreads, one a run
};

struct ShareRow {
    int files = 0;
    double delayUs = 0;
    double cacheSeconds = 0; // how long the kernel keeps names and attributes
    ShareFigures open, attribute, tag;
    double startUp = 0; // opening on one file of the share, the fixed part
    double load = 0;
};

// `ready`, when given, brings the share's cache to the state the editor's
// run started in, before each floor.
void add_floors(ShareFigures* figures, const std::vector<std::string>& paths, const FloorLoop& loop,
                const std::function<void()>& ready = {})
{
    figures->floors.resize(std::size(kFloorThreads));
    for (size_t t = 0; t < std::size(kFloorThreads); t++) {
        if (ready)
            ready();
        figures->floors[t].push_back(on_threads(paths, kFloorThreads[t], loop));
    }
}

// 1,000 files (or `files`) on delayfs, each call answered after `delayUs`:
// the window's opening, its ALL copy into one attribute and into one tag
// field, each against the same calls made by a plain loop on 1 to 15
// threads, in turn in one run.
// With `cacheSeconds`, the kernel keeps names and attributes that long, and
// each measured run starts from the same state as the editor's: an opening
// and its floors with nothing cached (after a pause longer than the cache
// keeps anything), a batch right after an opening of the files (the
// editor's in the same tracker-run, with no batch before it; a floor's
// after the intake floor on 15 threads, which looks every file up as an
// opening does).
ShareRow measure_share(const Launch& launch, const std::string& scratch, int files, double delayUs,
                       double cacheSeconds, int repeat)
{
    test::TempDir place;
    test::DelayMount share(place, PELKORIN_BUILD_DIR "/bench/delayfs", delayUs, cacheSeconds);
    if (share.path().empty())
        throw Failure("no delay file system: " + share.why());
    std::string list;
    std::vector<std::string> local = make_files(share.backing(), files, &list);
    std::vector<std::string> paths;
    std::string shareList;
    for (const std::string& path : local) {
        paths.push_back(share.path() + path.substr(share.backing().size()));
        shareList += paths.back() + '\0';
    }
    std::string listPath = scratch + "/share.list";
    std::ofstream(listPath, std::ios::binary) << shareList;
    Selection selection = selection_of(listPath, paths);

    // One untimed round first: the kernel has not met the files through the
    // share yet.
    on_threads(paths, 1, intake_floor_loop);

    bool cached = cacheSeconds > 0;
    std::function<void()> cold, opened;
    if (cached) {
        cold = [cacheSeconds] {
            std::this_thread::sleep_for(std::chrono::duration<double>(cacheSeconds + 0.2));
        };
        opened = [&] {
            cold();
            on_threads(paths, 15, intake_floor_loop);
        };
    }
    auto before_editor = [&] {
        if (cold)
            cold();
    };

    ShareRow row;
    row.files = files;
    row.delayUs = delayUs;
    row.cacheSeconds = cacheSeconds;
    std::string value, ignored;
    // What opening costs with one file: Qt's start, the add-on's, the first
    // load. The rest is what the files add, which the floor is held against.
    Selection one{listPath, {paths[0]}};
    std::vector<double> starts;
    for (int run = 0; run < repeat; run++) {
        before_editor();
        starts.push_back(window_run(launch, scratch, one, 0, &ignored).open);
    }
    row.startUp = median(starts);
    // Uncached, a batch follows an untimed one in its tracker-run, as
    // everywhere else here; cached, it follows the opening.
    bool warmup = !cached;
    for (int run = 0; run < repeat; run++) {
        before_editor();
        row.open.mine.push_back(window_run(launch, scratch, selection, 0, &ignored).open -
                                row.startUp);
        add_floors(&row.open, paths, intake_floor_loop, cold);

        before_editor();
        row.attribute.mine.push_back(
            window_run(launch, scratch, selection, 1, &value, false, warmup).batches[0]);
        check_album(local, value, true, "the window's batch");
        value = value_for("ShareFloor", run);
        add_floors(
            &row.attribute, paths,
            [&](const auto& p, size_t from, size_t to) {
                step_floor_loop(p, from, to, value, false);
            },
            opened);
        check_album(local, value, true, "the batch floor");

        before_editor();
        row.tag.mine.push_back(
            window_run(launch, scratch, selection, 1, &value, true, warmup).batches[0]);
        check_album(local, value, false, "the window's tag batch");
        value = value_for("TagFloor", run);
        add_floors(
            &row.tag, paths,
            [&](const auto& p, size_t from, size_t to) {
                step_floor_loop(p, from, to, value, true);
            },
            opened);
        check_album(local, value, false, "the tag floor");
    }
    row.load = load_now();
    std::filesystem::remove(listPath);
    return row;
}

void print_share_header(FILE* out, int repeat, double cacheSeconds)
{
    if (cacheSeconds > 0)
        fprintf(out,
                "\nOn delayfs (bench/delayfs: every call answered after the delay; names and "
                "attributes\ncached by the kernel for %g s, as NFS and SMB clients do), median of "
                "%d runs, seconds.\nEach run starts as the editor's does: an opening and its "
                "floors with nothing cached,\na batch and its floors right after an opening of "
                "the files (the editor's batch with\nno batch before it, a floor after the "
                "intake floor on 15 threads).\n",
                cacheSeconds, repeat);
    else
        fprintf(out,
                "\nOn delayfs (bench/delayfs: every call answered after the delay, nothing "
                "cached), median\nof %d runs, seconds.\n",
                repeat);
    fprintf(out, "floor: the same system calls in a plain loop, on 1 thread and on the best of");
    for (int threads : kFloorThreads)
        fprintf(out, " %d", threads);
    fprintf(out, "\nthreads (T). The batch is the ALL copy alone; the opening is what the files "
                 "add to an\nopening on one file of the share (given under the table).\n\n");
    fprintf(out, "| files | delay | step | Pelkorin | floor, 1 thread | best floor (T) | "
                 "Pelkorin / best floor | load |\n|---|---|---|---|---|---|---|---|\n");
}

void print_share_rows(FILE* out, const ShareRow& row)
{
    const std::pair<const char*, const ShareFigures*> steps[] = {
        {"opening", &row.open},
        {"ALL copy into one attribute", &row.attribute},
        {"ALL copy into one tag field", &row.tag}};
    char delay[64];
    int length = snprintf(delay, sizeof delay, "%.1f ms", row.delayUs / 1000);
    if (row.cacheSeconds > 0)
        snprintf(delay + length, sizeof delay - static_cast<size_t>(length), ", cached %g s",
                 row.cacheSeconds);
    for (const auto& [name, figures] : steps) {
        size_t best = 0;
        for (size_t t = 1; t < figures->floors.size(); t++) {
            if (median(figures->floors[t]) < median(figures->floors[best]))
                best = t;
        }
        double mine = median(figures->mine), floor = median(figures->floors[best]);
        fprintf(out, "| %s | %s | %s | %.3f | %.3f | %.3f (%d) | %.2f | %.1f |\n",
                grouped(row.files).c_str(), delay, name, mine, median(figures->floors[0]), floor,
                kFloorThreads[best], mine / floor, row.load);
    }
    fprintf(out, "| %s | %s | opening on one file | %.3f | | | | |\n", grouped(row.files).c_str(),
            delay, row.startUp);
    fflush(out);
}

// Start-up on one file against Qt alone, in turn, four times `repeat` and
// once more each (a start is short, and one busy moment moves it): Qt with
// the fields and buttons in a grid, and with them in the kinds of widget the
// editor has (tabs, framed groups).
void measure_start_up(const Launch& launch, const std::string& scratch, int repeat, FILE* out)
{
    repeat = 4 * repeat + 1;
    std::string listPath;
    std::vector<std::string> one = make_selection(scratch + "/one", 1, &listPath);
    std::string scriptPath = scratch + "/close";
    std::ofstream(scriptPath) << "close\n";
    std::vector<std::string> editor = {launch.trackerRun};
    if (!launch.sniff)
        editor.push_back("--no-sniff");
    for (const std::string& arg : {std::string("--script"), scriptPath, one[0]})
        editor.push_back(arg);
    const std::string qt = PELKORIN_BUILD_DIR "/bench/qt_window_floor";
    std::vector<std::vector<std::string>> commands = {editor, {qt}, {qt, "--like-editor"}};
    std::vector<std::vector<double>> runs(commands.size());
    for (const auto& command : commands)
        whole_run(command, scratch);
    for (int run = 0; run < repeat; run++) {
        for (size_t c = 0; c < commands.size(); c++)
            runs[c].push_back(whole_run(commands[c], scratch));
    }
    double mine = median(runs[0]), grid = median(runs[1]), alike = median(runs[2]);
    fprintf(out,
            "Start-up on one file (`--script` with `close`), median of %d: %.1f ms. A Qt "
            "program showing 20 line\nedits and 18 buttons: %.1f ms (%.2f times); the same in "
            "tabs and framed groups as the\neditor's: %.1f ms (%.2f times). Load %.1f.\n\n",
            repeat, mine * 1000, grid * 1000, mine / grid, alike * 1000, mine / alike, load_now());
    fflush(out);
}

void print_header(FILE* out, int repeat, const Launch& launch, bool journal)
{
    fprintf(out,
            "tracker-run %s, the files as arguments (\", list\": in a list\non standard "
            "input, where they are too many for one command line); %s.\nMedian of %d runs; "
            "microseconds per file unless marked. batch floor: the mean of\nthe floor just "
            "before and just after each batch; batch / floor: the median of those\npairs' "
            "ratios. open s: the whole open; open: per file, the slope between N and N/2\nfiles "
            "(- where the runs scatter more than the half adds). load: /proc/loadavg\n(1 "
            "minute) after the row.\n\n",
            launch.sniff ? "as the file manager starts it" : "with --no-sniff",
            journal ? "the batch keeps its journal of saves" : "no journal of saves", repeat);
    fprintf(out, "| files | batch | batch floor | batch / floor | open s | open | intake floor | "
                 "open / floor | id3v2 | id3v2 / batch | MB open | MB batch | load |\n");
    fprintf(out, "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

// "100,000, list, one core".
std::string row_name(const Row& r, const std::string& label)
{
    std::string files = grouped(r.files);
    if (r.listed)
        files += ", list";
    if (!label.empty())
        files += ", " + label;
    return files;
}

void print_row(FILE* out, const Row& r, const std::string& label)
{
    double perFile = 1e6 / r.files;
    double batch = median(r.batches) * perFile, floor = median(r.batchFloor) * perFile;
    double whole = median(r.opens);
    double grown = whole - median(r.halfOpens);
    // Where the half the files add is lost in how much the runs scatter, the
    // slope says nothing: then only the whole time is given.
    double scatter = std::max(spread(r.opens), spread(r.halfOpens));
    double open = grown * 1e6 / (r.files - r.files / 2);
    char openText[32] = "-", ratioText[32] = "-";
    if (grown > scatter) {
        snprintf(openText, sizeof openText, "%.1f", open);
        snprintf(ratioText, sizeof ratioText, "%.2f", open / (median(r.intakeFloor) * perFile));
    }
    double intake = median(r.intakeFloor) * perFile;
    double id3v2 = median(r.id3v2) * perFile;
    char id3v2Text[32] = "-", peerText[32] = "-";
    if (!r.id3v2.empty()) {
        snprintf(id3v2Text, sizeof id3v2Text, "%.1f", id3v2);
        snprintf(peerText, sizeof peerText, "%.1f", id3v2 / batch);
    }
    fprintf(out,
            "| %s | %.1f | %.1f | %.2f | %.2f | %s | %.1f | %s | %s | %s | %.0f | %.0f | "
            "%.1f |\n",
            row_name(r, label).c_str(), batch, floor, median(r.batchRatios), whole, openText,
            intake, ratioText, id3v2Text, peerText, static_cast<double>(r.openKb) / 1024.0,
            static_cast<double>(r.endKb) / 1024.0, r.load);
    fflush(out);
}

void print_parallel_header(FILE* out, int repeat)
{
    fprintf(out,
            "\nThe same batches against their floor on several threads (the files dealt out in "
            "equal\nstretches, the same calls), microseconds per file, median of %d runs: each "
            "floor the\nmean of its run just before and just after each batch, each ratio the "
            "median of those\npairs' ratios; best: the fastest of the thread counts, T.\n\n",
            repeat);
    fprintf(out, "| files | batch | floor, 1 thread | floor, 8 threads | batch / 8-thread floor | "
                 "best floor (T) | batch / best floor | load |\n"
                 "|---|---|---|---|---|---|---|---|\n");
}

void print_parallel_row(FILE* out, const Row& r, const std::string& label)
{
    size_t best = 0, eight = 0;
    for (size_t t = 0; t < r.threads.size(); t++) {
        if (median(r.parallelFloor[t]) < median(r.parallelFloor[best]))
            best = t;
        if (r.threads[t] == 8)
            eight = t;
    }
    double perFile = 1e6 / r.files;
    double batch = median(r.batches) * perFile, alone = median(r.batchFloor) * perFile;
    // The one thread may be the fastest, on a busy machine.
    double bestFloor = median(r.parallelFloor[best]) * perFile;
    double bestRatio = median(r.parallelRatios[best]);
    int bestThreads = r.threads[best];
    if (alone < bestFloor) {
        bestFloor = alone;
        bestRatio = median(r.batchRatios);
        bestThreads = 1;
    }
    fprintf(out, "| %s | %.1f | %.1f | %.1f | %.2f | %.1f (%d) | %.2f | %.1f |\n",
            row_name(r, label).c_str(), batch, alone, median(r.parallelFloor[eight]) * perFile,
            median(r.parallelRatios[eight]), bestFloor, bestThreads, bestRatio, r.load);
    fflush(out);
}

struct Options {
    std::vector<int> files;
    int repeat = 5;
    Launch launch{PELKORIN_BUILD_DIR "/tracker-run", true};
    std::string label;
    bool header = true;
    bool journal = true;
    std::vector<double> shareDelays; // microseconds, one share row set each
    double shareCache = 0;           // seconds the kernel keeps names on the share
    int shareFiles = 1000;
    bool peers = true; // id3v2 on the same files
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if ((arg == "--files" || arg == "--repeat") && i + 1 < argc) {
            int n = atoi(argv[++i]);
            if (n <= 0 || (arg == "--files" && n < 2)) {
                fprintf(stderr, "all_batch_bench: %s needs a number above %d\n", arg.c_str(),
                        arg == "--files" ? 1 : 0);
                exit(2);
            }
            if (arg == "--files")
                options.files.push_back(n);
            else
                options.repeat = n;
        } else if (arg == "--tracker-run" && i + 1 < argc) {
            options.launch.trackerRun = argv[++i];
        } else if (arg == "--no-sniff") {
            options.launch.sniff = false;
        } else if (arg == "--label" && i + 1 < argc) {
            options.label = argv[++i];
        } else if (arg == "--no-header") {
            options.header = false;
        } else if (arg == "--no-journal") {
            options.journal = false;
        } else if (arg == "--share" && i + 1 < argc) {
            double delay = atof(argv[++i]);
            if (delay <= 0) {
                fprintf(stderr, "all_batch_bench: --share needs a delay in microseconds\n");
                exit(2);
            }
            options.shareDelays.push_back(delay);
        } else if (arg == "--share-cache" && i + 1 < argc) {
            options.shareCache = atof(argv[++i]);
            if (options.shareCache <= 0) {
                fprintf(stderr, "all_batch_bench: --share-cache needs seconds above 0\n");
                exit(2);
            }
        } else if (arg == "--no-id3v2") {
            options.peers = false;
        } else {
            fprintf(stderr, "usage: all_batch_bench [--files N]... [--repeat R] "
                            "[--tracker-run PATH] [--no-sniff] [--label TEXT] [--no-header] "
                            "[--no-journal] [--no-id3v2] [--share DELAY-US]... "
                            "[--share-cache SECONDS]\n");
            exit(2);
        }
    }
    // Share rows alone are 1,000 files, unless told.
    if (options.files.empty() && !options.shareDelays.empty())
        options.shareFiles = 1000;
    else if (options.files.empty())
        options.files = {1000, 10000, 100000};
    else
        options.shareFiles = options.files[0];
    return options;
}

int measure_all(const Options& options, const std::string& scratch)
{
    // The window remembers its place, as it does for a user; keep that out
    // of the user's settings.
    std::string config = scratch + "/config";
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The journal too, out of the user's.
    std::string state = scratch + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (!options.journal)
        setenv("PELKORIN_HISTORY", "off", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    try {
        if (options.header && !options.files.empty())
            measure_start_up(options.launch, scratch, options.repeat, stdout);
        std::vector<Row> rows;
        for (size_t i = 0; i < options.files.size(); i++) {
            rows.push_back(
                measure(options.launch, scratch, options.files[i], options.repeat, options.peers));
            if (i == 0 && options.header)
                print_header(stdout, options.repeat, options.launch, options.journal);
            print_row(stdout, rows.back(), options.label);
        }
        // Once the first table is whole: its rows may be appended to.
        if (!rows.empty() && !rows[0].threads.empty()) {
            print_parallel_header(stdout, options.repeat);
            for (const Row& row : rows)
                print_parallel_row(stdout, row, options.label);
        }
        for (size_t i = 0; i < options.shareDelays.size(); i++) {
            ShareRow row =
                measure_share(options.launch, scratch, options.shareFiles, options.shareDelays[i],
                              options.shareCache, options.repeat);
            if (i == 0)
                print_share_header(stdout, options.repeat, options.shareCache);
            print_share_rows(stdout, row);
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "all_batch_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

volatile sig_atomic_t gSignal = 0;
volatile pid_t gWorker = -1;

void forward(int signal)
{
    gSignal = signal;
    if (gWorker > 0)
        kill(gWorker, signal);
}

} // namespace

int main(int argc, char** argv)
{
    Options options = parse(argc, argv);

    std::unique_ptr<test::TempDir> scratchDir;
    try {
        scratchDir = std::make_unique<test::TempDir>();
    } catch (const std::exception& e) {
        fprintf(stderr, "all_batch_bench: cannot make a scratch folder: %s\n", e.what());
        return 1;
    }
    const std::string scratch = scratchDir->path();

    // The measuring runs in a process of its own; this one only waits for it
    // and then removes the scratch folder, however the worker ended: done,
    // failed, thrown, crashed or stopped by a signal passed on from here.
    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    fflush(stdout);
    pid_t worker = fork();
    if (worker == 0) {
        action.sa_handler = SIG_DFL;
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaction(signal, &action, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int status = gSignal ? 1 : measure_all(options, scratch);
        fflush(stdout);
        _exit(status);
    }
    gWorker = worker;
    int status = 1;
    if (worker < 0) {
        perror("all_batch_bench: fork");
    } else {
        if (gSignal)
            kill(worker, gSignal);
        while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Children of the worker die with it; one may still be going away.
    std::error_code error;
    for (int attempt = 0; attempt < 50; attempt++) {
        std::filesystem::remove_all(scratch, error);
        if (!error)
            break;
        usleep(100000);
    }
    if (error)
        fprintf(stderr, "all_batch_bench: cannot remove %s: %s\n", scratch.c_str(),
                error.message().c_str());
    if (gSignal) {
        signal(gSignal, SIG_DFL);
        raise(gSignal);
    }
    if (worker > 0 && WIFSIGNALED(status)) {
        fprintf(stderr, "all_batch_bench: the measuring process was killed by signal %d\n",
                WTERMSIG(status));
        return 1;
    }
    return worker > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
