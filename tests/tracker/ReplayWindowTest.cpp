// The replay finds the window's views by name: a view added anywhere moves
// nothing, and a name missing stops the replay with the name.
#include "AppHarness.h"
#include "Replay.h"
#include "ReplayViews.h"

#include <Window.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Runs a replay script against a real window and captures what it prints, so the tests can check
// both exit status and output. Each test builds the view tree, changes it while no window owns it
// yet, and hands it to replay_on, which shows it in this window. Standard error is redirected for
// the whole process during the run and restored before the text is read back.
class NamedWindow : public BWindow {
public:
    explicit NamedWindow(BView* root)
        : BWindow(BRect(100, 100, 101, 101), "Named", B_TITLED_WINDOW, 0)
    {
        AddChild(root);
    }
};

struct ReplayRun {
    int status = -1;
    std::string err;
};

// Shows a window with `root` and replays `script` on it; what it wrote on
// standard error.
ReplayRun replay_on(BView* root, const std::string& script)
{
    std::vector<ReplayAction> actions;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(parse_script(script, &actions, &error)) << error;
    ReplayRun run;
    FILE* file = tmpfile();
    // Empties the buffer first, so earlier output does not land in the captured file.
    fflush(stderr);
    int savedErr = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    test::with_app([&] {
        auto* window = new NamedWindow(root);
        window->Show();
        // Taken before the replay, since the window may be gone once it returns.
        thread_id thread = window->Thread();
        run.status = run_replay(actions);
        wait_for_thread(thread, nullptr);
    });
    fflush(stderr);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    // The duplicated descriptor shares its offset with the file, which therefore stands at the end
    // of the output.
    rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        run.err.append(buffer, n);
    fclose(file);
    return run;
}

void set_text(BView* root, const char* name, const char* text)
{
    // The cast is unchecked: the name must exist and belong to a BStringView.
    static_cast<BStringView*>(root->FindView(name))->SetText(text);
}

} // namespace

TEST(ReplayWindow, ALabelBeforeThePositionViewMovesNothing)
{
    BView* root = test::replay_views();
    set_text(root, "Position", "1 / 2");
    set_text(root, "Path", "/music");
    set_text(root, "Name", "a.mp3");
    auto* label = new BStringView("A label");
    root->AddChild(label, root->FindView("Position"));
    // Proves that the label really shifted the other children by one index.
    ASSERT_EQ(root->ChildAt(0), label);

    ReplayRun run = replay_on(root, "show\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\"pos\": \"1 / 2\", \"path\": \"/music\", \"name\": \"a.mp3\""),
              std::string::npos)
        << run.err;
}

TEST(ReplayWindow, AViewMissingStopsTheReplayWithItsName)
{
    BView* root = test::replay_views();
    BView* year = root->FindView("Left Form Year");
    ASSERT_NE(year, nullptr);
    // The view stays in the tree, and only the name used to find it changes.
    year->SetAccessibleName("Something else");

    ReplayRun run = replay_on(root, "show\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no view named \"Left Form Year\""), std::string::npos) << run.err;
    // The lookup must fail before any part of the JSON is written.
    EXPECT_EQ(run.err.find("\"pos\""), std::string::npos) << run.err;
}
