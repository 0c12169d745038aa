/*
 * Gives tests their temporary folders, files and attributes, child processes, scratch mounts, MP3
 * tags and captured output. Outside commands go through run(), which builds on start_child() and
 * wait_child(); the chattr, lame, mkfs and tag reader helpers all depend on it. Helpers that
 * prepare files throw when they fail, while ScratchMount keeps a reason and an empty path so that
 * a test can skip.
 */
#include "TestSupport.h"

#include <Beep.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Tests never put windows on the developer's desktop, also when ctest only
// lists them.
const bool kOffscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0; }();
} // namespace

namespace test {

TempDir::TempDir()
{
    // An empty TMPDIR is treated like an unset one.
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pelkorin-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    fPath = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // An immutable file cannot be deleted even by root, so the flags have to go before remove_all.
    if (running_as_root()) {
        // Only those a test made immutable: a chattr for every file would
        // cost a test of many files most of its time.
        for (auto& e : fs::recursive_directory_iterator(fPath, ec)) {
            if (is_immutable(e.path().string()))
                set_immutable(e.path().string(), false);
        }
    }
    fs::remove_all(fPath, ec);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The first getxattr call passes no buffer and only asks for the length, the second fetches the
// bytes. A missing attribute and an empty one both return an empty string; `exists`, which may be
// null, tells them apart. Any error counts as missing.
std::string get_xattr(const std::string& path, const std::string& name, bool* exists)
{
    std::string key = "user." + name;
    ssize_t n = getxattr(path.c_str(), key.c_str(), nullptr, 0);
    if (n < 0) {
        if (exists)
            *exists = false;
        return {};
    }
    std::string value(static_cast<size_t>(n), '\0');
    n = getxattr(path.c_str(), key.c_str(), value.data(), value.size());
    if (exists)
        *exists = n >= 0;
    value.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return value;
}

void set_xattr(const std::string& path, const std::string& name, const std::string& value)
{
    std::string key = "user." + name;
    if (setxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) != 0)
        throw std::runtime_error("setxattr " + key + " on " + path + ": " + strerror(errno));
}

// The value starts with the type code as four bytes, highest first, and the data follows. 'MIMS'
// is 0x4d494d53, so it is stored as the readable letters MIMS on any byte order.
void set_attr(const std::string& path, const std::string& name, unsigned type,
              const std::string& bytes)
{
    std::string value;
    value.push_back(static_cast<char>(type >> 24));
    value.push_back(static_cast<char>(type >> 16));
    value.push_back(static_cast<char>(type >> 8));
    value.push_back(static_cast<char>(type));
    set_xattr(path, name, value + bytes);
}

void set_mpeg_type(const std::string& path)
{
    // The text has 12 characters; a length of 13 takes in the terminating NUL as well.
    set_attr(path, "BEOS:TYPE", 'MIMS', std::string("audio/x-mpeg", 13));
}

void set_song(const std::string& path, const std::string& name, const std::string& text)
{
    set_attr(path, name, 'CSTR', text + std::string(1, '\0'));
}

// The raw attribute value that set_song() writes, for comparing with get_xattr(): stored("Hi") is
// 7 bytes, four of type, two of text and a NUL.
std::string stored(const std::string& text)
{
    return "CSTR" + text + std::string(1, '\0');
}

// Does a single read and appends nothing at end of file or on error; run() relies on that to
// notice a closed pipe.
static void drain(int fd, std::string& into)
{
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        into.append(buf, static_cast<size_t>(n));
}

// Starts argv with setup.env laid over the current environment. The argument and environment
// arrays are built before the fork, so the child need not allocate memory, which is risky after
// forking a threaded process. The caller owns the result: it passes it to wait_child(), or reaps
// the pid and closes execErrors itself.
Child start_child(const std::vector<std::string>& argv, const ChildSetup& setup)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; entry++) {
        std::string name(*entry, strcspn(*entry, "="));
        bool replaced = false;
        // The comparison includes the "=", so an override PATHX=1 does not displace an inherited
        // PATH. An overridden entry is left out, so the name does not appear twice.
        for (auto& e : setup.env)
            replaced = replaced || e.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            environment.push_back(*entry);
    }
    environment.insert(environment.end(), setup.env.begin(), setup.env.end());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int execErrors[2];
    // Close-on-exec turns this pipe into a signal: a successful exec closes the child's end
    // without a byte, a failed one sends errno first.
    if (pipe2(execErrors, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    pid_t parent = getpid();
    Child child;
    child.pid = fork();
    if (child.pid < 0) {
        // The close calls may change errno, so it is saved for the message.
        int error = errno;
        close(execErrors[0]);
        close(execErrors[1]);
        throw std::runtime_error(std::string("fork: ") + strerror(error));
    }
    if (child.pid == 0) {
        if (setup.dieWithCaller) {
            // The parent may have died between fork and prctl, in which case no death signal would
            // come. A changed parent pid reveals that, and the child leaves at once.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
        }
        int devNull = -1;
        if (setup.in < 0 || setup.out < 0 || setup.err < 0)
            devNull = open("/dev/null", O_RDWR);
        // Streams the caller left negative go to /dev/null. The duplicates made by dup2 do not
        // inherit close-on-exec, so they survive the exec while the pipe ends they came from are
        // closed.
        dup2(setup.in >= 0 ? setup.in : devNull, STDIN_FILENO);
        dup2(setup.out >= 0 ? setup.out : devNull, STDOUT_FILENO);
        dup2(setup.err >= 0 ? setup.err : devNull, STDERR_FILENO);
        execvpe(args[0], args.data(), envp.data());
        int error = errno;
        (void)!write(execErrors[1], &error, sizeof error);
        // _exit skips exit handlers and leaves stdio buffers copied from the parent unflushed, so
        // nothing is printed twice.
        _exit(127);
    }
    // With this copy still open, the read in wait_child() would never reach end of file.
    close(execErrors[1]);
    child.execErrors = execErrors[0];
    return child;
}

// The read blocks until the exec has succeeded or failed, so execError is 0 when no error number
// arrived. Only then is the child reaped, with its resource usage; an interrupted wait is
// repeated.
ChildEnd wait_child(Child& child)
{
    ChildEnd end;
    if (read(child.execErrors, &end.execError, sizeof end.execError) != sizeof end.execError)
        end.execError = 0;
    close(child.execErrors);
    child.execErrors = -1;
    while (wait4(child.pid, &end.status, 0, &end.usage) < 0 && errno == EINTR) {
    }
    return end;
}

// Runs a command to its end and returns its output, its errors and its exit code. The status is -1
// when a signal ended it, as after a timeout, and 127 when the program could not be executed.
CommandResult run(const std::vector<std::string>& argv, const std::string& input,
                  const std::vector<std::string>& env, int timeoutSeconds)
{
    CommandResult result;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    Child child = start_child(argv, {in[0], out[1], err[1], env});
    // The parent drops the child's ends; otherwise the output pipes would stay open after the
    // child exits and the loop below would wait for the timeout.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A child that exits without reading its input would otherwise kill the test program with
    // SIGPIPE. The setting stays in force for the whole process.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty())
        (void)!write(in[1], input.data(), input.size());
    // Gives the child end of file on its standard input, also when there was no input.
    close(in[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        // poll ignores negative descriptors, so a stream that has closed no longer wakes the loop.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        // The deadline covers the whole run, not each wait. Output gathered before the kill is
        // kept.
        if (left <= 0) {
            kill(child.pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, left) <= 0)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                std::string& into = i == 0 ? result.out : result.err;
                size_t before = into.size();
                drain(fds[i].fd, into);
                // poll reported the stream ready, so a read that adds nothing means it has ended.
                if (into.size() == before)
                    (i == 0 ? outOpen : errOpen) = false;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    ChildEnd end = wait_child(child);
    result.status = WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
    return result;
}

bool have_program(const std::string& name)
{
    // The name travels as an argument and is not pasted into the script, so the shell does not
    // interpret characters in it.
    return run({"sh", "-c", "command -v \"$0\" >/dev/null", name}).status == 0;
}

// Whether a file's immutable flag is set, or may be: a file that cannot be
// asked counts as set, a symbolic link (which has no flag of its own) not.
bool is_immutable(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; O_NOFOLLOW makes a symbolic
    // link fail with ELOOP, which is tested next.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno != ELOOP; // unknown: take the flag as maybe set
    int flags = 0;
    // A mistaken yes costs TempDir one needless chattr, whereas a mistaken no would leave a file
    // that it cannot remove.
    bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_IMMUTABLE_FL) != 0;
    close(fd);
    return set;
}

bool set_immutable(const std::string& path, bool on)
{
    return run({"chattr", on ? "+i" : "-i", path}).status == 0;
}

bool running_as_root()
{
    return geteuid() == 0;
}

// Text that fills the width is cut there and gets no NUL; shorter text gets one NUL and then
// spaces. id3_field("Hi", 5) is "Hi", a NUL and two spaces.
std::string id3_field(const std::string& text, size_t width)
{
    if (text.size() >= width)
        return text.substr(0, width);
    return text + std::string(1, '\0') + std::string(width - text.size() - 1, ' ');
}

// The widths add up to the 128 bytes of an ID3v1 tag: 3 + 30 + 30 + 30 + 4 + 30 + 1.
std::string id3_block(const Song& song, unsigned char genre)
{
    return "TAG" + id3_field(song.title, 30) + id3_field(song.artist, 30) +
           id3_field(song.album, 30) + id3_field(song.year, 4) + id3_field(song.comment, 30) +
           std::string(1, static_cast<char>(genre));
}

std::string lame_mp3(const TempDir& dir, const std::string& leaf, const Song& song)
{
    // Half a second of silence is enough for a few MPEG frames.
    std::string raw = dir.file(leaf + ".raw");
    // At 8 kHz, mono and 16 bits, 8000 bytes are 4000 samples, which is half a second.
    write_file(raw, std::string(8000, '\0'));
    std::string path = dir.file(leaf);
    CommandResult made =
        run({"lame", "--quiet",  "-r",   "-s",           "8",    "--bitwidth", "16",   "-m",
             "m",    "-b",       "8",    "--id3v1-only", "--tt", song.title,   "--ta", song.artist,
             "--tl", song.album, "--ty", song.year,      "--tc", song.comment, raw,    path});
    // Removed before the status check, so a failed run does not leave it behind either.
    fs::remove(raw);
    if (made.status != 0)
        throw std::runtime_error("lame failed: " + made.err);
    set_mpeg_type(path);
    return path;
}

Output capture(const std::function<void()>& body)
{
    Output result;
    int32 before = beep_count();
    // Text still buffered from before must go out first, or it would count as output of `body`.
    fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    result.out = testing::internal::GetCapturedStdout();
    result.beeps = beep_count() - before;
    return result;
}

// Backslashes are escaped too, so an escape cannot be confused with literal text: a NUL becomes
// \x00 and a backslash \x5c. The loop variable is unsigned because a negative char would be
// printed with its sign extended, as \xffffffff.
std::string escaped(const std::string& bytes)
{
    std::string s;
    char buf[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            s.push_back(static_cast<char>(c));
        } else {
            snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        }
    }
    return s;
}

// Calls `condition` on the current thread about once a millisecond, so it must bear being called
// repeatedly. The deadline is checked between calls only; a condition that blocks is not
// interrupted.
testing::AssertionResult eventually(const std::function<bool()>& condition, const std::string& what,
                                    std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look: the deadline may have passed while this thread waited its turn.
            if (condition())
                break;
            return testing::AssertionFailure()
                   << "gave up after " << timeout.count() << " ms waiting for " << what;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return testing::AssertionSuccess();
}

namespace {

// Both scripts print one line per field, in the order of the exiftool arguments in
// read_tag_with(), with "-" for a missing one, so a single expected text fits all readers.
const char* const kMutagenScript = R"(
import sys, mutagen.id3
try:
    tags = mutagen.id3.ID3(sys.argv[1])
except mutagen.id3.ID3NoHeaderError:
    tags = mutagen.id3.ID3()
for key in ("TIT2", "TPE1", "TALB", "TDRC", "COMM", "TRCK", "TCON"):
    frames = tags.getall(key)
    print(str(frames[0].text[0]) if frames else "-")
)";

const char* const kTaglibScript = R"(
import sys, taglib
tags = taglib.File(sys.argv[1]).tags
for key in ("TITLE", "ARTIST", "ALBUM", "DATE", "COMMENT", "TRACKNUMBER", "GENRE"):
    print(tags[key][0] if tags.get(key) else "-")
)";

} // namespace

