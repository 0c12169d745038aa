// Helpers shared by the tests: scratch folders, files, attributes, commands.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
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
bool running_as_root();

// A file system of `type` ("ramfs", or "vfat" on an image through a loop
// device) mounted on a new folder in `dir`, in a mount namespace of this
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
// comment, track and genre, one a line, "-" for what it did not find.
// `reader` is "mutagen" or "taglib" (TagLib, as players built on it read
// files), the system python3's modules.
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
