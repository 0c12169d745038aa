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
// settings file kept inside `dir`. `env` adds "NAME=value" entries.
Session replay(const test::TempDir& dir, const std::string& script,
               const std::vector<std::string>& files, const std::vector<std::string>& env = {});

// Fixtures. Each MP3 file gets the type of an MP3 file unless told otherwise.
std::string copy_sample(const test::TempDir& dir, const std::string& sample,
                        const std::string& leaf, bool typed = true);
// A short MP3 file made by lame, with an ID3v1 tag of these texts.
std::string lame_mp3(const test::TempDir& dir, const std::string& leaf, const std::string& title,
                     const std::string& artist, const std::string& album, const std::string& year,
                     const std::string& comment);
// A Song attribute as the editor stores it: B_STRING_TYPE, the text and its NUL.
void set_song(const std::string& path, const std::string& name, const std::string& text);
// The stored value of a Song attribute: type code, text and NUL.
std::string stored(const std::string& text);

std::string last_128(const std::string& path);
// A text field as an ID3v1 block stores it: the text, a NUL and spaces up to
// the width, or its first `width` bytes.
std::string id3_field(const std::string& text, size_t width);
// A whole block from its five texts and genre byte.
std::string id3_block(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& year, const std::string& comment, unsigned char genre);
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
