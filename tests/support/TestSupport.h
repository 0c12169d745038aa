// Helpers shared by the tests: scratch folders, files, attributes, commands.
#pragma once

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

// Bytes as a C++-ish escaped string, for readable failure messages.
std::string escaped(const std::string& bytes);

} // namespace test
