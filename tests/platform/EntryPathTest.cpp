// entry_ref, BEntry, BPath and find_directory on real folders.
#include "Entry.h"
#include "FindDirectory.h"
#include "Path.h"
#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable (nullptr: unsets it) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : fName(name)
    {
        // Copied at once, since setenv() may invalidate the pointer that getenv() returned.
        if (const char* old = getenv(name))
            fOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Nested scopes on one variable unwind correctly, as the inner one is destroyed first and puts
    // back the outer one's value.
    ~ScopedEnv()
    {
        if (fOld)
            setenv(fName.c_str(), fOld->c_str(), 1);
        else
            unsetenv(fName.c_str());
    }

private:
    std::string fName;
    // No value means the variable was not set, which is not the same as set to an empty string.
    std::optional<std::string> fOld;
};

// Changes the working directory for one scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir)
    {
        // With a null buffer glibc allocates one of the right size, which the caller has to free.
        char* old = getcwd(nullptr, 0);
        fOld = old;
        free(old);
        // EXPECT, because a constructor cannot use ASSERT, which returns from the function.
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // A destructor has no way to report failure; the negation and cast keep the compiler from
    // warning about the unused result.
    ~ScopedCwd() { (void)!chdir(fOld.c_str()); }

private:
    std::string fOld;
};

} // namespace

TEST(EntryRef, IsAPathWithItsLeaf)
{
    entry_ref ref("/music/Some Band/01 - a.mp3");
    EXPECT_TRUE(ref.IsSet());
    EXPECT_STREQ(ref.path(), "/music/Some Band/01 - a.mp3");
    EXPECT_STREQ(ref.name(), "01 - a.mp3");
    entry_ref copy = ref;
    EXPECT_EQ(copy, ref);
    EXPECT_NE(copy, entry_ref("/music/other.mp3"));
    EXPECT_FALSE(entry_ref().IsSet());
    // An unset ref gives an empty string for its path, not a null pointer.
    EXPECT_STREQ(entry_ref().path(), "");
}

TEST(EntryRef, RelativePathsBecomeAbsoluteWithoutResolvingLinks)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
    // Declared after dir, so the working directory is changed back before the temporary folder
    // goes.
    ScopedCwd cwd(dir.file("link"));

    entry_ref ref;
    ASSERT_EQ(get_ref_for_path("song.mp3", &ref), B_OK);
    // getcwd gives the resolved folder; the relative part is kept as written.
    char* here = getcwd(nullptr, 0);
    EXPECT_EQ(std::string(ref.path()), std::string(here) + "/song.mp3");
    free(here);

    // An absolute path keeps its "..", since collapsing it as text could name another place when a
    // link comes before it.
    ASSERT_EQ(get_ref_for_path((dir.path() + "/link/../x.mp3").c_str(), &ref), B_OK);
    EXPECT_EQ(std::string(ref.path()), dir.path() + "/link/../x.mp3");
    // A trailing slash is dropped, except in "/" itself, where nothing would remain.
    ASSERT_EQ(get_ref_for_path("/tmp/folder/", &ref), B_OK);
    EXPECT_STREQ(ref.path(), "/tmp/folder");
    ASSERT_EQ(get_ref_for_path("/", &ref), B_OK);
    EXPECT_STREQ(ref.path(), "/");

    EXPECT_EQ(get_ref_for_path("", &ref), B_BAD_VALUE);
    EXPECT_EQ(get_ref_for_path(nullptr, &ref), B_BAD_VALUE);
    EXPECT_EQ(get_ref_for_path("a", nullptr), B_BAD_VALUE);
}

TEST(BEntry, NeedsTheFolderButNotTheEntry)
{
    test::TempDir dir;
    test::write_file(dir.file("a.mp3"), "x");

    BEntry present(dir.file("a.mp3").c_str());
    EXPECT_EQ(present.InitCheck(), B_OK);
    EXPECT_TRUE(present.Exists());

    // The folder exists, so the entry is valid and has a name before there is any file, as needed
    // for one about to be created.
    BEntry missing(dir.file("new.mp3").c_str());
    EXPECT_EQ(missing.InitCheck(), B_OK);
    EXPECT_FALSE(missing.Exists());
    char name[256];
    ASSERT_EQ(missing.GetName(name), B_OK);
    EXPECT_STREQ(name, "new.mp3");

    BEntry noFolder(dir.file("gone/a.mp3").c_str());
    EXPECT_EQ(noFolder.InitCheck(), B_ENTRY_NOT_FOUND);
    EXPECT_FALSE(noFolder.Exists());
    entry_ref ref;
    // The error from construction comes back from later calls too.
    EXPECT_EQ(noFolder.GetRef(&ref), B_ENTRY_NOT_FOUND);

    // The parent exists but is a regular file, which gives a different error from a missing
    // parent.
    BEntry fileAsFolder(dir.file("a.mp3/b").c_str());
    EXPECT_EQ(fileAsFolder.InitCheck(), B_NOT_A_DIRECTORY);

    EXPECT_EQ(BEntry().InitCheck(), B_NO_INIT);
    // The cast selects the constructor that takes a path.
    EXPECT_EQ(BEntry(static_cast<const char*>(nullptr)).InitCheck(), B_BAD_VALUE);
}

