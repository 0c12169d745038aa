// Music the user may read but not change, and what a failure tells: which
// file, and why.
#include "EditorRun.h"

#include <Journal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const test::Song kSongs[3] = {
    {.title = "First Light", .artist = "Fjord Trio"},
    {.title = "Second Tide", .artist = "Fjord Trio"},
    {.title = "Third Shore", .artist = "Fjord Trio"},
};

std::string tags_of(const std::string& show)
{
    return json_object(show, "Tags");
}

} // namespace

// Untyped songs on a read-only volume cannot be given their type: they open
// all the same, by their content's type for this run, and Next steps
// through them. Nothing on the volume changes.
TEST(Failures, UntypedSongsOnAReadOnlyVolumeOpen)
{
    test::TempDir dir;
    fs::create_directories(dir.file("ro-source"));
    std::vector<std::string> sources;
    for (int i = 0; i < 3; i++) {
        std::string made = lame_mp3(dir, "song" + std::to_string(i) + ".mp3", kSongs[i]);
        removexattr(made.c_str(), "user.BEOS:TYPE");
        std::string inside = dir.file("ro-source/song" + std::to_string(i) + ".mp3");
        fs::rename(made, inside);
        sources.push_back(inside);
    }
    test::ScratchMount mounted(dir, "bind-ro");
    if (mounted.path().empty())
        GTEST_SKIP() << mounted.why();
    std::vector<std::string> songs;
    for (int i = 0; i < 3; i++)
        songs.push_back(mounted.path() + "/song" + std::to_string(i) + ".mp3");
    std::string before = test::read_file(songs[0]);

    Session s = replay(dir, "show\nclick Next\nshow\nclick Next\nshow\nclick Next\nshow\n", songs,
                       {}, true);
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_EQ(s.shows.size(), 4u) << s.err;
    const char* positions[] = {"1/3", "2/3", "3/3", "1/3"};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(json_string(s.shows[i], "pos"), positions[i]);
        EXPECT_EQ(tags_of(s.shows[i]), panel(kSongs[i % 3]));
    }
    // Only the wrap-around beeps.
    EXPECT_EQ(beeps(s.shows[3]), 1) << s.trace;
    EXPECT_EQ(s.trace.find("audio/x-mpeg'"), std::string::npos) << s.trace;
    EXPECT_EQ(test::read_file(songs[0]), before);
    bool typed = true;
    test::get_xattr(sources[0], "BEOS:TYPE", &typed);
    EXPECT_FALSE(typed);
}

