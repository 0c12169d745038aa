// Runs the editor the way the file manager does (tracker-run with a replay
// script) on real MP3 files in a scratch folder, and reads what it left.
#pragma once

#include "TestSupport.h"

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
// settings file kept inside `dir`. `env` adds "NAME=value" entries; `input`
// is its standard input.
Session replay(const test::TempDir& dir, const std::string& script,
               const std::vector<std::string>& files, const std::vector<std::string>& env = {},
               const std::string& input = "");

// Fixtures. Each MP3 file gets the type of an MP3 file unless told otherwise.
std::string copy_sample(const test::TempDir& dir, const std::string& sample,
                        const std::string& leaf, bool typed = true);
using test::lame_mp3;
// A Song attribute as the editor stores it: B_STRING_TYPE, the text and its NUL.
void set_song(const std::string& path, const std::string& name, const std::string& text);
// The stored value of a Song attribute: type code, text and NUL.
std::string stored(const std::string& text);

std::string last_128(const std::string& path);
using test::id3_block;
using test::id3_field;
// Every user attribute of a file with its bytes, for before/after comparisons.
std::string attributes_of(const std::string& path);

// Pieces of a `show` line, as JSON text: a string value without its quotes,
// an object with its braces, and the beep count.
std::string json_string(const std::string& show, const std::string& key);
std::string json_object(const std::string& show, const std::string& key);
int beeps(const std::string& show);
// A panel object as `show` writes it.
std::string panel(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment);
extern const char* const kEmptyPanel;

} // namespace e2e