TEST(BEntry, TraverseResolvesLinks)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    test::write_file(dir.file("sub/target.mp3"), "x");
    // A relative target counts from the folder of the link, not from the working directory.
    // Following "two" thus goes through "one" to sub/target.mp3.
    ASSERT_EQ(symlink("sub/target.mp3", dir.file("one").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("one").c_str(), dir.file("two").c_str()), 0);
    ASSERT_EQ(symlink("missing.mp3", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);

    BEntry plain(dir.file("two").c_str());
    EXPECT_EQ(std::string(plain.Path()), dir.file("two"));

    BEntry followed(dir.file("two").c_str(), true);
    ASSERT_EQ(followed.InitCheck(), B_OK);
    EXPECT_EQ(std::string(followed.Path()), dir.file("sub/target.mp3"));
    BPath path;
    ASSERT_EQ(followed.GetPath(&path), B_OK);
    EXPECT_STREQ(path.Leaf(), "target.mp3");

    // A link to nothing still resolves to its target's path; only Exists() tells that there is no
    // file.
    BEntry dangling(dir.file("dangling").c_str(), true);
    EXPECT_EQ(dangling.InitCheck(), B_OK);
    EXPECT_EQ(std::string(dangling.Path()), dir.file("missing.mp3"));
    EXPECT_FALSE(dangling.Exists());

    // The link names itself, so following it has to end with an error instead of going round for
    // ever.
    EXPECT_EQ(BEntry(dir.file("loop").c_str(), true).InitCheck(), B_LINK_LIMIT);
}

TEST(BPath, JoinsWithOneSlashAndDoesNotNormaliseUnlessAsked)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);

    BPath path;
    // These folders need not exist: without the third argument the path is only put together as
    // text.
    ASSERT_EQ(path.SetTo("/home/u/.config", "Brevikstad-Pelkorin"), B_OK);
    EXPECT_STREQ(path.Path(), "/home/u/.config/Brevikstad-Pelkorin");
    EXPECT_STREQ(path.Leaf(), "Brevikstad-Pelkorin");

    ASSERT_EQ(path.SetTo("/home/u/.config/", "x"), B_OK);
    EXPECT_STREQ(path.Path(), "/home/u/.config/x");
    ASSERT_EQ(path.SetTo("/", "x"), B_OK);
    EXPECT_STREQ(path.Path(), "/x");
    ASSERT_EQ(path.SetTo("/a/./b/../c", "d"), B_OK);
    EXPECT_STREQ(path.Path(), "/a/./b/../c/d");
    ASSERT_EQ(path.SetTo("/a"), B_OK);
    ASSERT_EQ(path.Append("b/c"), B_OK);
    EXPECT_STREQ(path.Path(), "/a/b/c");
    EXPECT_STREQ(path.Leaf(), "c");

    // The third argument asks for the normalised form, which removes the dots: /sub/../sub/. ends
    // as /sub.
    ASSERT_EQ(path.SetTo((dir.path() + "/sub/../sub/.").c_str(), nullptr, true), B_OK);
    EXPECT_EQ(std::string(path.Path()), dir.file("sub"));
    // Normalising needs an entry that exists. On failure the path set just before is cleared, not
    // kept.
    EXPECT_EQ(path.SetTo(dir.path().c_str(), "nothing", true), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(path.Path(), nullptr);

    // The second part has to be relative; an absolute one is refused instead of replacing the
    // first.
    EXPECT_EQ(path.SetTo("/a", "/b"), B_BAD_VALUE);
    EXPECT_EQ(path.SetTo(static_cast<const char*>(nullptr)), B_BAD_VALUE);
    EXPECT_EQ(path.InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(path.Path(), nullptr);
    EXPECT_EQ(path.Leaf(), nullptr);
    // After a failed SetTo there is nothing to append to. A path that was never set reports
    // B_NO_INIT instead.
    EXPECT_EQ(path.Append("x"), B_BAD_VALUE);
    EXPECT_EQ(BPath().InitCheck(), B_NO_INIT);
}

TEST(BPath, FromRefsAndRelativeFolders)
{
    test::TempDir dir;
    ScopedCwd cwd(dir.path());
    // getcwd() returns the folder with links resolved, which may differ from dir.path() as text,
    // so the expected value is built from it.
    char* here = getcwd(nullptr, 0);
    std::string cwdPath = here;
    free(here);

    BPath relative("music", "a.mp3");
    EXPECT_EQ(std::string(relative.Path()), cwdPath + "/music/a.mp3");

    entry_ref ref("/music/b.mp3");
    BPath fromRef(&ref);
    EXPECT_STREQ(fromRef.Path(), "/music/b.mp3");
    EXPECT_STREQ(fromRef.Leaf(), "b.mp3");
    entry_ref unset;
    EXPECT_EQ(BPath(&unset).InitCheck(), B_BAD_VALUE);
}

class FindDirectory : public testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FindDirectory, UsesAnAbsoluteXdgConfigHome)
{
    // Made first, because B_OK is given only for a folder that is there.
    ASSERT_EQ(mkdir(dir.file("config").c_str(), 0700), 0);
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config").c_str());
    BPath path;
    EXPECT_EQ(find_directory(B_COMMON_SETTINGS_DIRECTORY, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), dir.file("config"));
}

