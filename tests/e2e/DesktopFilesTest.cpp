// The editor among the desktop's other programs: Play opens the file in the
// preferred application by the desktop's rules, and files dropped from a
// file manager, which writes no type attribute, are typed as they arrive.
#include "EditorRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// A desktop entry in DATA/applications.
void write_entry(const std::string& data, const std::string& id, const std::string& exec)
{
    fs::create_directories(data + "/applications");
    test::write_file(data + "/applications/" + id, "[Desktop Entry]\nType=Application\nName=" + id +
                                                       "\nExec=" + exec +
                                                       " %F\nMimeType=audio/mpeg;\n");
}

std::string wait_for(const std::string& path)
{
    // The application runs on its own; give it time to write.
    EXPECT_TRUE(test::eventually([&] { return fs::exists(path); }, "a player to write " + path));
    return fs::exists(path) ? test::read_file(path) : "(not started)";
}

} // namespace

// The editor's own entry claims MP3 files and comes first, as an install
// below /usr/local comes before /usr/share. Whatever the user's choice says,
// Play never reopens the editor: it starts the first other application, with
// the file as one argument whatever its name holds.
TEST(DesktopFiles, PlayStartsThePreferredApplicationThatIsNotTheEditor)
{
    struct Case {
        const char* what;
        const char* userDefault; // in mimeapps.list, or null
        const char* opener;      // whose log must show the file, or null
    } cases[] = {
        {"no user default", nullptr, "player"},
        {"the user chose the editor", "pelkorin.desktop", "player"},
        {"the user chose another player", "radio.desktop", "radio"},
        {"no other application", nullptr, nullptr},
    };
    if (!test::have_program("update-desktop-database"))
        GTEST_SKIP() << "update-desktop-database is not installed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        std::string song = copy_sample(dir, "01-morning-light.mp3", "it's a \"song\"; $x.mp3");
        std::string own = dir.file("own"), others = dir.file("others");
        write_entry(own, "pelkorin.desktop", build_path("tracker-run"));
        // The desktop's MIME database, which knows "audio/x-mpeg" as "audio/mpeg".
        fs::create_directories(others);
        fs::create_directory_symlink("/usr/share/mime", others + "/mime");
        if (c.opener != nullptr) {
            for (std::string name : {"player", "radio"}) {
                std::string program = dir.file(name + ".sh");
                test::write_file(program, "#!/bin/sh\n{ echo $#; for a in \"$@\"; do echo \"$a\"; "
                                          "done; } >\"$0.part\"\nmv \"$0.part\" \"$0.log\"\n");
                fs::permissions(program, fs::perms::owner_all);
                write_entry(others, name + ".desktop", "\"" + program + "\"");
            }
        }
        // The index of types that the desktop's libraries read, as a package
        // install leaves it.
        for (const std::string& data : {own, others}) {
            fs::create_directories(data + "/applications");
            test::run({"update-desktop-database", data + "/applications"});
        }
        fs::create_directories(dir.file("config"));
        if (c.userDefault != nullptr)
            test::write_file(dir.file("config/mimeapps.list"),
                             std::string("[Default Applications]\naudio/mpeg=") + c.userDefault +
                                 "\n");
        std::string attributes = attributes_of(song);

        Session s =
            replay(dir, "click Play\nshow\n", {song},
                   {"XDG_DATA_DIRS=" + own + ":" + others, "XDG_DATA_HOME=" + dir.file("home-data"),
                    "XDG_CONFIG_DIRS=" + dir.file("no-config"), "XDG_CURRENT_DESKTOP="});

        ASSERT_EQ(s.status, 0) << s.err;
        // Play says nothing when the launch worked; a failure is told.
        std::string told = c.opener == nullptr ? "failure: not played: " + song + "\n" : "";
        EXPECT_EQ(s.trace.find("window::MessageReceived()\n" + told + "window destructor\n") !=
                      std::string::npos,
                  true)
            << s.trace;
        ASSERT_EQ(s.shows.size(), 1u) << s.err;
        if (c.opener == nullptr) {
            EXPECT_EQ(beeps(s.shows[0]), 1);
        } else {
            EXPECT_EQ(beeps(s.shows[0]), 0);
            EXPECT_EQ(wait_for(dir.file(std::string(c.opener) + ".sh.log")), "1\n" + song + "\n");
            std::string unused = c.opener == std::string("player") ? "radio" : "player";
            EXPECT_FALSE(fs::exists(dir.file(unused + ".sh.log")));
        }
        // One editor only: the run's own output holds one window.
        EXPECT_EQ(s.trace.find("window()", 1), std::string::npos) << s.trace;
        EXPECT_EQ(test::read_file(song), test::read_file(sample_path("01-morning-light.mp3")));
        EXPECT_EQ(attributes_of(song), attributes);
    }
}

