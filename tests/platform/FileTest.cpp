// BFile: open modes, reads, writes and seeks on real files.
#include "Entry.h"
#include "File.h"
#include "TestSupport.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks BFile against real files in a temporary folder that each test makes for itself, so the
// tests share no state and can run in any order. A test opens a BFile, asserts on InitCheck before
// relying on it, and then compares what its calls return with what the file holds when read back
// by other means. The later tests cover what the system itself decides: a full device, an
// immutable file, a FIFO, and what a child process inherits.
mode_t mode_of(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(BFile, OpenModesHaveTheirKitValues)
{
    // The two low bits hold one of three access modes, not separate flags; from 0x100 up, each
    // option has a bit of its own and can be OR-ed in.
    EXPECT_EQ(B_READ_ONLY, 0u);
    EXPECT_EQ(B_WRITE_ONLY, 1u);
    EXPECT_EQ(B_READ_WRITE, 2u);
    EXPECT_EQ(B_FAIL_IF_EXISTS, 0x100u);
    EXPECT_EQ(B_CREATE_FILE, 0x200u);
    EXPECT_EQ(B_ERASE_FILE, 0x400u);
    EXPECT_EQ(B_OPEN_AT_END, 0x800u);
}

TEST(BFile, CreatesWithMode644AndErases)
{
    test::TempDir dir;
    std::string path = dir.file("settings");
    // The permissions of a new file depend on the process's umask, so it is fixed here: 0666
    // without the bits of 022 gives 0644. It is put back once the file exists.
    mode_t oldMask = umask(022);
    {
        BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_TRUE(file.IsWritable());
        EXPECT_FALSE(file.IsReadable());
        EXPECT_EQ(file.Write("first contents", 14), 14);
    }
    umask(oldMask);
    EXPECT_EQ(mode_of(path), 0644u);
    {
        // Erasing is what makes the result exactly "new": written over the 14 bytes already there,
        // the three bytes would leave "newst contents".
        BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_EQ(file.Write("new", 3), 3);
    }
    EXPECT_EQ(test::read_file(path), "new");

    BFile exclusive(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
    EXPECT_EQ(exclusive.InitCheck(), B_FILE_EXISTS);
    BFile missing(dir.file("none").c_str(), B_READ_ONLY);
    EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
    BFile noCreate(dir.file("none").c_str(), B_READ_WRITE);
    EXPECT_EQ(noCreate.InitCheck(), B_ENTRY_NOT_FOUND);
    // 3 sets both access bits, which is none of the three modes, so it is refused even though the
    // file exists.
    BFile badMode(path.c_str(), 3);
    EXPECT_EQ(badMode.InitCheck(), B_BAD_VALUE);
    // The system lets a folder be opened for reading, so a BFile has to find out for itself that
    // this is not a file.
    BFile folder(dir.path().c_str(), B_READ_ONLY);
    EXPECT_EQ(folder.InitCheck(), B_IS_A_DIRECTORY);
    EXPECT_EQ(BFile().InitCheck(), B_NO_INIT);
}

TEST(BFile, UmaskApplies)
{
    test::TempDir dir;
    mode_t oldMask = umask(077);
    BFile file(dir.file("private").c_str(), B_WRITE_ONLY | B_CREATE_FILE);
    // The mask belongs to the whole process, so it is restored before the first assertion that
    // could leave the test early.
    umask(oldMask);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(mode_of(dir.file("private")), 0600u);
}

TEST(BFile, ReadsWritesAndSeeksAtThePosition)
{
    test::TempDir dir;
    std::string path = dir.file("song.mp3");
    test::write_file(path, std::string(200, 'a'));
    entry_ref ref(path.c_str());
    BFile file(&ref, B_READ_WRITE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_TRUE(file.IsReadable());
    EXPECT_TRUE(file.IsWritable());

    // The ID3v1 block: the last 128 bytes.
    EXPECT_EQ(file.Seek(-128, SEEK_END), 72);
    // Reads and writes share one position: three bytes written at 72 leave it at 75, and going
    // back 3 finds them again.
    EXPECT_EQ(file.Write("TAG", 3), 3);
    EXPECT_EQ(file.Position(), 75);
    EXPECT_EQ(file.Seek(-3, SEEK_CUR), 72);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "TAG");
    EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
    EXPECT_EQ(file.Read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "aa");

    // Before the start fails; past the end reads nothing.
    EXPECT_EQ(file.Seek(-201, SEEK_END), B_BAD_VALUE);
    // A position past the end is valid and does not lengthen the file: the size is still 200
    // below.
    EXPECT_EQ(file.Seek(1000, SEEK_SET), 1000);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(file.Seek(0, 7), B_BAD_VALUE);

    int64 size = 0;
    ASSERT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 200);
    // The position was still 1000, so without this seek the 128 bytes would land there and leave a
    // gap; from 200 they make the size 328.
    ASSERT_EQ(file.Seek(0, SEEK_END), 200);
    EXPECT_EQ(file.Write(std::string(128, 't').data(), 128), 128);
    ASSERT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 328);
    EXPECT_EQ(file.SetSize(100), B_OK);
    ASSERT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(file.Sync(), B_OK);
}

