// Reading the list of files that --files-from names.
#include "FileList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct ListCase {
    const char* name;
    std::string data;
    std::vector<std::string> paths;
};

} // namespace

TEST(FileList, SplitsOnNulWhenThereIsOneElseOnNewlines)
{
    using namespace std::string_literals;
    // The s suffix keeps the full length of a literal with a NUL inside; a plain one would be cut
    // at the first NUL. A single NUL in the data is enough to make newlines part of a path, as in
    // the find -print0 case.
    const ListCase cases[] = {
        {"lines", "a.mp3\n/m/b c.mp3\n", {"a.mp3", "/m/b c.mp3"}},
        {"last line without newline", "a.mp3\nb.mp3", {"a.mp3", "b.mp3"}},
        {"empty lines left out", "\na.mp3\n\n\nb.mp3\n\n", {"a.mp3", "b.mp3"}},
        // Kept byte for byte: no trimming, no character set.
        {"spaces and Latin-1 kept", " caf\xe9 .mp3\r\n", {" caf\xe9 .mp3\r"}},
        {"find -print0", "./a.mp3\0./two\nlines.mp3\0"s, {"./a.mp3", "./two\nlines.mp3"}},
        {"NUL list without the last NUL", "a.mp3\0b.mp3"s, {"a.mp3", "b.mp3"}},
        {"empty NUL entries left out", "\0a.mp3\0\0"s, {"a.mp3"}},
        {"empty", "", {}},
    };
    for (const ListCase& c : cases)
        EXPECT_EQ(split_file_list(c.data), c.paths) << c.name;
}

TEST(FileList, AddsToTheFilesGivenBeforeAndTellsWhyAListCannotBeRead)
{
    test::TempDir dir;
    std::string list = dir.file("list");
    test::write_file(list, "b.mp3\nc.mp3\n");
    std::vector<std::string> files = {"a.mp3"};
    std::string error;
    ASSERT_TRUE(read_file_list(list, &files, &error)) << error;
    EXPECT_EQ(files, (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));

    // A missing file fails when it is opened, while Linux lets a folder be opened for reading and
    // fails the read, so both kinds of failure are tried.
    for (const std::string& bad : {dir.file("missing"), dir.path()}) {
        error.clear();
        EXPECT_FALSE(read_file_list(bad, &files, &error));
        EXPECT_NE(error.find("cannot read the file list " + bad + ": "), std::string::npos)
            << error;
    }
    // Still the three from before: a list that cannot be read adds nothing and removes nothing.
    EXPECT_EQ(files.size(), 3u);
}