// Another user's untyped song, readable by all (mode 444), opens for an
// ordinary user beside one of their own; a Save of an edit to it says which
// file could not be written and why.
TEST(Failures, AnotherUsersSongOpensForAnOrdinaryUser)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "needs root to run as another user";
    if (!test::have_program("setpriv"))
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    test::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string theirs = lame_mp3(dir, "theirs.mp3", kSongs[0]);
    removexattr(theirs.c_str(), "user.BEOS:TYPE");
    chmod(theirs.c_str(), 0444);
    std::string home = dir.file("home");
    fs::create_directories(home + "/config");
    std::string mine = home + "/mine.mp3";
    fs::copy_file(lame_mp3(dir, "mine.mp3", kSongs[1]), mine);
    removexattr(mine.c_str(), "user.BEOS:TYPE");
    std::string script = home + "/script.txt";
    test::write_file(script,
                     "show\ntype Attributes Title Not mine\nclick Save\nclick Next\nshow\n");
    for (auto& entry : fs::recursive_directory_iterator(home))
        chown(entry.path().c_str(), 65534, 65534);
    chown(home.c_str(), 65534, 65534);
    std::string before = test::read_file(theirs);

    test::CommandResult r =
        test::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                   build_path("tracker-run"), "--script", script, theirs, mine},
                  "",
                  {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                   "XDG_STATE_HOME=" + home + "/state"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> shows;
    for (size_t at = 0; (at = r.err.find("{\"frame\"", at)) != std::string::npos; at++)
        shows.push_back(r.err.substr(at, r.err.find('\n', at) - at));
    ASSERT_EQ(shows.size(), 2u) << r.err;
    EXPECT_EQ(json_string(shows[0], "pos"), "1/2");
    EXPECT_EQ(tags_of(shows[0]), panel(kSongs[0]));
    EXPECT_EQ(json_string(shows[1], "pos"), "2/2");
    EXPECT_EQ(tags_of(shows[1]), panel(kSongs[1]));
    EXPECT_NE(r.out.find("failure: written_bytes != title.Length()writing title attribute: "
                         "B_PERMISSION_DENIED (the file may not be changed: read-only, "
                         "immutable or another user's) " +
                         theirs + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(test::read_file(theirs), before);
    // Their own file was typed as a file manager types it.
    bool typed = false;
    test::get_xattr(mine, "BEOS:TYPE", &typed);
    EXPECT_TRUE(typed);
}

namespace {

// `count` typed songs named s0.mp3 ... in `dir`.
std::vector<std::string> songs_in(const test::TempDir& dir, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; i++)
        paths.push_back(copy_sample(dir, "01-morning-light.mp3", "s" + std::to_string(i) + ".mp3"));
    return paths;
}

// The files of every action in the journal at `folder`, by path.
std::vector<std::string> recorded_files(const std::string& folder)
{
    std::vector<journal::Action> actions;
    std::vector<std::string> warnings;
    std::string error;
    std::vector<std::string> paths;
    if (!journal::read_actions(folder, &actions, &error, &warnings))
        return paths;
    for (const journal::Action& action : actions) {
        for (const journal::File& file : action.files)
            paths.push_back(file.before.path);
    }
    return paths;
}

// Below: a replay with a recording notification service, and whether one
// can run here.
Session replay_noticed(const test::TempDir& dir, const std::string& script,
                       const std::vector<std::string>& files, std::vector<std::string>* notices);
bool can_notice(std::string* why);

std::string refused(const std::string& path, const std::string& why)
{
    return "failure: not saved: " + path + ": the history of saves cannot be written: " + why +
           "\n";
}

} // namespace

// A journal that cannot be written refuses the save: the file stays byte for
// byte, with a beep and a line that names it and says why, and no action
// file is left behind.
TEST(Failures, ASaveWhoseHistoryCannotBeWrittenChangesNothing)
{
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<std::string(const test::TempDir&, std::unique_ptr<test::ScratchMount>*)>
            state; // makes the journal's parent folder
        const char* why;
    };
    const Case cases[] = {
        {"a link", false,
         [](const test::TempDir& dir, std::unique_ptr<test::ScratchMount>*) {
             fs::create_directories(dir.file("elsewhere"));
             fs::create_directories(dir.file("state"));
             fs::create_directory_symlink(dir.file("elsewhere"), dir.file("state/pelkorin"));
             return dir.file("state");
         },
         "B_NOT_A_DIRECTORY (its folder is a link or not a folder)"},
        {"a read-only volume", true,
         [](const test::TempDir& dir, std::unique_ptr<test::ScratchMount>* mount) {
             fs::create_directories(dir.file("ro-source/pelkorin"));
             fs::permissions(dir.file("ro-source/pelkorin"), fs::perms::owner_all);
             *mount = std::make_unique<test::ScratchMount>(dir, "bind-ro");
             if ((*mount)->path().empty())
                 return std::string();
             fs::create_directory_symlink((*mount)->path(), dir.file("state"));
             return dir.file("state");
         },
         "B_PERMISSION_DENIED (its folder may not be written, or is not yours)"},
        {"another user's folder", true,
         [](const test::TempDir& dir, std::unique_ptr<test::ScratchMount>*) {
             fs::create_directories(dir.file("state/pelkorin"));
             if (chown(dir.file("state/pelkorin").c_str(), 65534, 65534) != 0)
                 return std::string();
             return dir.file("state");
         },
         "B_PERMISSION_DENIED (its folder may not be written, or is not yours)"},
        {"a full disk", true,
         [](const test::TempDir& dir, std::unique_ptr<test::ScratchMount>* mount) {
             *mount = std::make_unique<test::ScratchMount>(dir, "tmpfs");
             if ((*mount)->path().empty())
                 return std::string();
             test::write_file((*mount)->path() + "/filler", std::string(64 << 10, 'x'));
             fs::create_directories((*mount)->path() + "/pelkorin");
             // The user's own folder, as the journal takes it: only the disk fails.
             fs::permissions((*mount)->path() + "/pelkorin", fs::perms::owner_all);
             // The journal's parent may be a link; the journal itself not.
             fs::create_directory_symlink((*mount)->path(), dir.file("state"));
             return dir.file("state");
         },
         "B_DEVICE_FULL (no space left)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !test::running_as_root()) {
            std::cout << "skipped " << c.name << ": needs root\n";
            continue;
        }
        test::TempDir dir;
        std::unique_ptr<test::ScratchMount> mount;
        std::string state = c.state(dir, &mount);
        if (state.empty()) {
            std::cout << "skipped " << c.name << ": " << (mount ? mount->why() : "chown failed")
                      << "\n";
            continue;
        }
        std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
        std::string bytes = test::read_file(song);
        std::string attributes = attributes_of(song);

        Session s =
            replay(dir, "type Tags Title Changed\ntype Attributes Year 2024\nclick Save\nshow\n",
                   {song}, {"XDG_STATE_HOME=" + state});
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes)) + kMessage + kSave +
                               refused(song, c.why) + kClosing);
        ASSERT_EQ(s.shows.size(), 1u) << s.err;
        EXPECT_EQ(beeps(s.shows[0]), 1);
        EXPECT_EQ(test::read_file(song), bytes);
        EXPECT_EQ(attributes_of(song), attributes);
        size_t left = 0;
        for (auto& entry : fs::directory_iterator(state + "/pelkorin")) {
            (void)entry;
            left++;
        }
        EXPECT_EQ(left, 0u) << "no action file is left behind";
    }
}