// The python3 on PATH may be one without these modules; the system one has them.
bool have_tag_reader(const std::string& reader)
{
    if (reader == "exiftool")
        return have_program("exiftool");
    return run({"/usr/bin/python3", "-c",
                reader == "mutagen" ? "import mutagen.id3" : "import taglib"})
               .status == 0;
}

// A failure is returned as text, so a comparison in a test shows the reason. Any reader name other
// than exiftool and mutagen means taglib.
std::string read_tag_with(const std::string& reader, const std::string& path)
{
    CommandResult r =
        reader == "exiftool"
            ? run({"exiftool", "-s3", "-f", "-ID3v1:Title", "-ID3v1:Artist", "-ID3v1:Album",
                   "-ID3v1:Year", "-ID3v1:Comment", "-ID3v1:Track", "-ID3v1:Genre", path})
            : run({"/usr/bin/python3", "-c", reader == "mutagen" ? kMutagenScript : kTaglibScript,
                   path});
    return r.status == 0 ? r.out : reader + " failed: " + r.err;
}

// Mounts a file system of the given type below `dir`: ramfs, tmpfs, "bind-ro", or else a name for
// which mkfs makes an image. The calling thread stays in its new mount namespace after the object
// is gone, so this belongs in a child process.
ScratchMount::ScratchMount(const TempDir& dir, const std::string& type)
{
    if (!running_as_root()) {
        fWhy = "needs root";
        return;
    }
    // A new namespace may still share mount events with the old one; making everything private
    // keeps the test's mounts from showing up outside.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fWhy = std::string("no mount namespace of our own: ") + strerror(errno);
        return;
    }
    std::string point = dir.file("mnt-" + type);
    if (mkdir(point.c_str(), 0755) != 0) {
        fWhy = std::string("mkdir: ") + strerror(errno);
        return;
    }
    if (type == "ramfs" || type == "tmpfs") {
        // A tmpfs small enough to fill with a few files.
        const char* options = type == "tmpfs" ? "size=64k,mode=0755" : nullptr;
        if (mount("pelkorin-test", point.c_str(), type.c_str(), 0, options) != 0) {
            fWhy = "cannot mount " + type + ": " + strerror(errno);
            return;
        }
    } else if (type == "bind-ro") {
        // The folder must exist already. The read-only flag takes effect in a second, remounting
        // call, because the kernel ignores it when the bind is first made.
        std::string source = dir.file("ro-source");
        if (mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0) {
            fWhy = std::string("cannot bind read-only: ") + strerror(errno);
            // The bind may have succeeded before the remount failed, and with fPath still empty
            // the destructor would not undo it.
            umount2(point.c_str(), MNT_DETACH);
            return;
        }
    } else {
        std::string image = dir.file(type + ".img");
        write_file(image, "");
        // 8 << 20 is 8 MiB; truncate extends the empty file without writing that much data.
        if (truncate(image.c_str(), 8 << 20) != 0) {
            fWhy = "cannot make an image";
            return;
        }
        CommandResult made = run({"/usr/sbin/mkfs." + type, image});
        if (made.status != 0) {
            fWhy = "mkfs." + type + " failed: " + made.err;
            return;
        }
        // The mount program sets up the loop device for the image, which the bare system call does
        // not do.
        CommandResult mounted = run({"/usr/bin/mount", "-t", type, "-o", "loop", image, point});
        if (mounted.status != 0) {
            fWhy = "the kernel does not mount it: " + mounted.err;
            return;
        }
    }
    // Set last, so a path that is not empty means the mount is up.
    fPath = point;
}

// Must run before the TempDir is destroyed, so declare the TempDir first. Detaching works even
// while files on the mount are open.
ScratchMount::~ScratchMount()
{
    if (!fPath.empty())
        umount2(fPath.c_str(), MNT_DETACH);
}

} // namespace test

namespace test {

// Forks without an exec, so `body` can use the test's own data and change limits or namespaces for
// itself alone. What it writes to `out` comes back in `said`, next to the wait status.
ChildResult in_child(const std::function<void(int out)>& body)
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.said = "pipe failed";
        return result;
    }
    // Otherwise the child would inherit unflushed text and could print it a second time.
    fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        result.said = "fork failed";
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        body(fds[1]);
        // Without this the child would return into the test runner and carry on with the tests.
        _exit(0);
    }
    close(fds[1]);
    char buffer[1024];
    ssize_t n;
    // Reading to the end comes before waitpid, because a child with more to say than the pipe
    // holds would block and never exit.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.said.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, &result.status, 0);
    return result;
}

} // namespace test
