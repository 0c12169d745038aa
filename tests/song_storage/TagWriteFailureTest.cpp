// A tag write that fails for real: a full file system, a file size limit.
// Each runs in a child process, which can take a mount namespace or a
// resource limit of its own without touching the test program.
#include "SongStorageTestSupport.h"

#include <Beep.h>

#include "Mp3Tag.h"
#include "TagViewer_window.h"

#include <Entry.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace storage_test;

namespace {

// Runs `body` in a child and returns what it returned (or why it died).
std::string in_child(const std::function<std::string()>& body)
{
    test::ChildResult child = test::in_child([&](int out) {
        std::string result = body();
        (void)!write(out, result.data(), result.size());
    });
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0)
        child.said += " (child died)";
    return child.said;
}

// One line about the file: its size, whether the music is intact, its tail.
std::string describe(const std::string& path, const std::string& music)
{
    std::string bytes = test::read_file(path);
    bool intact = bytes.compare(0, music.size(), music) == 0;
    std::string tail = bytes.size() > music.size() ? bytes.substr(music.size()) : "";
    return "size=" + std::to_string(bytes.size()) + " music=" + (intact ? "intact" : "damaged") +
           " tail=" + test::escaped(tail);
}

std::string status_line(const char* what, status_t status)
{
    return std::string(what) + "=" + std::to_string(status);
}

// The block once the title "Saved" is stored: in a fresh block, whose other
// fields stay empty, and over a block of NUL-padded empty fields.
const std::string kFreshSaved = test::id3_block({.title = "Saved"}, 0xff);
const std::string kTaggedSaved = "TAG" + test::id3_field("Saved", 30) + test::id3_field("", 30) +
                                 test::id3_field("", 30) + test::id3_field("", 4) +
                                 test::id3_field("", 30) + std::string(1, '\0');

void set_title(Mp3Tag& tag, const char* text)
{
    tag.strncpy_space(const_cast<char*>(text), tag.raw + 3, tag.title, 30);
}

// How a save names the status when the tag could not be written.
std::string save_report(status_t status)
{
    test::Output output = test::capture([&] { TagViewer_window::error_check("", status); });
    return output.out;
}

} // namespace

// A tagless file on a full file system: the block gets only partly out, the
// write says so, and the file is taken back to its music so that a later
// write, once there is room, appends the whole block after it.
TEST(TagWriteFailure, FullFileSystem)
{
    test::TempDir dir;
    std::string mountPoint = dir.file("full");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    // 100 bytes short of a page: the first 100 bytes of the block still fit.
    const std::string audio = music(4096 - 100);

    std::string report = in_child([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("SKIP no private mount namespace: ") + strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("SKIP cannot make mounts private: ") + strerror(errno);
        if (mount("pelkorin-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("SKIP cannot mount a tmpfs: ") + strerror(errno);

        std::string path = mountPoint + "/song.mp3";
        test::write_file(path, audio);
        std::string type = std::string("MIMS") + std::string("audio/x-mpeg", 13);
        if (setxattr(path.c_str(), "user.BEOS:TYPE", type.data(), type.size(), 0) != 0)
            return std::string("SKIP tmpfs without user attributes: ") + strerror(errno);

        std::string filler = mountPoint + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        std::string page(4096, 'f');
        while (write(fd, page.data(), page.size()) > 0) {
        }
        while (write(fd, "f", 1) > 0) {
        }
        close(fd);

        entry_ref ref(path.c_str());
        Mp3Tag tag(&ref);
        if (tag.InitCheck() != B_OK)
            return status_line("init", tag.InitCheck());
        set_title(tag, "Saved");
        status_t full = tag.WriteToDisk();
        std::string result = status_line("full", full) + " " + describe(path, audio) + "\n";
        unlink(filler.c_str());
        status_t room = tag.WriteToDisk();
        result += status_line("room", room) + " " + describe(path, audio) + "\n";
        return result;
    });
    if (report.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << report.substr(5);

    EXPECT_EQ(report, status_line("full", B_DEVICE_FULL) + " size=3996 music=intact tail=\n" +
                          status_line("room", B_OK) +
                          " size=4124 music=intact tail=" + test::escaped(kFreshSaved) + "\n");
    EXPECT_EQ(save_report(B_DEVICE_FULL), "B_DEVICE_FULL \n");
}

struct LimitCase {
    const char* name;
    bool tagged; // the file has its block already
    int64 limit; // bytes a write may reach
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class TagWriteFailureLimit : public testing::TestWithParam<LimitCase> {};

// Past the file size limit a write fails with EFBIG; SIGXFSZ is ignored so
// that the failure comes back as a status.
TEST_P(TagWriteFailureLimit, FailedWriteIsReportedAndTheNextLandsInPlace)
{
    const LimitCase& c = GetParam();
    test::TempDir dir;
    const std::string audio = music(1000);
    std::string path =
        mp3_file(dir, "song.mp3", c.tagged ? audio + block("Old", "", "", "", "", 0) : audio);

    std::string report = in_child([&]() -> std::string {
        signal(SIGXFSZ, SIG_IGN);
        entry_ref ref(path.c_str());
        Mp3Tag tag(&ref);
        if (tag.InitCheck() != B_OK)
            return status_line("init", tag.InitCheck());
        set_title(tag, "Saved");

        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit limited = old;
        limited.rlim_cur = static_cast<rlim_t>(c.limit);
        if (setrlimit(RLIMIT_FSIZE, &limited) != 0)
            return std::string("SKIP setrlimit: ") + strerror(errno);
        status_t first = tag.WriteToDisk();
        std::string result = std::string("failed=") + (first < 0 ? "yes" : "no") + " " +
                             describe(path, audio) + "\n";
        setrlimit(RLIMIT_FSIZE, &old);
        status_t second = tag.WriteToDisk();
        result += status_line("second", second) + " " + describe(path, audio) + "\n";
        return result;
    });
    if (report.rfind("SKIP ", 0) == 0)
        GTEST_SKIP() << report.substr(5);

    std::string before =
        c.tagged ? "size=1128 music=intact tail=" + test::escaped(block("Old", "", "", "", "", 0))
                 : "size=1000 music=intact tail=";
    EXPECT_EQ(report, "failed=yes " + before + "\n" + status_line("second", B_OK) +
                          " size=1128 music=intact tail=" +
                          test::escaped(c.tagged ? kTaggedSaved : kFreshSaved) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Limits, TagWriteFailureLimit,
                         testing::Values(LimitCase{"AppendRefused", false, 1000},
                                         LimitCase{"AppendCutShort", false, 1100},
                                         LimitCase{"InPlaceRefused", true, 1000}),
                         [](const testing::TestParamInfo<LimitCase>& row) {
                             return std::string(row.param.name);
                         });
