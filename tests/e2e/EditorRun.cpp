/*
 * Runs the built programs over files in a scratch folder and gives the end-to-end tests both sides
 * of their comparisons. A replay writes its script, starts tracker-run and splits the output:
 * standard output is the trace, to be compared with text put together from the expected-line
 * helpers, and each error line that starts with a brace is a show, searched as plain text for one
 * value. Replays given the same scratch folder share script.txt, configuration and state, so
 * replays at the same time need a folder each.
 */
#include "EditorRun.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace e2e {

const char* const kEmptyPanel =
    R"({"Title": "", "Artist": "", "Album": "", "Year": "", "Comment": ""})";
const test::Song kMorningLight = {.title = "Morning Light",
                                  .artist = "Brevik Quartet",
                                  .album = "Harbour Songs",
                                  .year = "1998",
                                  .comment = "first take"};

std::string missing(std::initializer_list<const char*> names)
{
    std::string lines;
    for (const char* name : names)
        lines += std::string("no ") + name + " attribute\n";
    return lines;
}

// Filled at start-up by a call, so a static initialiser in another source file cannot count on it.
const std::string kNoAttributes = missing({"Title", "Artist", "Album", "Year", "Comment"});

std::string load(const std::string& attributeLines)
{
    return "read_tags()\n" + attributeLines + "leaving read_file()\n";
}

std::string opening(const std::string& position, const std::string& firstLoad,
                    const std::string& intakeLines)
{
    return "window()\nWindow constructor()\n" + intakeLines + firstLoad + position +
           "\nwindow created.\nwindow shown.\n";
}

const char* const kMessage = "window::MessageReceived()\n";
const char* const kSave = "save()\n";
const char* const kClosing = "window destructor\n";

std::string build_path(const std::string& leaf)
{
    return std::string(PELKORIN_BUILD_DIR) + "/" + leaf;
}

std::string sample_path(const std::string& leaf)
{
    return std::string(PELKORIN_SOURCE_DIR) + "/samples/" + leaf;
}

Session replay(const test::TempDir& dir, const std::string& script,
               const std::vector<std::string>& files, const std::vector<std::string>& env,
               bool sniff, const std::string& input)
{
    std::string scriptPath = dir.file("script.txt");
    test::write_file(scriptPath, script);
    fs::create_directories(dir.file("config"));

    std::vector<std::string> argv = {build_path("tracker-run"), "--script", scriptPath};
    // Goes in at index 1, since the program's path must stay first.
    if (!sniff)
        argv.insert(argv.begin() + 1, "--no-sniff");
    argv.insert(argv.end(), files.begin(), files.end());
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + dir.file("config"),
                                            "XDG_STATE_HOME=" + dir.file("state")};
    environment.insert(environment.end(), env.begin(), env.end());
    test::CommandResult result = test::run(argv, input, environment);

    Session session;
    session.status = result.status;
    session.trace = result.out;
    session.err = result.err;
    size_t start = 0;
    while (start < result.err.size()) {
        size_t end = result.err.find('\n', start);
        if (end == std::string::npos)
            end = result.err.size();
        if (result.err[start] == '{')
            session.shows.push_back(result.err.substr(start, end - start));
        // Steps over the newline. After a last line without one, this passes the size and ends the
        // loop.
        start = end + 1;
    }
    return session;
}

std::string copy_sample(const test::TempDir& dir, const std::string& sample,
                        const std::string& leaf, bool typed)
{
    std::string path = dir.file(leaf);
    test::write_file(path, test::read_file(sample_path(sample)));
    if (typed)
        test::set_mpeg_type(path);
    return path;
}

std::string last_128(const std::string& path)
{
    std::string bytes = test::read_file(path);
    // A file of 1000 bytes gives those from offset 872; one shorter than 128 comes back whole.
    return bytes.size() < 128 ? bytes : bytes.substr(bytes.size() - 128);
}

