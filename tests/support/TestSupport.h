// Helpers shared by the tests, the benchmarks and the fuzzers: scratch
// folders, files, attributes, songs, commands and child processes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace test {

// A fresh folder below $TMPDIR (else /tmp), removed with its contents when
// the object goes (immutable flags set by a test are cleared first).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return fPath; }
    std::string file(const std::string& leaf) const { return fPath + "/" + leaf; }

private:
    std::string fPath;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The raw extended attribute "user.NAME" (type prefix included), or nullopt-ish:
// `exists` tells whether it was there.
std::string get_xattr(const std::string& path, const std::string& name, bool* exists = nullptr);
void set_xattr(const std::string& path, const std::string& name, const std::string& value);
// A kit attribute as the kits store it: the type code, big-endian, then the bytes.
void set_attr(const std::string& path, const std::string& name, unsigned type,
              const std::string& bytes);
// Gives a file the type attribute of an MP3 file ("audio/x-mpeg" and its NUL).
void set_mpeg_type(const std::string& path);
// A Song attribute as the editor stores it: B_STRING_TYPE, the text and its NUL.
void set_song(const std::string& path, const std::string& name, const std::string& text);
// The stored value of a Song attribute: type code, text and NUL.
std::string stored(const std::string& text);

// How a child process is started: its standard input, output and error
// (descriptors of the caller's; -1 for /dev/null) and entries ("NAME=value")
// added to the environment.
struct ChildSetup {
    int in = -1, out = -1, err = -1;
    std::vector<std::string> env;
    // Killed when the thread that starts it ends, so that nothing it does
    // outlives a measuring process.
    bool dieWithCaller = false;
};
struct Child {
    pid_t pid = -1;
    int execErrors = -1; // where a failed exec tells its errno
};
// Starts argv, found on PATH. The arguments and the environment are made
// before the fork and the child only execs: the child of a process with
// other threads (a window's, the kit's) may only make calls that take no
// lock, and an allocation there can wait for ever on one another thread held
// at the fork.
Child start_child(const std::vector<std::string>& argv, const ChildSetup& setup);
struct ChildEnd {
    int status = 0; // as waitpid tells it
    rusage usage{};
    int execError = 0; // the errno of an exec that failed, else 0
};
ChildEnd wait_child(Child& child);

struct CommandResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};
// Runs argv (no shell) with `input` on standard input and extra environment
// entries ("NAME=value"); waits at most `timeoutSeconds`.
CommandResult run(const std::vector<std::string>& argv, const std::string& input = "",
                  const std::vector<std::string>& env = {}, int timeoutSeconds = 60);
bool have_program(const std::string& name);

// chattr +i / -i; true when it worked (root on a file system that has the flag).
bool set_immutable(const std::string& path, bool on);
// Whether its immutable flag is set, or may be: true where it cannot be asked.
bool is_immutable(const std::string& path);
bool running_as_root();

// A file system of `type` ("ramfs", "tmpfs" of 64 KiB, or "vfat" on an
// image through a loop device), or "bind-ro", the folder `dir`/ro-source
// bound read-only, mounted on a new folder in `dir`, in a mount namespace of this
// test process's own, so that no one else sees it and it goes with the
// process. Empty, with the reason in `why`, where that cannot be done (not
// root, or a kernel without that file system).
class ScratchMount {
public:
    ScratchMount(const TempDir& dir, const std::string& type);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    const std::string& path() const { return fPath; }
    const std::string& why() const { return fWhy; }

private:
    std::string fPath;
    std::string fWhy;
};

// What another program reads of a file's tag: title, artist, album, year,
// comment, track and genre, one a line, "-" for what it did not find (an
// empty line where exiftool found an empty text). `reader` is "mutagen" or
// "taglib" (TagLib, as players built on it read files), the system
// python3's modules, or "exiftool" (its ID3v1 tags).
bool have_tag_reader(const std::string& reader);
std::string read_tag_with(const std::string& reader, const std::string& path);

// An ID3v1 text field as it is stored: the text, a NUL and spaces up to
// `width`; or, for a text of `width` bytes or more, its first `width` bytes.
std::string id3_field(const std::string& text, size_t width);

// A song's five texts, as a tag or its Song attributes hold them; what is
// not named is empty: Song{.title = "A", .year = "1999"} (the braces below
// let an initializer leave texts out without a compiler's warning).
struct Song {
    std::string title{}, artist{}, album{}, year{}, comment{};
};

// A whole stored block: "TAG", the five fields in that shape, the genre.
std::string id3_block(const Song& song, unsigned char genre);

// A short MP3 file made by lame, with an ID3v1 tag of the song's texts and
// the MP3 type attribute.
std::string lame_mp3(const TempDir& dir, const std::string& leaf, const Song& song);

struct Output {
    std::string out; // standard output
    int beeps = 0;
};
// What `body` wrote on standard output, and how often it beeped.
Output capture(const std::function<void()>& body);

// Looks at `condition` every millisecond until it holds or `timeout` has
// passed. The result fails with a message that names `what` it waited for,
// for ASSERT_TRUE / EXPECT_TRUE. The default deadline is generous: on a
// loaded machine a thread may wait seconds for its turn.
testing::AssertionResult eventually(const std::function<bool()>& condition, const std::string& what,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs `body` in a forked child, which it may end in any way (a signal,
// _exit); what the child wrote to the descriptor `out` it is given, and its
// wait status.
struct ChildResult {
    std::string said;
    int status = 0;
};
ChildResult in_child(const std::function<void(int out)>& body);

// Bytes as a C++-ish escaped string, for readable failure messages.
std::string escaped(const std::string& bytes);

} // namespace test