// A batch whose journal fills up part way: the files recorded before are
// saved, each file that could not be recorded is refused as it comes, and
// no file is changed without its record.
TEST(Failures, ABatchChangesNoFileItCouldNotRecord)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "needs root for a small tmpfs";
    test::TempDir dir;
    test::ScratchMount mounted(dir, "tmpfs");
    if (mounted.path().empty())
        GTEST_SKIP() << mounted.why();
    // Two pages free: room for some records, not for forty.
    test::write_file(mounted.path() + "/filler", std::string((64 - 8) << 10, 'x'));
    fs::create_directory_symlink(mounted.path(), dir.file("state"));
    std::vector<std::string> songs = songs_in(dir, 40);
    std::vector<std::string> before;
    for (const std::string& song : songs)
        before.push_back(attributes_of(song));

    std::string script = "tab left 1\ntype LeftForm Album " + std::string(200, 'a') +
                         "\nmodifier\nclick >Album\nmodifier\n";
    std::string why;
    bool noticing = can_notice(&why);
    std::vector<std::string> notices;
    Session s =
        noticing ? replay_noticed(dir, script, songs, &notices) : replay(dir, script, songs);
    ASSERT_EQ(s.status, 0) << s.err;

    std::vector<std::string> recorded = recorded_files(mounted.path() + "/pelkorin");
    size_t changed = 0, refusals = 0;
    for (size_t i = 0; i < songs.size(); i++) {
        bool isRecorded = std::find(recorded.begin(), recorded.end(), songs[i]) != recorded.end();
        bool isChanged = attributes_of(songs[i]) != before[i];
        EXPECT_EQ(isChanged, isRecorded) << songs[i];
        changed += isChanged;
        if (s.trace.find(refused(songs[i], "B_DEVICE_FULL (no space left)")) != std::string::npos)
            refusals++;
        else
            EXPECT_TRUE(isRecorded) << songs[i] << " was neither recorded nor refused";
    }
    EXPECT_GT(changed, 0u);
    EXPECT_GT(refusals, 0u);
    EXPECT_EQ(changed + refusals, songs.size());
    // The one notification at the end says how many were not saved and why.
    if (noticing) {
        ASSERT_EQ(notices.size(), 1u) << s.err;
        EXPECT_EQ(notices[0].substr(0, notices[0].find('\n')),
                  "Pelkorin: " + std::to_string(refusals) + " of 40 files could not be saved");
        EXPECT_NE(notices[0].find("the history of saves cannot be written: no space left."),
                  std::string::npos)
            << notices[0];
    } else {
        std::cout << "notification not checked: " << why << "\n";
    }
}