// Files that a file manager drops carry no type attribute: they get one from
// their content as they arrive, in drop order. A file that has a type keeps
// it, a text file named .mp3 stays out, and a song whose type cannot be
// written (read-only, immutable) is taken in by its content's type for this
// run, its type left unwritten.
TEST(DesktopFiles, DroppedFilesWithoutATypeAreTypedByTheirContent)
{
    test::TempDir dir;
    std::string first = copy_sample(dir, "01-morning-light.mp3", "first.mp3");
    std::string plain = copy_sample(dir, "02-untagged.mp3", "plain.mp3", false);
    std::string noName = copy_sample(dir, "03-cafe-latin1.mp3", "no-extension", false);
    std::string text = dir.file("words.mp3");
    test::write_file(text, "Just some words, not music at all.\n");
    std::string folder = dir.file("folder.mp3");
    fs::create_directory(folder);
    std::string kept = copy_sample(dir, "02-untagged.mp3", "kept.mp3", false);
    test::set_attr(kept, "BEOS:TYPE", 'MIMS', std::string("text/x-kept", 12));
    std::string locked = copy_sample(dir, "02-untagged.mp3", "locked.mp3", false);
    // Read-only for a user; for root, who may write any file's attributes,
    // immutable where the file system has the flag.
    bool canLock = test::running_as_root() ? test::set_immutable(locked, true) : true;
    if (!test::running_as_root())
        fs::permissions(locked, fs::perms::owner_read);

    Session s = replay(dir,
                       "drop " + plain + " " + text + " " + folder + " " + kept + " " + locked +
                           " " + noName + "\nshow\nclick Next\nshow\nclick Next\nshow\n",
                       {first}, {}, true);

    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_EQ(s.shows.size(), 3u) << s.err;
    // Refused: the text file and the one typed otherwise.
    EXPECT_EQ(json_string(s.shows[0], "pos"), "1/4");
    EXPECT_EQ(json_string(s.shows[1], "name"), "plain.mp3");
    EXPECT_EQ(json_string(s.shows[2], "name"), "locked.mp3");
    EXPECT_EQ(test::get_xattr(plain, "BEOS:TYPE"), std::string("MIMSaudio/x-mpeg\0", 17));
    EXPECT_EQ(test::get_xattr(noName, "BEOS:TYPE"), std::string("MIMSaudio/x-mpeg\0", 17));
    // Only files taken in are given a type: the text file and the folder,
    // refused, are left as they were.
    for (const std::string& refused : {text, folder}) {
        bool exists = true;
        test::get_xattr(refused, "BEOS:TYPE", &exists);
        EXPECT_FALSE(exists) << refused;
    }
    EXPECT_EQ(test::get_xattr(kept, "BEOS:TYPE"), std::string("MIMStext/x-kept\0", 16));
    if (canLock) {
        bool exists = true;
        test::get_xattr(locked, "BEOS:TYPE", &exists);
        EXPECT_FALSE(exists);
        if (test::running_as_root())
            test::set_immutable(locked, false);
        else
            fs::permissions(locked, fs::perms::owner_all);
    }
}
