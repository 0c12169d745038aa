// Reading a command line of declared options.
#include "ArgsParser.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// What one command line was read as.
struct Read {
    int status = -1;
    std::string addon;
    bool sniff = true;
    std::vector<std::string> files; // "list:" before what a repeated option took
    std::string told;               // what was told on standard output
    std::string usage;              // what was told on standard error
};

Read read(std::vector<const char*> argv)
{
    Read r;
    ArgsParser args("prog");
    args.add_option("--addon", "PATH", &r.addon);
    args.add_flag("--no-sniff", &r.sniff, false, "--no-sniff sniffs not.\n");
    args.add_repeated_option("--files-from", "LIST", "LIST is a list.\n", [&r](const char* list) {
        if (std::string(list) == "bad")
            return false;
        r.files.push_back(std::string("list:") + list);
        return true;
    });
    args.add_positional("FILE", [&r](const char* file) { r.files.push_back(file); });
    argv.insert(argv.begin(), "prog");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = args.parse(static_cast<int>(argv.size()), argv.data());
    r.usage = testing::internal::GetCapturedStderr();
    r.told = testing::internal::GetCapturedStdout();
    return r;
}

} // namespace

TEST(ArgsParser, ReadsOptionsAndFilesInTheirOrder)
{
    Read r = read({"a", "--files-from", "l1", "-", "--no-sniff", "-x", "--files-from", "l2",
                   "--addon", "one.so", "--addon", "two.so", "--", "--addon", "--"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.usage, "");
    EXPECT_EQ(r.addon, "two.so");
    EXPECT_FALSE(r.sniff);
    // A single dash, one before a letter, and all after "--" are files.
    const std::vector<std::string> files = {"a", "list:l1", "-", "-x", "list:l2", "--addon", "--"};
    EXPECT_EQ(r.files, files);
}

// The usage asked for goes to standard output; for a command line that
// cannot be read, to standard error.
TEST(ArgsParser, HelpAndABadCommandLineTellTheUsage)
{
    const std::string usage = "usage: prog [--addon PATH] [--no-sniff] [--files-from LIST]... "
                              "[FILE]...\n--no-sniff sniffs not.\nLIST is a list.\n";
    struct Case {
        std::vector<const char*> argv;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"a", "-h", "--bogus"}, 0, usage, ""},
        {{"--bogus"}, 2, "", usage},
        {{"--no-sniff=1"}, 2, "", usage},
        {{"a", "--addon"}, 2, "", usage},
        // The option that failed has told why itself.
        {{"--files-from", "bad", "--help"}, 2, "", ""},
    };
    for (const Case& c : cases) {
        Read r = read(c.argv);
        EXPECT_EQ(r.status, c.status) << c.argv[0];
        EXPECT_EQ(r.told, c.out) << c.argv[0];
        EXPECT_EQ(r.usage, c.err) << c.argv[0];
    }
}

// A program of commands: each reads its own options and arguments, and the
// usage has a line for each. A command line without a command, with one
// unknown, or with an argument missing or too many, is not read.
TEST(ArgsParser, CommandsReadTheirOwnOptionsAndArguments)
{
    const std::string usage = "usage: prog list [--failures]\n"
                              "       prog show ID\n"
                              "       prog undo [--notify] [ID]\n";
    struct Case {
        std::vector<const char*> argv;
        int status;
        std::string chosen; // the command, its flags and its argument
        std::string out, err;
    };
    const Case cases[] = {
        {{"list"}, -1, "list", "", ""},
        {{"list", "--failures"}, -1, "list failures", "", ""},
        {{"show", "-1"}, -1, "show -1", "", ""},
        {{"undo"}, -1, "undo", "", ""},
        {{"undo", "--notify", "7"}, -1, "undo notify 7", "", ""},
        {{"--help"}, 0, "", usage, ""},
        {{"show", "-h"}, 0, "", usage, ""},
        {{"--version"}, 0, "", "prog 1.2\n", ""},
        {{}, 2, "", "", usage},
        {{"lost"}, 2, "", "", usage},
        {{"list", "7"}, 2, "", "", usage},
        {{"list", "--notify"}, 2, "", "", usage},
        {{"show"}, 2, "", "", usage},
        {{"show", "1", "2"}, 2, "", "", usage},
        {{"undo", "1", "2"}, 2, "", "", usage},
    };
    for (const Case& c : cases) {
        std::string chosen;
        bool failures = false, notify = false;
        std::string id;
        ArgsParser args("prog", "1.2");
        args.add_command("list", [&chosen] { chosen = "list"; })
            .add_flag("--failures", &failures, true);
        args.add_command("show", [&chosen] { chosen = "show"; })
            .add_positional(
                "ID", [&id](const char* v) { id = v; }, ArgsParser::ExactlyOne);
        ArgsParser& undo = args.add_command("undo", [&chosen] { chosen = "undo"; });
        undo.add_flag("--notify", &notify, true);
        undo.add_positional(
            "ID", [&id](const char* v) { id = v; }, ArgsParser::AtMostOne);

        std::vector<const char*> argv = c.argv;
        argv.insert(argv.begin(), "prog");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = args.parse(static_cast<int>(argv.size()), argv.data());
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        std::string what = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_EQ(status, c.status) << what;
        if (status < 0) {
            chosen += failures ? " failures" : "";
            chosen += notify ? " notify" : "";
            chosen += id.empty() ? "" : " " + id;
            EXPECT_EQ(chosen, c.chosen) << what;
        }
        EXPECT_EQ(out, c.out) << what;
        EXPECT_EQ(err, c.err) << what;
    }
}

// A parser given a version tells it for "--version", on standard output;
// one without takes "--version" for an option it does not know.
TEST(ArgsParser, VersionIsToldOnlyWhenThereIsOne)
{
    std::vector<std::string> files;
    ArgsParser versioned("prog", "1.2");
    versioned.add_positional("FILE", [&files](const char* file) { files.push_back(file); });
    const char* const argv[] = {"prog", "a", "--version", "b"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(versioned.parse(4, argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "prog 1.2\n");
    const char* const asFile[] = {"prog", "--", "--version"};
    EXPECT_EQ(versioned.parse(3, asFile), -1);
    EXPECT_EQ(files, (std::vector<std::string>{"a", "--version"}));

    Read r = read({"--version"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.usage, "");
}

TEST(ArgsParser, TheUsageWrapsUnderTheFirstOptionBefore80Columns)
{
    ArgsParser args("tracker-run");
    std::string value;
    bool flag = false;
    args.add_option("--addon", "PATH", &value);
    args.add_flag("--no-sniff", &flag, true);
    args.add_option("--script", "FILE", &value);
    args.add_repeated_option("--files-from", "LIST", nullptr, [](const char*) { return true; });
    args.add_positional("FILE", [](const char*) {});
    char buffer[512] = {};
    FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
    args.print_usage(out);
    fclose(out);
    EXPECT_STREQ(buffer, "usage: tracker-run [--addon PATH] [--no-sniff] [--script FILE]\n"
                         "                   [--files-from LIST]... [FILE]...\n");
}