std::string attributes_of(const std::string& path)
{
    // Hex keeps zero bytes comparable, and the pattern "-" takes in attributes outside the user
    // namespace too.
    test::CommandResult dump =
        test::run({"getfattr", "--absolute-names", "-d", "-m", "-", "-e", "hex", path});
    return dump.out;
}

test::CommandResult history(const test::TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {build_path("pelkorin-history")};
    argv.insert(argv.end(), args.begin(), args.end());
    // The same state folder as a replay's, so pass the `dir` that the replay had.
    return test::run(argv, "", {"XDG_STATE_HOME=" + dir.file("state")});
}

// Every extended attribute of a file, name and value, in the name's order;
// read in place: a getfattr per file would take longer than the batches.
std::string all_xattrs(const std::string& path)
{
    // 65536 bytes is Linux's limit for a list of names and for one value, so neither buffer can be
    // too small.
    std::string names(65536, '\0');
    ssize_t n = listxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(n, 0) << path;
    // The check above does not stop the function, and -1 cast to size_t would ask for an
    // impossible size.
    names.resize(n < 0 ? 0 : static_cast<size_t>(n));
    std::map<std::string, std::string> values;
    // Each name ends in a zero byte: "user.a" at 0 puts the next name at 7.
    for (size_t at = 0; at < names.size(); at += strlen(names.c_str() + at) + 1) {
        std::string name = names.c_str() + at;
        std::string value(65536, '\0');
        ssize_t got = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(got < 0 ? 0 : static_cast<size_t>(got));
        values[name] = value;
    }
    std::string all;
    for (const auto& [name, value] : values)
        all += name + "=" + test::escaped(value) + "\n";
    return all;
}

// The index just after `"key": ` in a show line, or npos.
static size_t value_start(const std::string& show, const std::string& key)
{
    // The first match in the line wins, so a key that several panels hold is found in the first of
    // them.
    std::string label = "\"" + key + "\": ";
    size_t at = show.find(label);
    return at == std::string::npos ? at : at + label.size();
}

// The index just past the JSON string that starts at `at`.
static size_t string_end(const std::string& show, size_t at)
{
    for (size_t i = at + 1; i < show.size(); i++) {
        // Skips the escaped character, so the quote in \" does not end the string.
        if (show[i] == '\\')
            i++;
        else if (show[i] == '"')
            return i + 1;
    }
    return show.size();
}

std::string json_string(const std::string& show, const std::string& key)
{
    size_t at = value_start(show, key);
    if (at == std::string::npos || show[at] != '"')
        return "<no " + key + ">";
    // Drops both quotes but leaves escapes as printed: in {"pos": "1/4"} the value starts at 8 and
    // ends before 13, giving 3 characters from 9.
    return show.substr(at + 1, string_end(show, at) - at - 2);
}

std::string json_object(const std::string& show, const std::string& key)
{
    size_t at = value_start(show, key);
    if (at == std::string::npos || show[at] != '{')
        return "<no " + key + ">";
    for (size_t i = at; i < show.size(); i++) {
        // Jumps to the closing quote, so a brace inside a text does not count. Depth is not
        // tracked: the object must hold no other object.
        if (show[i] == '"')
            i = string_end(show, i) - 1;
        else if (show[i] == '}')
            return show.substr(at, i + 1 - at);
    }
    return "<unclosed " + key + ">";
}

int beeps(const std::string& show)
{
    size_t at = value_start(show, "beeps");
    // -1 tells a show without the key from one with no beeps.
    return at == std::string::npos ? -1 : atoi(show.c_str() + at);
}

std::string panel(const test::Song& song)
{
    // Nothing is escaped here, so texts must be given as a show prints them; key order and spacing
    // matter too.
    return "{\"Title\": \"" + song.title + "\", \"Artist\": \"" + song.artist +
           "\", \"Album\": \"" + song.album + "\", \"Year\": \"" + song.year +
           "\", \"Comment\": \"" + song.comment + "\"}";
}

} // namespace e2e