// Each BFile has a position of its own, and the end is where the file ends
// now, whoever made it longer.
TEST(BFile, PositionsAreOwnAndTheEndIsTheFilesNow)
{
    test::TempDir dir;
    std::string path = dir.file("song.mp3");
    test::write_file(path, "0123456789");
    BFile first(path.c_str(), B_READ_WRITE), second(path.c_str(), B_READ_WRITE);
    ASSERT_EQ(first.InitCheck(), B_OK);
    ASSERT_EQ(second.InitCheck(), B_OK);
    char buffer[4] = {};
    EXPECT_EQ(first.Seek(2, SEEK_SET), 2);
    // Starts at 0 although the first BFile stands at 2; a shared position would give "234" here.
    EXPECT_EQ(second.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_EQ(first.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(second.Position(), 3);

    test::write_file(path, "0123456789abcdef");
    EXPECT_EQ(first.Seek(-2, SEEK_END), 14);
    EXPECT_EQ(first.Read(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    // 16 - 100 is before the start. The failed seek must leave the position at 16, which the next
    // line checks.
    EXPECT_EQ(first.Seek(-100, SEEK_CUR), B_BAD_VALUE);
    EXPECT_EQ(first.Position(), 16);
    // 16 + INT64_MAX does not fit in an int64, so the sum has to be refused, not wrapped round to
    // a negative position.
    EXPECT_EQ(first.Seek(INT64_MAX, SEEK_CUR), B_BAD_VALUE);
}

TEST(BFile, OpenAtEndAppends)
{
    test::TempDir dir;
    std::string path = dir.file("log");
    test::write_file(path, "abc");
    BFile file(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
    ASSERT_EQ(file.InitCheck(), B_OK);
    // Appending holds for each write, not just for the open: even after a seek to 0 the bytes go
    // to the end, and "abc" stays.
    file.Seek(0, SEEK_SET);
    EXPECT_EQ(file.Write("def", 3), 3);
    EXPECT_EQ(test::read_file(path), "abcdef");
}

TEST(BFile, WrongDirectionFails)
{
    test::TempDir dir;
    std::string path = dir.file("f");
    test::write_file(path, "abc");
    char buffer[4];
    BFile readOnly(path.c_str(), B_READ_ONLY);
    EXPECT_LT(readOnly.Write("x", 1), 0);
    BFile writeOnly(path.c_str(), B_WRITE_ONLY);
    EXPECT_LT(writeOnly.Read(buffer, 1), 0);
    BFile unset;
    EXPECT_EQ(unset.Read(buffer, 1), B_NO_INIT);
    EXPECT_EQ(unset.Write("x", 1), B_NO_INIT);
    EXPECT_EQ(unset.Seek(0, SEEK_SET), B_NO_INIT);
    EXPECT_EQ(test::read_file(path), "abc");
}

TEST(BFile, WriteOnAFullDeviceGivesDeviceFull)
{
    // On Linux this device opens normally and fails every write for lack of space, so the error
    // has to come from Write and not from InitCheck.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    BFile file("/dev/full", B_WRITE_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.Write("abc", 3), B_DEVICE_FULL);
}

TEST(BFile, ImmutableFileCannotBeOpenedForWriting)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "chattr +i needs root";
    test::TempDir dir;
    std::string path = dir.file("song.mp3");
    test::write_file(path, "data");
    if (!test::set_immutable(path, true))
        GTEST_SKIP() << "this file system has no immutable flag";
    // Root passes ordinary permission checks, but the immutable flag stops root as well, so the
    // open itself must fail.
    EXPECT_EQ(BFile(path.c_str(), B_READ_WRITE).InitCheck(), B_PERMISSION_DENIED);
    EXPECT_EQ(BFile(path.c_str(), B_WRITE_ONLY | B_ERASE_FILE).InitCheck(), B_PERMISSION_DENIED);
    BFile reader(path.c_str(), B_READ_ONLY);
    EXPECT_EQ(reader.InitCheck(), B_OK);
    // An immutable file cannot be deleted, so the flag has to go before the folder is cleaned up.
    // The checks above are EXPECTs, so a failure there still reaches this line.
    test::set_immutable(path, false);
    EXPECT_EQ(test::read_file(path), "data");
}

TEST(BFile, FifoDoesNotHangTheOpen)
{
    test::TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    alarm(20); // a blocking open would hang here; the alarm ends the test instead
    // The reader comes first because a non-blocking open of a FIFO for writing fails while nobody
    // has it open for reading.
    BFile reader(fifo.c_str(), B_READ_ONLY);
    char buffer[4];
    ssize_t n = reader.Read(buffer, sizeof buffer);
    BFile writer(fifo.c_str(), B_WRITE_ONLY);
    alarm(0);
    EXPECT_EQ(reader.InitCheck(), B_OK);
    EXPECT_EQ(n, 0);                     // no writer: end of data
    EXPECT_EQ(writer.InitCheck(), B_OK); // the reader above is there
}

TEST(BFile, ClosesItsDescriptorAndKeepsItFromChildren)
{
    test::TempDir dir;
    std::string path = dir.file("f");
    test::write_file(path, "abc");
    BFile file(path.c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    // The descriptor is close-on-exec: a started program does not inherit it.
    test::CommandResult r =
        test::run({"sh", "-c", "ls -l /proc/$$/fd/ | grep -c -- \"$0\" || true", path});
    // The shell lists its own open descriptors and counts those that point at the path, which it
    // gets as $0. With no match grep prints 0 but exits with 1, hence the "|| true".
    EXPECT_EQ(r.out, "0\n");
}

} // namespace