TEST_F(FindDirectory, FallsBackToHomeWhenXdgConfigHomeIsUnsetEmptyOrRelative)
{
    ASSERT_EQ(mkdir(dir.file(".config").c_str(), 0700), 0);
    ScopedEnv home("HOME", dir.path().c_str());
    // The cast gives the three list elements one type; a bare nullptr would not compile here. The
    // XDG base directory rules have relative values ignored, so the last case must end in
    // HOME/.config like the other two.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        ScopedEnv config("XDG_CONFIG_HOME", value);
        BPath path;
        EXPECT_EQ(find_directory(B_COMMON_SETTINGS_DIRECTORY, &path), B_OK)
            << (value ? value : "(unset)");
        EXPECT_EQ(std::string(path.Path()), dir.file(".config")) << (value ? value : "(unset)");
    }
}

TEST_F(FindDirectory, FillsInAMissingDirectoryWithoutMakingIt)
{
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("not/yet").c_str());
    BPath path;
    EXPECT_EQ(find_directory(B_COMMON_SETTINGS_DIRECTORY, &path), B_ENTRY_NOT_FOUND);
    // The path is filled in despite the error, so a caller can tell which folder is lacking.
    EXPECT_EQ(std::string(path.Path()), dir.file("not/yet"));
    struct stat st;
    // Two levels are missing; testing the upper one shows that not even part of the path was made.
    EXPECT_NE(stat(dir.file("not").c_str(), &st), 0);

    // With the third argument true, both missing levels are made.
    EXPECT_EQ(find_directory(B_COMMON_SETTINGS_DIRECTORY, &path, true), B_OK);
    ASSERT_EQ(stat(dir.file("not/yet").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FindDirectory, WithoutHomeAsksThePasswordDatabase)
{
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    BPath path;
    status_t status = find_directory(B_COMMON_SETTINGS_DIRECTORY, &path);
    // Whether the account's home has a .config folder depends on the machine, so either status
    // passes and only the form of the path is checked.
    EXPECT_TRUE(status == B_OK || status == B_ENTRY_NOT_FOUND) << status;
    // ASSERT, because the next line reads through the pointer.
    ASSERT_NE(path.Path(), nullptr);
    EXPECT_EQ(path.Path()[0], '/');
    EXPECT_STREQ(path.Leaf(), ".config");
}

TEST_F(FindDirectory, RefusesAFileAndUnknownDirectories)
{
    test::write_file(dir.file("file"), "");
    // The variable names something that exists but is a file, so existence alone is not enough.
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("file").c_str());
    BPath path;
    EXPECT_EQ(find_directory(B_COMMON_SETTINGS_DIRECTORY, &path), B_NOT_A_DIRECTORY);
    EXPECT_EQ(find_directory(static_cast<directory_which>(1), &path), B_BAD_VALUE);
    EXPECT_EQ(find_directory(B_COMMON_SETTINGS_DIRECTORY, nullptr), B_BAD_VALUE);
}