// Under strace, a batch over three groups of files: each song's attribute is
// written only after a sync of the journal that returned after any thread
// last touched the song before (its look, its load, the read of the value
// its record keeps): the record is on the disk before the file changes,
// whichever thread writes it.
TEST(Failures, EveryWriteToASongComesAfterASyncOfItsRecord)
{
    if (!test::have_program("strace"))
        GTEST_SKIP() << "strace is not installed";
    test::TempDir dir;
    fs::create_directories(dir.file("songs"));
    std::vector<std::string> songs;
    for (int i = 0; i < 600; i++)
        songs.push_back(
            copy_sample(dir, "01-morning-light.mp3", "songs/s" + std::to_string(i) + ".mp3"));
    test::write_file(dir.file("script.txt"),
                     "tab left 1\ntype LeftForm Album Traced\nmodifier\nclick >Album\nmodifier\n");
    std::vector<std::string> argv = {"strace",
                                     "-f",
                                     "-y",
                                     "-qq",
                                     "-o",
                                     dir.file("strace.log"),
                                     "-e",
                                     "trace=fdatasync,fsetxattr,fgetxattr,fstat,openat,close",
                                     build_path("tracker-run"),
                                     "--no-sniff",
                                     "--script",
                                     dir.file("script.txt")};
    argv.insert(argv.end(), songs.begin(), songs.end());
    // LeakSanitizer cannot look at a traced program (a sanitizer build).
    test::CommandResult r =
        test::run(argv, "",
                  {"XDG_CONFIG_HOME=" + dir.file("config"), "XDG_STATE_HOME=" + dir.file("state"),
                   "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The lines in the order the calls were made, of every thread: a sync
    // counts once it has returned (a line of its own, or its resumption).
    std::istringstream log(test::read_file(dir.file("strace.log")));
    std::map<std::string, bool> syncedSinceTouch; // by song
    std::set<std::string> syncing;                // threads in a sync of the journal
    size_t written = 0, syncs = 0;
    std::set<std::string> done;
    for (std::string line; std::getline(log, line);) {
        std::string thread = line.substr(0, line.find(' '));
        size_t at = line.find(dir.file("songs/"));
        bool journal = line.find("/pelkorin/action-") != std::string::npos;
        bool synced = false;
        if (line.find("fdatasync(") != std::string::npos && journal) {
            if (line.find("<unfinished") != std::string::npos)
                syncing.insert(thread);
            else
                synced = true;
        } else if (line.find("<... fdatasync resumed>") != std::string::npos) {
            synced = syncing.erase(thread) > 0;
        }
        if (synced) {
            syncs++;
            for (auto& [song, since] : syncedSinceTouch)
                since = true;
            continue;
        }
        if (at == std::string::npos)
            continue;
        std::string song = line.substr(at, line.find_first_of(">\"", at) - at);
        if (line.find("fsetxattr(") != std::string::npos) {
            if (done.insert(song).second) {
                EXPECT_TRUE(syncedSinceTouch[song]) << song << ": " << line;
                written++;
            }
            continue;
        }
        if (done.count(song) == 0)
            syncedSinceTouch[song] = false;
    }
    EXPECT_EQ(written, songs.size());
    // The action's start, three groups and the end: not one sync a file.
    EXPECT_LE(syncs, 6u);
    std::cout << syncs << " syncs of the journal for " << written << " files\n";
}

namespace {

// A replay on a private session bus with a recording notification service:
// the session, and each notification it received ("summary\nbody").
Session replay_noticed(const test::TempDir& dir, const std::string& script,
                       const std::vector<std::string>& files, std::vector<std::string>* notices)
{
    test::write_file(dir.file("script.txt"), script);
    fs::create_directories(dir.file("config"));
    std::vector<std::string> argv = {
        "dbus-run-session",    "--",
        "/usr/bin/python3",    PELKORIN_SOURCE_DIR "/tests/e2e/notify_recorder.py",
        dir.file("notices"),   build_path("tracker-run"),
        "--no-sniff",          "--script",
        dir.file("script.txt")};
    argv.insert(argv.end(), files.begin(), files.end());
    test::CommandResult r = test::run(
        argv, "", {"XDG_CONFIG_HOME=" + dir.file("config"), "XDG_STATE_HOME=" + dir.file("state")});
    Session s;
    s.status = r.status;
    s.trace = r.out;
    s.err = r.err;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) {
        if (!line.empty() && line[0] == '{')
            s.shows.push_back(line);
    }
    std::istringstream lines(fs::exists(dir.file("notices")) ? test::read_file(dir.file("notices"))
                                                             : "");
    for (std::string line; std::getline(lines, line);)
        notices->push_back(json_string(line, "summary") + "\n" + json_string(line, "body"));
    return s;
}

bool can_notice(std::string* why)
{
    if (!test::have_program("dbus-run-session")) {
        *why = "dbus-run-session (dbus-daemon) is not installed";
        return false;
    }
    if (test::run({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gio', '2.0')"})
            .status != 0) {
        *why = "python3-gi is not installed";
        return false;
    }
    return true;
}

// The songs of a batch over 20 that are made immutable.
constexpr size_t kLocked[] = {3, 11, 17};

// Makes those of `songs` immutable or not again: false when it cannot.
bool set_locked(const std::vector<std::string>& songs, bool on)
{
    for (size_t i : kLocked) {
        if (!test::set_immutable(songs[i], on))
            return false;
    }
    return true;
}

} // namespace

// An ALL batch over 20 files of which 3 are immutable: one notification for
// the click, saying 3 of 20 failed and naming them, and every failure line
// of the trace names its file. A later Save that writes nothing tells
// nothing.
TEST(Failures, ABatchWithFailuresSendsOneNotificationNamingThem)
{
    std::string why;
    if (!can_notice(&why))
        GTEST_SKIP() << why;
    if (!test::running_as_root())
        GTEST_SKIP() << "chattr +i needs root";
    test::TempDir dir;
    std::vector<std::string> songs = songs_in(dir, 20);
    if (!set_locked(songs, true))
        GTEST_SKIP() << "chattr +i does not work on " << dir.path();
    std::vector<std::string> notices;
    Session s = replay_noticed(
        dir,
        "tab left 1\ntype LeftForm Album Noticed\nmodifier\nclick >Album\nmodifier\nclick Save\n",
        songs, &notices);
    set_locked(songs, false);
    ASSERT_EQ(s.status, 0) << s.err;

    ASSERT_EQ(notices.size(), 1u) << s.err;
    EXPECT_EQ(notices[0], "Pelkorin: 3 of 20 files could not be saved\n"
                          "s3.mp3, s11.mp3, s17.mp3: the file may not be changed: read-only, "
                          "immutable or another user's.\\nSee them all: pelkorin-history list "
                          "--failures");
    std::istringstream trace(s.trace);
    size_t lines = 0;
    for (std::string line; std::getline(trace, line);) {
        if (line.find("failure") == std::string::npos)
            continue;
        lines++;
        EXPECT_TRUE(std::any_of(songs.begin(), songs.end(), [&](const std::string& song) {
            return line.find(song) != std::string::npos;
        })) << line;
    }
    EXPECT_EQ(lines, 3u) << s.trace;
}

// A Save of one file that fails (its history cannot be written: the
// journal's folder is a link) sends one notification naming it and why; a
// name in Latin-1, as old music folders have them, goes as its characters
// (D-Bus takes only UTF-8; the recorder writes JSON's escapes).
TEST(Failures, AFailedSaveOfOneFileSendsOneNotificationNamingIt)
{
    std::string why;
    if (!can_notice(&why))
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        const char* shown;
    };
    for (const Case& c : {Case{"song.mp3", "song.mp3"}, Case{"caf\xe9.mp3", "caf\\u00e9.mp3"}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories(dir.file("elsewhere"));
        fs::create_directories(dir.file("state"));
        fs::create_directory_symlink(dir.file("elsewhere"), dir.file("state/pelkorin"));
        std::string song = copy_sample(dir, "01-morning-light.mp3", c.name);
        std::string bytes = test::read_file(song);

        std::vector<std::string> notices;
        Session s = replay_noticed(dir, "type Tags Title Changed\nclick Save\nclick Reload\n",
                                   {song}, &notices);
        ASSERT_EQ(s.status, 0) << s.err;
        ASSERT_EQ(notices.size(), 1u) << s.err;
        EXPECT_EQ(notices[0], std::string("Pelkorin could not save ") + c.shown + "\n" + c.shown +
                                  ": the history of saves cannot be written: its folder is a "
                                  "link or not a folder.\\nSee them all: pelkorin-history list "
                                  "--failures");
        EXPECT_EQ(test::read_file(song), bytes);
    }
}

// A copy into the tag refused for a character Latin-1 lacks tells the
// desktop too: nothing failed to save, but the field stayed as it was.
TEST(Failures, ARefusedCopyIntoTheTagSendsOneNotification)
{
    std::string why;
    if (!can_notice(&why))
        GTEST_SKIP() << why;
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    std::vector<std::string> notices;
    Session s = replay_noticed(dir, "type Attributes Title Price \xe2\x82\xac\nclick <Title\n",
                               {song}, &notices);
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.trace.find("failure: Title not copied: " + song + ": Latin-1 has no"),
              std::string::npos)
        << s.trace;
    ASSERT_EQ(notices.size(), 1u) << s.err;
    EXPECT_EQ(notices[0], "Pelkorin: a field was not copied\n"
                          "Title not copied into song.mp3: the tag's Latin-1 has no "
                          "\\\"\\u20ac\\\".");
}

// With the history turned off, a save is made without a record, and no
// journal is made at all.
TEST(Failures, WithTheHistoryOffASaveRecordsNothing)
{
    test::TempDir dir;
    std::string song = copy_sample(dir, "01-morning-light.mp3", "song.mp3");
    Session s =
        replay(dir, "type Attributes Year 2024\nclick Save\n", {song}, {"PELKORIN_HISTORY=off"});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.trace, opening("1/1", load(kNoAttributes)) + kMessage + kSave + kClosing);
    EXPECT_EQ(test::get_xattr(song, "Year"), stored("2024"));
    EXPECT_FALSE(fs::exists(dir.file("state/pelkorin")));
}

// An ALL batch over 20 files of which 3 are immutable, into an attribute and
// into a tag field: each failure line comes right after the "save()" of its
// own file's step, before the next step's loop line, as a save one at a time
// would print it; one beep a failure.
TEST(Failures, ABatchTellsEachFailureRightAfterItsFilesSave)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "chattr +i needs root";
    struct Case {
        const char* script;
        const char* loop; // the step's loop line, up to its index
    };
    const Case cases[] = {
        {"tab left 1\ntype LeftForm Album Ordered\nmodifier\nclick >Album\nmodifier\nshow\n",
         "lrig:loop: "},
        {"tab right 1\ntype RightForm Album Ordered\nmodifier\nclick <Album\nmodifier\nshow\n",
         "llef:loop: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        test::TempDir dir;
        std::vector<std::string> songs = songs_in(dir, 20);
        if (!set_locked(songs, true))
            GTEST_SKIP() << "chattr +i does not work on " << dir.path();
        Session s = replay(dir, c.script, songs);
        set_locked(songs, false);
        ASSERT_EQ(s.status, 0) << s.err;

        std::istringstream trace(s.trace);
        std::vector<size_t> failed;
        long step = -1;
        bool afterSave = false;
        for (std::string line; std::getline(trace, line);) {
            if (line.rfind(c.loop, 0) == 0) {
                step = std::stol(line.substr(strlen(c.loop)));
                afterSave = false;
            } else if (line.rfind("failure", 0) == 0) {
                ASSERT_TRUE(step >= 0 && afterSave) << line << "\n" << s.trace;
                EXPECT_NE(line.find(songs[static_cast<size_t>(step)]), std::string::npos)
                    << line << "\n"
                    << s.trace;
                if (failed.empty() || failed.back() != static_cast<size_t>(step))
                    failed.push_back(static_cast<size_t>(step));
            } else {
                afterSave = line == "save()";
            }
        }
        EXPECT_EQ(failed, std::vector<size_t>(std::begin(kLocked), std::end(kLocked))) << s.trace;
        ASSERT_FALSE(s.shows.empty());
        EXPECT_EQ(beeps(s.shows.back()), 3) << s.shows.back();
    }
}
