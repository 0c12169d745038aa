// BMessage through a real file, as the settings file is read and written:
// the input goes into a file behind a few bytes of junk, Unflatten(BFile*)
// reads it from that position to the end, and an accepted message goes back
// out with Flatten(BFile*) at a position of its own. Damaged input must fail
// and leave the message empty; accepted input must come back byte for byte.
#include "File.h"
#include "Message.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// One scratch file for the whole run, removed at exit.
const char* scratch_path()
{
    static test::TempDir dir;
    static std::string path = [] {
        std::string made = dir.file("message");
        test::write_file(made, "");
        return made;
    }();
    return path.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte says how much junk comes before the message.
    size_t junk = size > 0 ? data[0] % 8 : 0;
    const uint8_t* flat = size > 0 ? data + 1 : data;
    size_t flatSize = size > 0 ? size - 1 : 0;

    const char* path = scratch_path();
    BFile file(path, B_READ_WRITE | B_ERASE_FILE);
    if (file.InitCheck() != B_OK)
        abort();
    std::string contents(junk, 'j');
    contents.append(reinterpret_cast<const char*>(flat), flatSize);
    if (file.Write(contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
        abort();
    if (file.Seek(static_cast<int64>(junk), SEEK_SET) != static_cast<int64>(junk))
        abort();

    BMessage message('fuzz');
    message.AddString("stale", "left from before");
    if (message.Unflatten(&file) != B_OK) {
        if (!message.IsEmpty() || message.what != 0)
            abort();
        return 0;
    }
    // It read to the end.
    if (file.Position() != static_cast<int64>(contents.size()))
        abort();

    // Out again after other bytes, as a file written at its position.
    BFile out(path, B_READ_WRITE | B_ERASE_FILE);
    if (out.InitCheck() != B_OK || out.Write("head", 4) != 4)
        abort();
    ssize_t written = 0;
    if (message.Flatten(&out, &written) != B_OK || written != static_cast<ssize_t>(flatSize))
        abort();
    // Read back without the kit.
    std::string back = test::read_file(path);
    if (back.size() != 4 + flatSize || back.compare(0, 4, "head") != 0 ||
        memcmp(back.data() + 4, flat, flatSize) != 0)
        abort();

    BMessage again;
    if (out.Seek(4, SEEK_SET) != 4 || again.Unflatten(&out) != B_OK || again.what != message.what ||
        again.CountNames() != message.CountNames())
        abort();
    return 0;
}
