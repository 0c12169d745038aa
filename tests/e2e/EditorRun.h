// Runs the editor the way the file manager does (tracker-run with a replay
// script) on real MP3 files in a scratch folder, and reads what it left.
#pragma once

#include "TestSupport.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace e2e {

std::string build_path(const std::string& leaf);  // a program in the build folder
std::string sample_path(const std::string& leaf); // a file of samples/

// What one tracker-run left behind.
struct Session {
    int status = -1;
    std::string trace;              // the whole standard output
    std::vector<std::string> shows; // the JSON lines of `show`, in order
    std::string err;                // the whole standard error
};

// Runs `tracker-run --no-sniff --script SCRIPT FILES...` with the window's
// settings file kept inside `dir`. `env` adds "NAME=value" entries. With
// `sniff`, tracker-run types untyped files (given and dropped) as it does
// for a user. `input` is its standard input.
Session replay(const test::TempDir& dir, const std::string& script,
               const std::vector<std::string>& files, const std::vector<std::string>& env = {},
               bool sniff = false, const std::string& input = "");

// pelkorin-history with `args`, on the journal of the sessions in `dir`.
test::CommandResult history(const test::TempDir& dir, const std::vector<std::string>& args);

// Fixtures. Each MP3 file gets the type of an MP3 file unless told otherwise.
std::string copy_sample(const test::TempDir& dir, const std::string& sample,
                        const std::string& leaf, bool typed = true);
using test::lame_mp3;
using test::set_song;
using test::stored;

std::string last_128(const std::string& path);
using test::id3_block;
using test::id3_field;
// Every user attribute of a file with its bytes, for before/after comparisons.
std::string attributes_of(const std::string& path);
// Every extended attribute of a file, name and value, in the name's order;
// read in place: a getfattr per file would take longer than the batches.
std::string all_xattrs(const std::string& path);

// Pieces of a `show` line, as JSON text: a string value without its quotes,
// an object with its braces, and the beep count.
std::string json_string(const std::string& show, const std::string& key);
std::string json_object(const std::string& show, const std::string& key);
int beeps(const std::string& show);
// A panel object as `show` writes it.
std::string panel(const test::Song& song);
extern const char* const kEmptyPanel;
// The tag of samples/01-morning-light.mp3.
extern const test::Song kMorningLight;

// Pieces of the trace, to build the expected whole trace from.
// What the attribute rules print for a file that lacks the named Song
// attributes (named in the order they are read), and for one that has none.
std::string missing(std::initializer_list<const char*> names);
extern const std::string kNoAttributes;
// One load of the current file, with what the rules printed between.
std::string load(const std::string& attributeLines = "");
// The window opening: the intake's lines, the first load and the position
// text, up to the window being shown.
std::string opening(const std::string& position, const std::string& firstLoad,
                    const std::string& intakeLines = "");
// A command reaching the window's switch; the start of every save; the end.
extern const char* const kMessage;
extern const char* const kSave;
extern const char* const kClosing;

} // namespace e2e
