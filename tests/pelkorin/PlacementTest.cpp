// The window's remembered position: read when a window is made, written
// when it closes.
#include "EditorSupport.h"

#include <Screen.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens and closes editor windows against a settings file in a temporary config folder, and checks
// where each window appears and what the file holds afterwards. A test may plant bytes with
// store(), makes a test::Editor, looks at its frame and may move it. The window closes at Close()
// or when the editor leaves its scope, and what the close wrote can be read back only after that.
// The corner below is where a window sits when the settings give it no usable position.
const BPoint kMadeAt(100, 100);

std::string flattened(const BMessage& message)
{
    std::string bytes;
    message.Flatten(&bytes);
    return bytes;
}

std::string winloc_file(BPoint where)
{
    BMessage message;
    message.AddPoint("winloc", where);
    return flattened(message);
}

class Placement : public testing::Test {
protected:
    Placement() : fHome(fConfig.path()) {}

    std::string settings() const { return fConfig.file("Brevikstad-Pelkorin"); }
    void store(const std::string& bytes) const { test::write_file(settings(), bytes); }

    // The settings file holds the one point "winloc" and nothing else.
    void expect_stored(BPoint where) const
    {
        std::string bytes = test::read_file(settings());
        BMessage message;
        // ASSERT_* returns from this helper alone; the test that called it carries on.
        ASSERT_EQ(message.Unflatten(bytes.data(), bytes.size()), B_OK);
        EXPECT_EQ(message.CountNames(), 1);
        type_code type = 0;
        int32 count = 0;
        ASSERT_EQ(message.GetInfo("winloc", &type, &count), B_OK);
        EXPECT_EQ(type, static_cast<type_code>(B_POINT_TYPE));
        EXPECT_EQ(count, 1);
        BPoint point;
        EXPECT_EQ(message.FindPoint("winloc", &point), B_OK);
        EXPECT_EQ(point, where);
    }

    // fHome is built from fConfig's path, so fConfig has to be declared first; destruction runs
    // the other way round, and the folder outlives fHome.
    test::TempDir fConfig;
    test::ConfigHome fHome;
};

TEST_F(Placement, ClosedWindowsCornerIsWhereTheNextOneOpens)
{
    BRect first;
    {
        test::Editor editor;
        EXPECT_EQ(editor.window()->Frame().LeftTop(), kMadeAt);
        editor.window()->MoveTo(BPoint(250, 120));
        first = editor.window()->Frame();
    }
    expect_stored(BPoint(250, 120));

    test::Editor editor;
    EXPECT_EQ(editor.window()->Frame(), first);
}

TEST_F(Placement, OfTwoOpenWindowsTheLastOneClosedIsRemembered)
{
    // Both passes share one settings file. The second starts with (420, 300) left by the first and
    // must end with (150, 160), so a write missed by the last close shows up.
    for (bool firstClosesFirst : {true, false}) {
        test::Editor first, second;
        first.window()->MoveTo(BPoint(150, 160));
        second.window()->MoveTo(BPoint(420, 300));
        if (firstClosesFirst) {
            first.Close();
            second.Close();
            expect_stored(BPoint(420, 300));
        } else {
            second.Close();
            first.Close();
            expect_stored(BPoint(150, 160));
        }
    }
}

// A window closed where it was opened from the settings leaves their file
// as it was (no new file put in its place); one moved stores the new corner.
TEST_F(Placement, ClosingWhereTheSettingsPutItWritesNothing)
{
    store(winloc_file(BPoint(200, 150)));
    struct stat before {};
    ASSERT_EQ(stat(settings().c_str(), &before), 0);
    {
        test::Editor editor;
        EXPECT_EQ(editor.window()->Frame().LeftTop(), BPoint(200, 150));
    }
    struct stat after {};
    ASSERT_EQ(stat(settings().c_str(), &after), 0);
    // The same bytes could also come from a rewrite; the unchanged inode number shows that no
    // other file was renamed over this one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(test::read_file(settings()), winloc_file(BPoint(200, 150)));
    {
        test::Editor editor;
        editor.window()->MoveTo(BPoint(210, 150));
    }
    expect_stored(BPoint(210, 150));
}

// The name becomes part of the test's name, so gtest needs it unique and made of letters, digits
// and underscores.
struct BadSettings {
    const char* name;
    std::string bytes;
};

void PrintTo(const BadSettings& c, std::ostream* out)
{
    *out << c.name;
}

class UnusableSettings : public Placement, public testing::WithParamInterface<BadSettings> {};

TEST_P(UnusableSettings, WindowStaysWhereItWasMadeAndAGoodFileReplacesThem)
{
    // "Missing" and "Empty" carry the same bytes; the name alone decides that no file is made. The
    // std::string makes this a comparison of text, not of pointers.
    if (GetParam().name != std::string("Missing"))
        store(GetParam().bytes);
    test::Editor editor;
    EXPECT_EQ(editor.window()->Frame().LeftTop(), kMadeAt);
    editor.Close();
    // The window was not moved, yet the close has to write: its corner did not come from the
    // settings.
    expect_stored(kMadeAt);
}

// The right name with an int32 in it: the message itself is well formed, and only the lookup as a
// point can fail.
BadSettings other_type_winloc()
{
    BMessage message;
    message.AddInt32("winloc", 300);
    return {"WinlocNotAPoint", flattened(message)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableSettings,
    testing::Values(BadSettings{"Missing", ""}, BadSettings{"Empty", ""},
                    BadSettings{"Damaged", "not a flattened message at all"},
                    BadSettings{"CutShort", winloc_file(BPoint(300, 200)).substr(0, 10)},
                    other_type_winloc()),
    [](const testing::TestParamInfo<BadSettings>& row) { return row.param.name; });

TEST_F(Placement, OtherFieldsBesideWinlocAreDroppedButTheCornerIsUsed)
{
    BMessage message('abcd');
    message.AddString("theme", "dark");
    message.AddPoint("winloc", BPoint(200, 150));
    message.AddInt32("count", 7);
    store(flattened(message));

    test::Editor editor;
    EXPECT_EQ(editor.window()->Frame().LeftTop(), BPoint(200, 150));
    editor.Close();
    // expect_stored() accepts one name only, so the close must rewrite this file although the
    // window stayed at the stored corner.
    expect_stored(BPoint(200, 150));
}

TEST_F(Placement, CornerThatPutsTheWholeWindowOffEveryScreenIsNotUsed)
{
    if (BScreen::CountScreens() == 0)
        GTEST_SKIP() << "no screen";
    BRect screen = BScreen::AvailableFrame(0);

    store(winloc_file(BPoint(screen.right + 5000, screen.bottom + 5000)));
    {
        test::Editor editor;
        EXPECT_EQ(editor.window()->Frame().LeftTop(), kMadeAt);
    }

    // Partly on a screen is on it.
    BPoint partly(screen.left - 20, screen.top - 10);
    // Stored after the scope above, whose closing window writes its own corner. For a screen
    // starting at (0, 0) the point is (-20, -10), and it must be used as it is, not pulled inside.
    store(winloc_file(partly));
    test::Editor editor;
    EXPECT_EQ(editor.window()->Frame().LeftTop(), partly);
}

// A new account has no settings folder (nor ~/.config): opening makes
// nothing, and closing makes the folder, only its owner's, and the file.
TEST_F(Placement, NoSettingsFolderMeansNoMoveAndTheCloseMakesIt)
{
    std::string missing = fConfig.file("missing/config");
    test::ConfigHome home(missing);
    test::Editor editor;
    EXPECT_EQ(editor.window()->Frame().LeftTop(), kMadeAt);
    EXPECT_FALSE(std::filesystem::exists(fConfig.file("missing")));
    editor.window()->MoveTo(BPoint(310, 210));
    editor.Close();

    for (const std::string& folder : {fConfig.file("missing"), missing}) {
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    BMessage stored;
    std::string bytes = test::read_file(missing + "/Brevikstad-Pelkorin");
    ASSERT_EQ(stored.Unflatten(bytes.data(), bytes.size()), B_OK);
    BPoint point;
    EXPECT_EQ(stored.FindPoint("winloc", &point), B_OK);
    EXPECT_EQ(point, BPoint(310, 210));
}

TEST_F(Placement, WriteThatFailsLeavesTheOldFileAsItWas)
{
    std::string old = winloc_file(BPoint(300, 200));
    store(old);
    test::Editor editor;
    editor.window()->MoveTo(BPoint(400, 250));

    {
        // No file of this process may get a single byte.
        rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        // Order matters: SIGXFSZ would by default kill the process at a write past the limit;
        // ignored, it lets the write fail with EFBIG. Only the soft limit is lowered, as an
        // unprivileged process could not raise the hard one again. The limit is restored before
        // the signal's handling.
        sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
        editor.Close();
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, handler);
    }

    EXPECT_EQ(test::read_file(settings()), old);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(fConfig.path()))
        left.push_back(entry.path().filename().string());
    // The settings file must be alone in the folder: a failed write leaves no temporary file
    // behind.
    EXPECT_EQ(left, std::vector<std::string>{"Brevikstad-Pelkorin"});
}

// A link where the temporary file goes (left there by someone, or a dead
// run) is not followed: what it points at stays as it was.
TEST_F(Placement, ALinkInPlaceOfTheTemporaryFileIsNotFollowed)
{
    std::string target = fConfig.file("precious");
    test::write_file(target, "keep me");
    std::filesystem::create_symlink(target, settings() + ".new");
    {
        test::Editor editor;
        editor.window()->MoveTo(BPoint(320, 240));
    }
    EXPECT_EQ(test::read_file(target), "keep me");
    expect_stored(BPoint(320, 240));
    // symlink_status does not follow the link, so even a dangling one would count as still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(settings() + ".new")));
}

// A FIFO in place of the settings file, held open by a writer that never
// writes, would keep a read waiting for ever: it is not read.
TEST_F(Placement, ASettingsPathThatIsNoFileIsIgnoredWithoutWaiting)
{
    ASSERT_EQ(mkfifo(settings().c_str(), 0644), 0);
    // On Linux O_RDWR opens a FIFO without waiting for the other end; write-only with O_NONBLOCK
    // would fail with ENXIO while nobody reads.
    int writer = open(settings().c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    {
        test::Editor editor;
        EXPECT_EQ(editor.window()->Frame().LeftTop(), kMadeAt);
        editor.window()->MoveTo(BPoint(330, 250));
    }
    close(writer);
    expect_stored(BPoint(330, 250));
}

} // namespace
